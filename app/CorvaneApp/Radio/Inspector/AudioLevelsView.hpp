#pragma once

#include "CorvaneClient/Readings/LevelMeter.hpp"

#include <QWidget>

#include <vector>

class QPainter;

namespace corvane::app {

class AppSession;

// The channel inspector's "Audio" section: the octave bars of the channel's audio and the meter's
// rms and peak bars with their caps on a fixed dB scale, the two figures beneath. It draws what the
// audio-levels feed holds and redraws after each fold and meter change.
class AudioLevelsView : public QWidget {
public:
    struct Frame {
        std::vector<LevelBar> bars;
        double rmsDB = 0;
        double peakDB = 0;
    };

    explicit AudioLevelsView(AppSession& session, QWidget* parent = nullptr);
    static void draw(QPainter& p, const Frame& frame);
    Frame frame() const;

private:
    AppSession& session_;
};

} // namespace corvane::app
