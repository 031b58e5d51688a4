#include "Shell/ChirpChooser.hpp"

#include <QFileDialog>
#include <QLineEdit>

namespace corvane::app {

QFileDialog* ChirpChooser::open(QWidget* parent, std::function<void(std::optional<std::string>)> done) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Choose a CHIRP CSV export"));
    dialog->setObjectName(QStringLiteral("chirp.chooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("CSV files (*.csv)"));
    // Its name field offers no completion list: that is a pop-up window of its own, and open as
    // Return accepts, its closing leaves no window with the keyboard, the person nowhere.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setCompleter(nullptr);
    }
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
