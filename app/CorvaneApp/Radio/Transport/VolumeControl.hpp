#pragma once

#include "Session/SessionWatch.hpp"
#include "Theme/Block.hpp"

class QLabel;
class QSlider;

namespace corvane::app {

class AppSession;

// The window's own sink volume and one line of what plays through which output; in the
// transport bar (library false) and the library's player bar.
class VolumeControl : public Block {
public:
    static constexpr int width = 142;
    static constexpr int steps = 1000;

    VolumeControl(AppSession& session, bool library, QWidget* parent = nullptr);
    QSlider* slider() const { return slider_; }
    QLabel* caption() const { return caption_; }
    void refresh();

private:
    void moved(int value);
    AppSession& session_;
    bool library_;
    QSlider* slider_;
    QLabel* caption_;
    SessionWatch watch_;
};

} // namespace corvane::app
