#pragma once

#include <QAbstractButton>

namespace corvane::app {

// A plain button showing a small cross in faint ink.
class DismissButton : public QAbstractButton {
public:
    explicit DismissButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane::app
