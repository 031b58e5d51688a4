#include "Shell/SettingsWindow.hpp"

#include "Assistant/AISettingsView.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTabWidget>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

// "sparkles": a large four-pointed star with a small one above it to the right.
QIcon sparkles() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::inkSecondary());
    auto star = [&p](QPointF c, double r) {
        QPainterPath path;
        const double w = r * 0.28;
        path.moveTo(c.x(), c.y() - r);
        path.quadTo(c.x() + w * 0.2, c.y() - w * 0.2, c.x() + r, c.y());
        path.quadTo(c.x() + w * 0.2, c.y() + w * 0.2, c.x(), c.y() + r);
        path.quadTo(c.x() - w * 0.2, c.y() + w * 0.2, c.x() - r, c.y());
        path.quadTo(c.x() - w * 0.2, c.y() - w * 0.2, c.x(), c.y() - r);
        p.drawPath(path);
    };
    star(QPointF(13, 18), 11);
    star(QPointF(25, 7), 5.5);
    return QIcon(pm);
}

} // namespace

SettingsWindow::SettingsWindow(AppSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    // Not a QDialog: Return in its fields must not press a default button.
    accessibleWindow(this);
    setWindowModality(Qt::NonModal);
    setFixedSize(width, height);
    setAutoFillBackground(true);
    QPalette pal = Theme::palette();
    pal.setColor(QPalette::Window, Theme::ground());
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("settings.tabs"));
    tabs_->setDocumentMode(true);
    tabs_->addTab(new AISettingsView(session_), sparkles(), QStringLiteral("AI"));
    layout->addWidget(tabs_);
}

} // namespace corvane::app
