#pragma once

#include "Session/SessionWatch.hpp"
#include "Theme/Block.hpp"

namespace corvane::app {

class AppSession;
class PopupButton;

// The "Mode" block: AM to CW for the held channel.
class ModePopup : public Block {
public:
    explicit ModePopup(AppSession& session, QWidget* parent = nullptr);
    PopupButton* button() const { return button_; }

private:
    void follow();
    AppSession& session_;
    PopupButton* button_;
    SessionWatch watch_;
};

// The "Width" block: the mode's widths with the channel's own in its place.
class WidthPopup : public Block {
public:
    explicit WidthPopup(AppSession& session, QWidget* parent = nullptr);
    PopupButton* button() const { return button_; }

private:
    void follow();
    AppSession& session_;
    PopupButton* button_;
    SessionWatch watch_;
};

} // namespace corvane::app
