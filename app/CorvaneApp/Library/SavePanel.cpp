/*
 * Opens a file dialog on the heap and returns at once, leaving the callback with the dialog until
 * it closes.
 */
#include "Library/SavePanel.hpp"

#include <QFileDialog>

namespace corvane::app {

void DefaultSavePanel::ask(QWidget* over, const Ask& ask, std::function<void(std::string path)> chosen) {
    auto* dialog = new QFileDialog(over);
    // No pointer to the dialog is kept, so closing it must delete it, and the connection with its
    // callback goes too.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(ask.filter);
    // A typed name without an extension gets this one: "notes" becomes "notes.srt".
    dialog->setDefaultSuffix(ask.suffix);
    dialog->selectFile(ask.suggestedName);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& path) {
                         if (!path.isEmpty()) {
                             chosen(path.toStdString());
                         }
                     });
    dialog->open();
}

} // namespace corvane::app
