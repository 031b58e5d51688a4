/*
 * Builds the small parts the menus share: coloured labels, divider lines and a segmented choice.
 * The choice is a row of checkable buttons in an exclusive button group, each with its position as
 * its id, so the index passed in, the group's id and the result of checked() are all the same
 * number.
 */
#include "Radio/MenuParts.hpp"

#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace corvane::app {

QLabel* menuText(const QFont& font, const QColor& ink, QWidget* parent, bool wraps) {
    auto* l = new QLabel(parent);
    // QLabel would otherwise guess the format and render a name such as "<b>x</b>" as bold text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, ink);
    l->setPalette(p);
    l->setWordWrap(wraps);
    return l;
}

QWidget* menuDivider(QWidget* parent) {
    auto* d = new QWidget(parent);
    d->setFixedHeight(1);
    // A plain child widget doesn't paint its palette's Window colour unless this is set, and the
    // line would not show.
    d->setAutoFillBackground(true);
    QPalette p = d->palette();
    p.setColor(QPalette::Window, Theme::border());
    d->setPalette(p);
    return d;
}

SegmentedChoice::SegmentedChoice(const QString& identifier, const std::vector<QString>& segments,
                                 QWidget* parent, const QString& title)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    // The segments' group, named by the choice's title: Orca says it as it enters the group.
    identifiedGroup(this, identifier, title);
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The theme's colours are written into the style here, once, as the choice is built.
    const QString style = QStringLiteral(
        "QToolButton { background: %1; color: %2; border: 1px solid %3; padding: 2px 6px; }"
        "QToolButton:checked { background: %4; color: %5; }")
                              .arg(Theme::raised().name(), Theme::inkTertiary().name(), Theme::border().name(),
                                   Theme::borderFocus().name(), Theme::ink().name());
    for (size_t i = 0; i < segments.size(); ++i) {
        auto* b = new QToolButton(this);
        b->setCheckable(true);
        b->setText(segments[i]);
        b->setFont(Theme::Font::label());
        b->setStyleSheet(style);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setObjectName(identifier + QStringLiteral(".") + QString::number(i));
        accessibleSegment(b);
        // No segment is checked yet, so checked() returns -1 until setChecked() or a click picks
        // one.
        group_->addButton(b, static_cast<int>(i));
        row->addWidget(b);
    }
}

void SegmentedChoice::setChecked(int index) {
    // Blocks the group's signals only; a button's own toggled() still fires. An index with no
    // button changes nothing and leaves the current choice checked.
    const QSignalBlocker quiet(group_);
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
    }
}

int SegmentedChoice::checked() const {
    return group_->checkedId();
}

QAbstractButton* SegmentedChoice::segment(int index) const {
    return group_->button(index);
}

void SegmentedChoice::setTexts(const std::vector<QString>& segments) {
    // Relabels existing segments and never adds or removes any: surplus texts are ignored, and
    // with too few the remaining buttons keep theirs. The checked segment stays checked.
    for (size_t i = 0; i < segments.size(); ++i) {
        if (QAbstractButton* b = group_->button(static_cast<int>(i)); b && b->text() != segments[i]) {
            b->setText(segments[i]);
        }
    }
}

} // namespace corvane::app
