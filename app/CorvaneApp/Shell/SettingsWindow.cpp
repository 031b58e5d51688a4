#include "Shell/SettingsWindow.hpp"

#include "Assistant/AISettingsView.hpp"
#include "Shell/TabStops.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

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

// Whether a comes before b as the window reads: below their nearest common ancestor, the child
// holding a lies above the one holding b, or beside it to the left. Siblings in a layout never
// overlap, so this orders the controls however late their rows were made.
bool readsBefore(const QWidget* a, const QWidget* b) {
    std::vector<const QWidget*> up;
    for (const QWidget* w = a; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
        up.push_back(w);
    }
    const QWidget* inB = b;
    for (const QWidget* w = b; w != nullptr; inB = w, w = w->isWindow() ? nullptr : w->parentWidget()) {
        const auto found = std::find(up.begin(), up.end(), w);
        if (found == up.end()) {
            continue;
        }
        if (found == up.begin() || w == b) {
            return false; // one holds the other
        }
        const QRect ra = (*std::prev(found))->geometry();
        const QRect rb = inB->geometry();
        if (ra.bottom() < rb.top() || rb.bottom() < ra.top()) {
            return ra.top() < rb.top();
        }
        return ra.left() < rb.left();
    }
    return false;
}

// How many widgets a and b have above them in common: the deeper, the nearer they sit.
int sharedDepth(const QWidget* a, const QWidget* b) {
    std::vector<const QWidget*> up;
    for (const QWidget* w = a; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
        up.push_back(w);
    }
    for (const QWidget* w = b; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (const auto found = std::find(up.begin(), up.end(), w); found != up.end()) {
            return static_cast<int>(up.end() - found);
        }
    }
    return 0;
}

} // namespace

bool SettingsWindow::focusNextPrevChild(bool next) {
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && focused->window() != this) {
        focused = nullptr;
    }
    // Qt asks for the next stop when the focused control hides or goes grey (Add while its key is
    // checked): the focus goes to its nearest neighbour, never round to the start of the window.
    const bool gone = focused != nullptr && (!focused->isVisibleTo(this) || !focused->isEnabled());
    std::vector<QWidget*> stops;
    for (QWidget* w = nextInFocusChain(); w != this && w != nullptr; w = w->nextInFocusChain()) {
        if ((gone && w == focused) ||
            ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->focusProxy() == nullptr &&
             w->isEnabled() && w->isVisibleTo(this) && w->window() == this)) {
            stops.push_back(w);
        }
    }
    if (stops.empty() || (gone && stops.size() == 1)) {
        if (gone) {
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        return QWidget::focusNextPrevChild(next);
    }
    std::stable_sort(stops.begin(), stops.end(), readsBefore);
    if (gone) {
        const auto at = std::find(stops.begin(), stops.end(), focused);
        QWidget* after = std::next(at) != stops.end() ? *std::next(at) : nullptr;
        QWidget* before = at != stops.begin() ? *std::prev(at) : nullptr;
        // The one in the same group as it: the one after it, unless the one before sits nearer.
        QWidget* to = after;
        if (to == nullptr ||
            (before != nullptr && sharedDepth(before, focused) > sharedDepth(after, focused))) {
            to = before;
        }
        to->setFocus(Qt::OtherFocusReason);
        return true;
    }
    QWidget* to = stopAfter(stops, focused, next);
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window, as the desktop's own settings windows do.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

SettingsWindow::SettingsWindow(AppSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    // A window of its own beside the main one: a frame, which Orca names by its title alone, where a
    // dialog would be read whole each time the focus comes back from a picker's list.
    accessibleWindow(this, WindowKind::frame);
    // Not a QDialog: Return in its fields must not press a default button.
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
    // The tabs' page stack is a layered pane to Orca, which reads it aloud before every control it
    // enters: a nameless group, which Orca passes over as layout.
    if (auto* pages = tabs_->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        identifiedGroup(pages, pages->objectName());
    }
    layout->addWidget(tabs_);
}

} // namespace corvane::app
