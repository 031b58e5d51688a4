#pragma once

#include <QWidget>

namespace corvane::app {

// A titled column: the section header over its content, 5 apart.
class Block : public QWidget {
public:
    Block(const QString& header, QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

private:
    QWidget* content_;
};

} // namespace corvane::app
