#pragma once

#include "Session/SessionWatch.hpp"

#include <corvane/v1/control.pb.h>

#include <QComboBox>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace corvane::app {

class AppSession;
class GainControl;

// The sample-rate list (ChoiceList.hpp: picked through the bus as by a click, its rate heard); the
// wheel goes to the menu, never to the radio's rate.
class RateChoice : public QComboBox {
public:
    explicit RateChoice(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The device chip's menu, a popup under the chip: the held radio's health, gains and sample rate,
// then the other radios to switch to. It stores deviceMenuShown false when it hides, and logs how
// long it took to appear after the chip's click. While open it rebuilds its rows only when the held
// radio, its gain elements or the other radios change; otherwise it updates them in place, so a
// mirror event neither closes an open list nor ends a drag.
class DeviceMenuView : public QWidget {
public:
    // chip: where a press closes the menu without reopening it.
    DeviceMenuView(AppSession& session, QWidget* chip, QWidget* window);
    static constexpr int menuWidth = 320;
    // Once open: the focus on its first control, the checked one of a choice, so the opening is
    // heard on it.
    void focusCurrent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void follow();
    void build();
    void refresh();
    std::string shape() const;

    AppSession& session_;
    QWidget* chip_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    std::string shape_;
    QWidget* dot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* noRadio_ = nullptr;
    RateChoice* rate_ = nullptr;
    std::vector<GainControl*> gains_;
    SessionWatch watch_;
};

} // namespace corvane::app
