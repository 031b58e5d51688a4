/*
 * Builds the installer's message boxes and opens them without blocking. A plain alert needs no
 * reply, while the link offer hands its callback true or false when its box finishes.
 */
#include "Shell/InstallerAlerts.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace corvane::app {

namespace {

// A box deletes itself on closing, or goes with its parent before that, so callers must not keep
// the pointer.
QMessageBox* box(QWidget* parent, const InstallerAlert& alert, const char* name) {
    auto* b = new QMessageBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAttribute(Qt::WA_DeleteOnClose);
    b->setIcon(QMessageBox::NoIcon);
    b->setText(QString::fromStdString(alert.message));
    b->setInformativeText(QString::fromStdString(alert.informative));
    return b;
}

} // namespace

void InstallerAlerts::tell(const InstallerAlert& alert) {
    QMessageBox* b = box(parent_, alert, alertName);
    b->setStandardButtons(QMessageBox::Ok);
    b->open();
}

void InstallerAlerts::offerOwnLink(const InstallerAlert& alert, std::function<void(bool)> answer) {
    QMessageBox* b = box(parent_, alert, offerName);
    QPushButton* link = b->addButton(QStringLiteral("Link in ~/.local/bin"), QMessageBox::AcceptRole);
    link->setObjectName(QStringLiteral("installer.offer.link"));
    b->addButton(QMessageBox::Cancel);
    b->setDefaultButton(link);
    b->setEscapeButton(QMessageBox::Cancel);
    // finished comes once, whether by a button, Escape or the window's close.
    QObject::connect(b, &QMessageBox::finished, b, [b, link, answer = std::move(answer)](int) {
        // Only the link button answers true; Cancel, Escape and closing the window answer false.
        answer(b->clickedButton() == link);
    });
    b->open();
}

} // namespace corvane::app
