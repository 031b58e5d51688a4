#pragma once

#include "Session/SessionWatch.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace corvane::app {

class AppSession;
class ElidedLabel;
struct PlayerWords;
class TickLabel;
class VolumeControl;

// The round play and pause button.
class PlayerButton : public QAbstractButton {
public:
    explicit PlayerButton(QWidget* parent = nullptr);
    void setSounding(bool sounding);
    bool sounding() const { return sounding_; }
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool sounding_ = false;
};

// Previous or next part: a glyph in an 18 × 18 box.
class PartStepButton : public QAbstractButton {
public:
    PartStepButton(bool next, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool next_;
};

// A 3 px strip filled to the clamped fraction; it takes no clicks.
class PartProgressBar : public QWidget {
public:
    explicit PartProgressBar(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

// The strip along the library's foot: the part in the player, its progress, and the volume.
class PlayerBar : public QWidget {
public:
    explicit PlayerBar(AppSession& session, QWidget* parent = nullptr);
    PlayerButton* play() const { return play_; }
    PartStepButton* previous() const { return previous_; }
    PartStepButton* next() const { return next_; }
    PartProgressBar* progress() const { return progress_; }
    ElidedLabel* title() const { return title_; }
    ElidedLabel* time() const { return time_; }
    QLabel* hint() const { return hint_; }
    TickLabel* played() const { return played_; }
    TickLabel* length() const { return length_; }
    VolumeControl* volume() const { return volume_; }
    // Counts repaints of the bar's contents, for the benches.
    int refreshes() const { return refreshes_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the bar last told a screen reader: the part in it, the daemon's playback of it and the
    // over that plays, and how it sounds.
    struct Told {
        enum class Sound { still, playing, paused };
        std::string uri;
        std::optional<std::string> playback;
        std::optional<int> over;
        Sound sound = Sound::still;
        friend bool operator==(const Told&, const Told&) = default;
    };
    void refresh();
    // Tells a change of what plays in the bar's own words; a start on its way waits for the daemon.
    void tell(const std::string& uri, const PlayerWords& words);
    AppSession& session_;
    PartStepButton* previous_;
    PlayerButton* play_;
    PartStepButton* next_;
    ElidedLabel* title_;
    ElidedLabel* time_;
    QLabel* hint_;
    TickLabel* played_;
    PartProgressBar* progress_;
    TickLabel* length_;
    VolumeControl* volume_;
    int refreshes_ = 0;
    std::optional<Told> told_;
    // Previous or next was pressed: the part it brings is told even while nothing plays.
    bool stepAsked_ = false;
    // The channel title of the recording in the player: finding it walks every channel.
    std::string titleJob_;
    std::string titleWords_;
    SessionWatch names_;
    SessionWatch watch_;
};

} // namespace corvane::app
