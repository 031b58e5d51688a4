#pragma once

#include <QWidget>

namespace corvane::app {

// A search field's ground: a rounded edge on ground with the magnifier at glyphLeft; the field
// itself is a child laid out past the glyph. A field given no accessible name is named by its
// placeholder: a placeholder alone reaches assistive technologies only as a description.
class SearchBox : public QWidget {
public:
    explicit SearchBox(qreal glyphLeft, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    qreal glyphLeft_;
};

} // namespace corvane::app
