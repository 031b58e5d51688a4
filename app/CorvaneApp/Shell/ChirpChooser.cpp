#include "Shell/ChirpChooser.hpp"

#include <QFileDialog>

namespace corvane::app {

QFileDialog* ChirpChooser::open(QWidget* parent, std::function<void(std::optional<std::string>)> done) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Choose a CHIRP CSV export"));
    dialog->setObjectName(QStringLiteral("chirp.chooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("CSV files (*.csv)"));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            done(files.front().toStdString());
        } else {
            done(std::nullopt);
        }
    });
    dialog->open();
    return dialog;
}

} // namespace corvane::app
