#include "Radio/Transport/VolumeControl.hpp"

#include "CorvaneClient/Display/AudioOutputName.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Readings/VolumeWords.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane::app {

VolumeControl::VolumeControl(AppSession& session, bool library, QWidget* parent)
    : Block(QStringLiteral("Volume"), new QWidget(), parent), session_(session), library_(library),
      slider_(new QSlider(Qt::Horizontal, content())), caption_(new QLabel(content())),
      watch_(session,
             {Field::heldSink, Field::heldChannel, Field::heldCapture, Field::state, Field::daemon,
              Field::bookmarks, Field::partPlayback, Field::writes, Field::audioOutputs},
             [this] { refresh(); }) {
    setObjectName(library ? QStringLiteral("PlayerVolumeControl") : QStringLiteral("VolumeControl"));
    setFixedWidth(width);
    content()->setFixedWidth(width);
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    slider_->setObjectName(library ? QStringLiteral("player.volume") : QStringLiteral("transport.volume"));
    // Before any value is set: a value change would have Qt's own interface cached for the slider.
    // In per cent, the number Orca reads alone; the slider tells its own value changes.
    adjustable(slider_,
               AccessibleValue{
                   [this] { return std::round(slider_->value() * 100.0 / steps); },
                   // As a drag to that place: the slider writes what it moves to.
                   [this](double v) { slider_->setValue(static_cast<int>(std::lround(v * steps / 100))); },
                   0,
                   100,
                   5,
                   [this] { return QString::number(std::lround(slider_->value() * 100.0 / steps)) + " %"; },
               });
    slider_->setRange(0, steps);
    // An arrow key or an accessibility step moves it by a twentieth, as a person hears a change.
    slider_->setSingleStep(steps / 20);
    // A click in the groove moves it a hundredth, as it always has.
    slider_->setPageStep(steps / 100);
    // A click leaves the focus where it is; Tab reaches the slider.
    slider_->setFocusPolicy(Qt::TabFocus);
    slider_->setAccessibleName(QStringLiteral("Volume"));
    QPalette tint = slider_->palette();
    tint.setColor(QPalette::Highlight, Theme::inkTertiary());
    slider_->setPalette(tint);
    caption_->setObjectName(library ? QStringLiteral("player.volume.caption")
                                    : QStringLiteral("transport.volume.caption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(Theme::Font::footnote());
    caption_->setMinimumWidth(0);
    caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette p = caption_->palette();
    p.setColor(QPalette::WindowText, Theme::inkFaintest());
    caption_->setPalette(p);
    column->addWidget(slider_);
    column->addWidget(caption_);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { moved(v); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { refresh(); });
    refresh();
}

void VolumeControl::refresh() {
    const auto sink = session_.sink();
    slider_->setEnabled(sink.has_value());
    // The knob settles on the mirror's value, but never under the user's hand.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(std::lround(VolumeWords::shown(sink) * steps)));
    }
    VolumeWords::Inputs in;
    in.library = library_;
    in.partPlaying = session_.fields().partPlayback.playingURI.has_value();
    in.name = session_.listeningName();
    in.sink = sink.has_value();
    in.audioElsewhere = session_.audioElsewhere().has_value();
    in.outputName = AudioOutputName::lookup(VolumeWords::outputUID(sink), session_.fields().audioOutputs);
    const QString caption = QString::fromStdString(VolumeWords::caption(in));
    // One line cut to the control's width; the whole words stay readable to assistive tools.
    caption_->setText(caption_->fontMetrics().elidedText(caption, Qt::ElideRight, width));
    keepAccessibleName(caption_, caption);
    // The tooltip wraps the output's name as it always has; assistive tools read the plain words.
    const QString output = QString::fromStdString(VolumeWords::outputWords(in));
    caption_->setToolTip(Qt::convertFromPlainText(output));
    keepAccessibleDescription(caption_, output);
}

void VolumeControl::moved(int value) {
    const auto sink = session_.sink();
    const auto writes = session_.fields().writes;
    if (!sink || !writes) {
        refresh();
        return;
    }
    const double v = std::clamp(static_cast<double>(value) / steps, 0.0, 1.0);
    session_.setVolume(v);
    writes->volume(v, sink->sink_id());
}

} // namespace corvane::app
