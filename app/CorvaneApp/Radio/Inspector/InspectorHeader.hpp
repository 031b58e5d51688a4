#pragma once

#include <QWidget>

namespace corvane::app {

// The inspector's title bar: "Channel" on the header ground, 36 high.
class InspectorHeader : public QWidget {
public:
    static constexpr int height = 36;
    explicit InspectorHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane::app
