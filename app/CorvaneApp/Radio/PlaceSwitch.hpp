#pragma once

#include "Session/SessionWatch.hpp"
#include "Session/SessionTypes.hpp"
#include "Theme/FadingItem.hpp"

#include <array>

class QAbstractButton;

namespace corvane::app {

class AppSession;

// The toolbar's two segments, radio and library; pressing one sets the window's place.
class PlaceSwitch : public FadingItem {
public:
    explicit PlaceSwitch(AppSession& session, QWidget* parent = nullptr);
    QAbstractButton* segment(WindowPlace place) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    AppSession& session_;
    std::array<QAbstractButton*, 2> segments_{};
    SessionWatch watch_;
};

} // namespace corvane::app
