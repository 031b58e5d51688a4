#pragma once

#include <QWidget>

namespace corvane::app {

class AppSession;
class FrequencyField;
class PlayButton;
class ModePopup;
class WidthPopup;
class SquelchTrack;
class VolumeControl;

// The bar along the radio place's bottom: mute, the frequency field, mode and width, a hairline,
// the squelch track taking what room is left, and the volume.
class TransportBarView : public QWidget {
public:
    explicit TransportBarView(AppSession& session, QWidget* parent = nullptr);

    PlayButton* playButton() const { return play_; }
    FrequencyField* frequencyField() const { return field_; }
    ModePopup* modePopup() const { return mode_; }
    WidthPopup* widthPopup() const { return width_; }
    SquelchTrack* squelchTrack() const { return squelch_; }
    VolumeControl* volumeControl() const { return volume_; }
    // 12 between the controls on a bar narrower than 960, else 20.
    static int spacingFor(int width) { return width > 0 && width < 960 ? 12 : 20; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* row_;
    PlayButton* play_;
    FrequencyField* field_;
    ModePopup* mode_;
    WidthPopup* width_;
    SquelchTrack* squelch_;
    VolumeControl* volume_;
};

} // namespace corvane::app
