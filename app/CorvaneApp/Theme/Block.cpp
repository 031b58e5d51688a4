/*
 * Stacks a header made here over the caller's widget, both kept left, with the spare height going
 * below them.
 */
#include "Theme/Block.hpp"

#include "Theme/SectionHeader.hpp"

#include <QVBoxLayout>

namespace corvane::app {

Block::Block(const QString& header, QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(new SectionHeader(header, this), 0, Qt::AlignLeft);
    // content must not be null; from here on the block owns it and deletes it along with itself.
    content->setParent(this);
    column->addWidget(content, 0, Qt::AlignLeft);
    column->addStretch(1);
}

} // namespace corvane::app
