#pragma once

#include <QWidget>

namespace corvane::app {

// A search field's ground: a rounded edge on ground with the magnifier at glyphLeft; the field
// itself is a child laid out past the glyph.
class SearchBox : public QWidget {
public:
    explicit SearchBox(qreal glyphLeft, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal glyphLeft_;
};

} // namespace corvane::app
