/*
 * Pins the caption, the tooltip and the knob position that VolumeWords works out for a volume
 * control. The table test feeds the same inputs to the caption and to the output words, since the
 * two must agree on what is heard. The sink test builds protobuf messages and reads the volume and
 * the output device back from them.
 */
#include "CorvaneClient/Readings/VolumeWords.hpp"

#include <gtest/gtest.h>

namespace corvane::app {
namespace tuning_volume {
namespace {

using In = VolumeWords::Inputs;

// The two texts rank the same inputs differently: with nothing tuned while a part plays in the
// bar, the caption says "not playing" and ignores the part, yet the tooltip still names the
// daemon's output.
TEST(app_tuning_volume, CaptionAndTooltipFirstRuleWinsInBothPlaces) {
    const std::optional<std::string> name = "Calling";
    const struct {
        const char* what;
        In in;
        const char* caption;
        const char* tooltip;
    } cases[] = {
        {"player bar while a part plays", {true, true, name, true, false, "Speakers"}, "live radio held while this plays",
         "Playing through the daemon's output"},
        {"transport bar while a part plays", {false, true, name, true, false, "Speakers"},
         "playing a part · Calling held", "Playing through the daemon's output"},
        {"nothing tuned", {false, false, std::nullopt, true, false, "Speakers"}, "not playing", "Playing through Speakers"},
        {"nothing tuned, part playing in the bar", {false, true, std::nullopt, false, false, std::nullopt}, "not playing",
         "Playing through the daemon's output"},
        {"player bar, live sink", {true, false, name, true, false, "Speakers"}, "Calling · live",
         "Playing through Speakers"},
        {"transport bar, live sink", {false, false, name, true, false, "Speakers"}, "playing Calling",
         "Playing through Speakers"},
        {"another client's sink", {false, false, name, false, true, std::nullopt}, "playing Calling",
         "Muted: the channel has no audio sink"},
        {"muted", {false, false, name, false, false, std::nullopt}, "muted · Calling",
         "Muted: the channel has no audio sink"},
        {"a device without a name", {false, false, name, true, false, std::nullopt}, "playing Calling",
         "Playing through the daemon's output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VolumeWords::caption(c.in), c.caption);
        EXPECT_EQ(VolumeWords::outputWords(c.in), c.tooltip);
    }
}

TEST(app_tuning_volume, TheKnobFollowsTheSystemAudioVolume) {
    v1::Sink unset;
    // Calling the mutable accessor makes the system audio part present while its volume stays
    // unset. An unset volume must show as 1.0 and an explicit 0 as 0.0, so presence has to be
    // tested, not the value.
    unset.mutable_system_audio();
    v1::Sink set = unset;
    set.mutable_system_audio()->set_volume(0.3);
    set.mutable_system_audio()->set_audio_device_uid("hdmi-1");
    v1::Sink silent = unset;
    silent.mutable_system_audio()->set_volume(0);
    // Has an id but no system audio part, so it shows full volume and an empty device UID.
    v1::Sink other;
    other.set_sink_id("snk_file");
    EXPECT_DOUBLE_EQ(VolumeWords::shown(std::nullopt), 1.0);
    EXPECT_DOUBLE_EQ(VolumeWords::shown(unset), 1.0);
    EXPECT_DOUBLE_EQ(VolumeWords::shown(set), 0.3);
    EXPECT_DOUBLE_EQ(VolumeWords::shown(silent), 0.0);
    EXPECT_DOUBLE_EQ(VolumeWords::shown(other), 1.0);
    EXPECT_EQ(VolumeWords::outputUID(set), "hdmi-1");
    EXPECT_EQ(VolumeWords::outputUID(other), "");
}

} // namespace
} // namespace tuning_volume
} // namespace corvane::app
