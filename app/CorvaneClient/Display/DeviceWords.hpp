#pragma once

#include "CorvaneClient/Link/MirrorConnection.hpp"

#include <corvane/v1/control.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {

// The device chip's and menu's words and states, read from what the session holds.
struct DeviceWords {
    static constexpr int32_t disconnected = 3;

    // The model, else the driver.
    static std::string displayName(const corvane::v1::DeviceDescriptor& device);
    static bool unplugged(const corvane::v1::DeviceDescriptor& device);

    enum class Dot { recording, faint, caution, good };
    struct Chip {
        Dot dot = Dot::faint;
        std::string name;
        std::string tooltip;
        friend bool operator==(const Chip&, const Chip&) = default;
    };
    // clipping: the advice of the radio's clipping state, none while it is not clipping.
    static Chip chip(bool live, const std::optional<corvane::v1::DeviceDescriptor>& held,
                     const std::vector<corvane::v1::DeviceDescriptor>& devices,
                     const std::optional<std::string>& clipping);

    // "connected", "connected, in use", "unplugged", "unknown".
    static std::string stateWord(int32_t state);
    // The state word, then " · serial <serial>" when it has one.
    static std::string statusLine(const corvane::v1::DeviceDescriptor& device);
    // The line in place of a held radio.
    static std::string noRadioLine(bool live);
    // Every radio but the held one and the unplugged ones, in the daemon's order.
    static std::vector<corvane::v1::DeviceDescriptor>
    others(const std::vector<corvane::v1::DeviceDescriptor>& devices,
           const std::optional<corvane::v1::DeviceDescriptor>& held);
    static std::string rowIdentifier(const corvane::v1::DeviceDescriptor& device);
    // "device menu shown after <ms> ms", rounded to whole milliseconds.
    static std::string shownLine(double milliseconds);
    // The rate's index among the radio's rates; -1 for one it does not list.
    static int rateIndex(const corvane::v1::DeviceDescriptor& device, uint64_t rate);
};

// The slider's maths over a gain element's usable range.
struct GainSliderMath {
    static double lo(const corvane::v1::GainElement& element);
    static double hi(const corvane::v1::GainElement& element);
    static double x(const corvane::v1::GainElement& element, double db, double width);
    static double value(const corvane::v1::GainElement& element, double x, double width);
    // The valid value nearest (the lower on a tie), else the nearest step from lo, else db itself.
    static double snap(const corvane::v1::GainElement& element, double db);
    // The valid values ascending.
    static std::vector<double> ticks(const corvane::v1::GainElement& element);
};

// One gain control's words and what it shows.
struct GainWords {
    static constexpr const char* hint =
        "Drag to take over. Auto is good enough for strong local signals and often not for weak ones.";

    static std::string title(const corvane::v1::GainElement& element, size_t elementCount);
    static std::string description(const corvane::v1::GainElement& element);
    static std::string identifier(const corvane::v1::GainElement& element);

    // The capture's state of the element, first match by exact name.
    static std::optional<corvane::v1::GainState> state(const std::optional<corvane::v1::Capture>& capture,
                                                       const std::string& element);
    static bool isAuto(const std::optional<corvane::v1::GainState>& gain, const corvane::v1::GainElement& element);
    static double shown(std::optional<double> dragging, const std::optional<corvane::v1::GainState>& gain,
                        const corvane::v1::GainElement& element);

    // Without auto and with exactly two valid values: a choice of the two instead of a slider.
    static bool twoValued(const corvane::v1::GainElement& element);
    struct Choice {
        double low = 0;
        double high = 0;
        std::string lowText;
        std::string highText;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    static Choice choice(const corvane::v1::GainElement& element);
    // 0 for the low value, 1 for the high; the low one on a tie.
    static int chosen(const Choice& choice, double shown);

    // Under the slider: "<min> dB", "auto chose <x> dB" or "<x> dB", "<max>".
    struct Scale {
        std::string low;
        std::string middle;
        std::string high;
        friend bool operator==(const Scale&, const Scale&) = default;
    };
    static Scale scale(const corvane::v1::GainElement& element, bool isAuto,
                       const std::optional<corvane::v1::GainState>& gain, double shown);
};

} // namespace corvane::app
