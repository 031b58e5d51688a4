/*
 * Stacks the inspector's sections in one column and hands each of them the session; from then on
 * the panel takes no part in their updates. Its other work is to end a text edit when a press
 * lands on empty ground. That runs from mousePressEvent() through endFieldEdit(), which finds the
 * field, to endEdit(), which makes it lose the focus, so that the field's own handler settles the
 * draft.
 */
#include "Radio/Inspector/ChannelPanel.hpp"

#include "Radio/Inspector/AudioLevelsView.hpp"
#include "Radio/Inspector/ChannelReadingsView.hpp"
#include "Radio/Inspector/IdentityBlock.hpp"
#include "Radio/Inspector/InspectorHeader.hpp"
#include "Radio/Inspector/MeasurementsSection.hpp"
#include "Radio/Inspector/TransmissionLogView.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Rule.hpp"
#include "Theme/Theme.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

// A line edit in which text is being edited: focused, editable and in a shown window.
QLineEdit* editing(QWidget* focus) {
    // qobject_cast gives null for a null widget as well as for another type, so callers may pass a
    // focus widget without checking it.
    auto* line = qobject_cast<QLineEdit*>(focus);
    if (line == nullptr || line->isReadOnly() || !line->isEnabled() || !line->isVisible() ||
        !line->window()->isVisible()) {
        return nullptr;
    }
    return line;
}

// Returns the view it was given, so a section can be made, identified and added in one expression.
QWidget* section(QWidget* view, const QString& id) {
    identifiedGroup(view, id);
    return view;
}

} // namespace

ChannelPanel::ChannelPanel(AppSession& session, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChannelPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto rule = [this] { return new Rule(Qt::Horizontal, Theme::hairline(), this); };

    column->addWidget(new InspectorHeader(this));
    column->addWidget(rule());
    column->addWidget(section(new IdentityBlock(session, this), QStringLiteral("inspector.identity")));
    column->addWidget(rule());
    auto* readings = new QVBoxLayout();
    readings->setContentsMargins(0, 0, 0, 0);
    readings->setSpacing(0);
    readings->addWidget(
        section(new ChannelReadingsView(session, this), QStringLiteral("inspector.readings")));
    readings->addWidget(rule());
    // The levels view sits in a container that carries the group's identifier. Its layout has no
    // margins or spacing, so the wrapping does not shift the view.
    auto* audio = new QWidget(this);
    identifiedGroup(audio, QStringLiteral("inspector.audio"));
    auto* audioBox = new QVBoxLayout(audio);
    audioBox->setContentsMargins(0, 0, 0, 0);
    audioBox->setSpacing(0);
    audioBox->addWidget(new AudioLevelsView(session, audio));
    readings->addWidget(audio);
    column->addLayout(readings);
    column->addWidget(rule());
    column->addWidget(section(new TransmissionLogView(session, this), QStringLiteral("inspector.log")));
    column->addWidget(rule());
    column->addWidget(
        section(new MeasurementsSection(session, this), QStringLiteral("inspector.measurements")));
    // The sections sit at the top; what height is left is empty panel below them.
    column->addStretch(1);
}

void ChannelPanel::endFieldEdit() {
    QLineEdit* line = editing(QApplication::focusWidget());
    if (line == nullptr) {
        // While the application is not active it has no focus widget, but each window still
        // remembers its own, and that one may hold an open edit. The first visible window with
        // such a field ends the search.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && (line = editing(top->focusWidget())) != nullptr) {
                break;
            }
        }
    }
    if (line != nullptr) {
        // The field's own focus-out ends the edit: a bookmark field keeps its draft, a name field
        // drops it.
        endEdit(line);
    }
}

void ChannelPanel::endEdit(QWidget* field) {
    // Read before clearFocus(), after which the answer would be false in either case.
    const bool focused = field->hasFocus();
    field->clearFocus();
    if (!focused) {
        // A field that had the focus already got its event from clearFocus(), so a second one is
        // sent only to a field that had not. The reason matters: BookmarkField ignores focus lost
        // to another window or a pop-up, and would keep the edit open.
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }
}

void ChannelPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::panel());
}

void ChannelPanel::mousePressEvent(QMouseEvent* event) {
    // Only presses that nothing inside took reach here: empty panel and plain text.
    if (event->button() == Qt::LeftButton) {
        endFieldEdit();
    }
    // Accepted whatever the button, so the press does not go on to the parent widget.
    event->accept();
}

} // namespace corvane::app
