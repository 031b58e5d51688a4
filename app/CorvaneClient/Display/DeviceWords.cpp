/*
 * Turns device, capture and gain messages into the words, dot states and slider positions of the
 * device chip and menu. The functions are static and work from their arguments alone, so nothing
 * is kept between calls. The slider functions share one range: lo and hi bound it, x and value
 * convert between decibels and pixels across it, and snap pulls a value onto a listed one or a
 * step. The gain words prefer the capture's reported state and fall back on the element's own
 * description when there is none.
 */
#include "CorvaneClient/Display/DeviceWords.hpp"

#include "CorvaneClient/Text/FixedText.hpp"
#include "CorvaneClient/Text/TextCase.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace v1 = corvane::v1;

std::string DeviceWords::displayName(const v1::DeviceDescriptor& device) {
    return device.model().empty() ? device.driver() : device.model();
}

bool DeviceWords::unplugged(const v1::DeviceDescriptor& device) {
    return static_cast<int32_t>(device.state()) == disconnected;
}

DeviceWords::Chip DeviceWords::chip(bool live, const std::optional<v1::DeviceDescriptor>& held,
                                    const std::vector<v1::DeviceDescriptor>& devices,
                                    const std::optional<std::string>& clipping) {
    // Two radios are tracked: the dot follows the held one, or else the first listed even when it
    // is unplugged, while the name comes from the held one, or else the first still plugged in.
    // Both pointers borrow from the arguments and are good only during this call.
    const v1::DeviceDescriptor* status = held ? &*held : devices.empty() ? nullptr : &devices.front();
    const v1::DeviceDescriptor* named = held ? &*held : nullptr;
    if (!named) {
        const auto usable = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return !unplugged(d); });
        named = usable == devices.end() ? nullptr : &*usable;
    }
    Chip c;
    // The first match wins: not being live outranks whatever the device list says, and clipping
    // sets the dot only for a radio that is present.
    if (!live) {
        c.dot = Dot::recording;
    } else if (!status) {
        c.dot = Dot::faint;
    } else if (unplugged(*status)) {
        c.dot = Dot::recording;
    } else if (clipping) {
        c.dot = Dot::caution;
    } else {
        c.dot = Dot::good;
    }
    // A listed or held radio still gives its name while not live; "No daemon" appears only when
    // there is none to name.
    c.name = named ? displayName(*named) : live ? "No radio" : "No daemon";
    if (clipping) {
        c.tooltip = "The radio is clipping: " + *clipping;
    } else if (status && unplugged(*status)) {
        c.tooltip = c.name + ", unplugged";
    } else {
        c.tooltip = c.name;
    }
    return c;
}

std::string DeviceWords::stateWord(int32_t state) {
    switch (state) {
    case 1:
        return "connected";
    case 2:
        return "connected, in use";
    case disconnected:
        return "unplugged";
    // Zero and any other number outside 1 to 3 land here, so a state without a case of its own
    // still gets a word.
    default:
        return "unknown";
    }
}

std::string DeviceWords::statusLine(const v1::DeviceDescriptor& device) {
    std::string line = stateWord(static_cast<int32_t>(device.state()));
    if (!device.serial().empty()) {
        line += " \u00B7 serial " + device.serial();
    }
    return line;
}

std::string DeviceWords::noRadioLine(bool live) {
    return live ? "No capture yet: pick a band." : "The daemon is not running.";
}

std::vector<v1::DeviceDescriptor> DeviceWords::others(const std::vector<v1::DeviceDescriptor>& devices,
                                                      const std::optional<v1::DeviceDescriptor>& held) {
    std::vector<v1::DeviceDescriptor> out;
    for (const auto& d : devices) {
        // Matching by id leaves the held radio out even when its listed entry differs from the
        // held copy in other fields, such as the state.
        if ((held && d.device_id() == held->device_id()) || unplugged(d)) {
            continue;
        }
        out.push_back(d);
    }
    return out;
}

std::string DeviceWords::rowIdentifier(const v1::DeviceDescriptor& device) {
    return "devicemenu.device." + ViewIdentifier::slug(device.device_id());
}

std::string DeviceWords::shownLine(double milliseconds) {
    return "device menu shown after " + fixedText(milliseconds, 0) + " ms";
}

int DeviceWords::rateIndex(const v1::DeviceDescriptor& device, uint64_t rate) {
    for (int i = 0; i < device.sample_rates_size(); ++i) {
        if (device.sample_rates(i) == rate) {
            return i;
        }
    }
    return -1;
}

double GainSliderMath::lo(const v1::GainElement& e) {
    // The valid values may come in any order, hence the scan. Once there is at least one, min_db
    // no longer counts.
    return e.valid_db().empty() ? e.min_db() : *std::min_element(e.valid_db().begin(), e.valid_db().end());
}

double GainSliderMath::hi(const v1::GainElement& e) {
    return e.valid_db().empty() ? e.max_db() : *std::max_element(e.valid_db().begin(), e.valid_db().end());
}

double GainSliderMath::x(const v1::GainElement& e, double db, double width) {
    const double l = lo(e);
    const double h = hi(e);
    // Written as a negation so that NaN bounds are caught along with equal or reversed ones; the
    // division below needs a positive range.
    if (!(h > l)) {
        return 0;
    }
    return std::clamp((db - l) / (h - l), 0.0, 1.0) * width;
}

double GainSliderMath::value(const v1::GainElement& e, double x, double width) {
    const double l = lo(e);
    const double h = hi(e);
    if (!(h > l)) {
        return l;
    }
    // A clamp would let NaN through, so it is taken as the left edge first, and a width below 1
    // counts as 1 to avoid dividing by zero. For a range of 0 to 40 dB and a width of 200, x = 50
    // gives 0.25 and so 10 dB.
    const double f = std::isnan(x) ? 0.0 : std::clamp(x / std::max(width, 1.0), 0.0, 1.0);
    return l + (h - l) * f;
}

double GainSliderMath::snap(const v1::GainElement& e, double db) {
    if (!e.valid_db().empty()) {
        const std::vector<double> valid = ticks(e);
        double best = valid.front();
        for (double v : valid) {
            // The strict comparison over ascending values keeps the lower one on a tie: with 0, 14
            // and 28, a db of 7 stays at 0. A NaN db never compares as nearer, so the lowest value
            // is returned.
            if (std::abs(v - db) < std::abs(best - db)) {
                best = v;
            }
        }
        return best;
    }
    if (e.step_db() > 0) {
        const double l = lo(e);
        // Steps count from lo, not from 0 dB: with lo = 2 and a step of 8, a db of 15 is 1.625
        // steps up, rounds to 2 and gives 18.
        return l + e.step_db() * std::round((db - l) / e.step_db());
    }
    return db;
}

std::vector<double> GainSliderMath::ticks(const v1::GainElement& e) {
    std::vector<double> valid(e.valid_db().begin(), e.valid_db().end());
    std::sort(valid.begin(), valid.end());
    return valid;
}

std::string GainWords::title(const v1::GainElement& e, size_t elementCount) {
    // Upper-casing makes the name match in any letter case. This test comes before the count, so a
    // lone tuner is still called "Receiver gain".
    if (upperCased(e.name()) == "TUNER") {
        return "Receiver gain";
    }
    return elementCount == 1 ? "Gain" : e.name() + " gain";
}

std::string GainWords::description(const v1::GainElement& e) {
    const std::string name = upperCased(e.name());
    if (name == "TUNER") {
        return "Controls how much the RTL-SDR amplifies the antenna signal. More can reveal weak signals; too much "
               "causes distortion.";
    }
    if (name == "LNA") {
        return "Amplifies weak signals as they enter the radio. Too much can overload strong signals.";
    }
    if (name == "VGA") {
        return "Adjusts the signal again just before it is digitized. Use it to bring up quieter signals.";
    }
    if (name == "AMP") {
        return "Switches the extra RF amplifier on or off. On adds about 11 dB and can overload strong signals.";
    }
    return "Controls how strongly this radio amplifies incoming signals.";
}

std::string GainWords::identifier(const v1::GainElement& e) {
    return "devicemenu.gain." + ViewIdentifier::slug(e.name());
}

std::optional<v1::GainState> GainWords::state(const std::optional<v1::Capture>& capture, const std::string& element) {
    if (!capture) {
        return std::nullopt;
    }
    for (const auto& g : capture->gains()) {
        if (g.element() == element) {
            return g;
        }
    }
    return std::nullopt;
}

bool GainWords::isAuto(const std::optional<v1::GainState>& gain, const v1::GainElement& e) {
    // Until a state is reported, an element that supports auto is taken to be on auto.
    return gain ? gain->auto_() : e.supports_auto();
}

double GainWords::shown(std::optional<double> dragging, const std::optional<v1::GainState>& gain,
                        const v1::GainElement& e) {
    // The drag comes first so that a reported gain cannot pull the slider away from the pointer;
    // min_db stands in when there is neither.
    return dragging ? *dragging : gain ? gain->db() : e.min_db();
}

bool GainWords::twoValued(const v1::GainElement& e) {
    return !e.supports_auto() && e.valid_db_size() == 2;
}

GainWords::Choice GainWords::choice(const v1::GainElement& e) {
    const std::vector<double> v = GainSliderMath::ticks(e);
    Choice c;
    // The ticks are ascending, so front and back are the extremes; with no valid values the
    // element's own limits take their place.
    c.low = v.empty() ? e.min_db() : v.front();
    c.high = v.empty() ? e.max_db() : v.back();
    if (upperCased(e.name()) == "AMP") {
        c.lowText = "Off \u00B7 0 dB";
        c.highText = "On \u00B7 +" + fixedText(c.high, 0) + " dB";
    } else {
        c.lowText = fixedText(c.low, 1) + " dB";
        c.highText = fixedText(c.high, 1) + " dB";
    }
    return c;
}

int GainWords::chosen(const Choice& c, double shown) {
    // With 0 and 11 dB, a shown 6 is 5 from the high value and 6 from the low, so it picks 1; 5.5
    // is a tie and picks 0.
    return std::abs(c.high - shown) < std::abs(c.low - shown) ? 1 : 0;
}

GainWords::Scale GainWords::scale(const v1::GainElement& e, bool isAuto, const std::optional<v1::GainState>& gain,
                                  double shown) {
    Scale s;
    s.low = fixedText(e.min_db(), 0) + " dB";
    // On auto the text uses the reported gain and ignores the shown value, so a drag does not
    // change what auto is said to have chosen.
    s.middle = isAuto ? "auto chose " + fixedText(gain ? gain->db() : 0.0, 1) + " dB" : fixedText(shown, 1) + " dB";
    s.high = fixedText(e.max_db(), 1);
    return s;
}

} // namespace corvane::app
