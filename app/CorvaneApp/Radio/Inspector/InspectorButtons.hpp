#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace corvane::app {

// The plain (unbordered) symbol buttons of the inspector's name rows.
class GlyphButton : public QAbstractButton {
public:
    enum class Symbol { pencil, minusCircle };
    GlyphButton(Symbol symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Symbol symbol_;
};

// A plain button that is only its words, in one colour.
class PlainTextButton : public QAbstractButton {
public:
    PlainTextButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor colour_;
};

} // namespace corvane::app
