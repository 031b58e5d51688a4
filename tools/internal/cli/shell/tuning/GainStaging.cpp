/*
 * Applies gain settings to a running capture and words the advice on gain when reception looks
 * wrong. The wording functions pair each gain stage with its reported state through gainStates,
 * then judge whether the gain is on auto, can be lowered or is already at its lowest. failureWords
 * puts measured clipping ahead of what the spectrum bins suggest. applyGain parses the settings
 * and has writeGain send them one at a time, each confirmed by an event before the next is sent.
 */
#include "internal/cli/shell/tuning/GainStaging.hpp"

#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::tools::cli {

namespace {

// Marks the gain write and is passed to awaitWrite as well; the two uses must agree for the answer
// to be matched to the write.
constexpr uint64_t kGainTag = 3;
constexpr const char* kAtLowest =
    " at the lowest gain. Move the antenna away from the transmitter, or add attenuation.";

bool anyAuto(const GainStates& gains) {
    return std::any_of(gains.begin(), gains.end(), [](const v1::GainState& g) { return g.auto_(); });
}

bool aboveLowest(const GainPair& p) {
    // The null test has to come first. The 0.05 dB slack keeps a rounded reading of the lowest
    // step from counting as above it.
    return p.state != nullptr && !p.state->auto_() && p.state->db() > lowestDb(p.element) + 0.05;
}

} // namespace

double lowestDb(const v1::GainElement* element) {
    if (element == nullptr) {
        return 0;
    }
    // A stage with a list of allowed values takes its lowest from that list, which need not be
    // sorted, and min_db is then not looked at.
    if (element->valid_db_size() > 0) {
        return *std::min_element(element->valid_db().begin(), element->valid_db().end());
    }
    return element->min_db();
}

// Keeps the order of elements and leaves out switch stages. A stage with no reported state stays
// in with a null state, so callers must test for it. The pairs point into both arguments and are
// good only while those live.
std::vector<GainPair> gainStates(const GainStates& gains, const GainElements& elements) {
    std::vector<GainPair> out;
    for (const auto& e : elements) {
        if (isSwitchStage(e)) {
            continue;
        }
        GainPair p{&e, nullptr};
        for (const auto& g : gains) {
            if (g.element() == e.name()) {
                p.state = &g;
                break;
            }
        }
        out.push_back(p);
    }
    return out;
}

bool gainAtMinimum(const GainStates& gains, const GainElements& elements) {
    const auto pairs = gainStates(gains, elements);
    // none_of is true for an empty list, so without this test a device with no stages would count
    // as being at its lowest gain.
    if (pairs.empty()) {
        return false;
    }
    return std::none_of(pairs.begin(), pairs.end(), [](const GainPair& p) {
        // An unknown or automatic stage counts as not at its lowest, so true means that every
        // stage is known, set by hand and at the bottom.
        return p.state == nullptr || p.state->auto_() || p.state->db() > lowestDb(p.element) + 0.05;
    });
}

std::string lowerGainWords(const GainStates& gains, const GainElements& elements) {
    const auto pairs = gainStates(gains, elements);
    // Stages are named only when there are several, and then only those set by hand that can still
    // go down. Three such stages A, B and C give "Lower the A, B or C gain"; if none qualifies,
    // the general words at the end are used.
    if (pairs.size() > 1) {
        std::vector<std::string> names;
        for (const auto& p : pairs) {
            if (aboveLowest(p)) {
                names.push_back(p.element->name());
            }
        }
        if (names.size() == 1) {
            return "Lower the " + names.front() + " gain";
        }
        if (names.size() > 1) {
            const std::string lastName = names.back();
            names.pop_back();
            return "Lower the " + joinText(names, ", ") + " or " + lastName + " gain";
        }
    }
    return "Lower the gain";
}

std::string percentWords(double fraction) {
    const double p = fraction * 100;
    // Small shares get a second decimal so they do not round to zero: 0.0004 gives "0.04 %", while
    // 0.012 gives "1.2 %".
    return p < 0.1 ? strf("%.2f %%", p) : strf("%.1f %%", p);
}

std::string clippingWords(const v1::CaptureLevel* level, const GainStates& gains,
                          const GainElements& elements) {
    // No samples means no share to work out, and the test also keeps the division below from
    // dividing by zero.
    if (level == nullptr || level->total_samples() == 0) {
        return "";
    }
    const double fraction =
        static_cast<double>(level->clipped_samples()) / static_cast<double>(level->total_samples());
    // Clipping below 0.01 % is passed over: 50 of 1,000,000 samples stay silent, 100 are reported.
    if (fraction < 0.0001) {
        return "";
    }
    std::string text =
        strf("The radio is clipping: %llu of %llu samples (%s) hit the converter's rails",
             static_cast<unsigned long long>(level->clipped_samples()),
             static_cast<unsigned long long>(level->total_samples()), percentWords(fraction).c_str());
    // The lowest gain is tested first because advice to lower it further would be useless there.
    if (gainAtMinimum(gains, elements)) {
        return text + kAtLowest;
    }
    if (anyAuto(gains)) {
        return text + " with the gain on auto. Take the gain by hand and lower it.";
    }
    return text + ". " + lowerGainWords(gains, elements) + ".";
}

std::string bandWords(const std::vector<double>& bins, bool levelKnown, const GainStates& gains,
                      const GainElements& elements) {
    if (bins.empty()) {
        return "";
    }
    // NaN bins are skipped when looking for the peak. If nothing else is present the peak stays at
    // minus infinity and the function has no advice.
    double peak = -INFINITY;
    bool sawNaN = false;
    for (double b : bins) {
        if (std::isnan(b)) {
            sawNaN = true;
        } else {
            peak = std::max(peak, b);
        }
    }
    if (!std::isfinite(peak) || (sawNaN && peak == -INFINITY)) {
        return "";
    }
    // A near-full-scale peak is only a guess at overload, so it is used just when no level was
    // measured; otherwise clippingWords has already judged the samples.
    if (!levelKnown && peak >= -3) {
        std::string text =
            strf("A signal is within %d dB of full scale: the loudest bin reads %.0f dBFS", 3, peak);
        if (gainAtMinimum(gains, elements)) {
            return text + kAtLowest;
        }
        if (anyAuto(gains)) {
            return text +
                   " with the gain on auto. Take the gain by hand and lower it before the radio clips.";
        }
        return text + ". " + lowerGainWords(gains, elements) + " before the radio clips.";
    }
    const double median = medianDb(bins);
    // The spread between peak and median decides: a peak of -80 over a median of -92 is 12 dB,
    // under 15, so the band counts as empty.
    if (!std::isnan(median) && peak - median < 15) {
        std::string text =
            strf("Nothing is above the noise: no bin is %d dB above the floor (%.0f dBFS)", 15, median);
        if (gainAtMinimum(gains, elements)) {
            return text + ", and the gain is at its lowest. Turn it up, or set it to auto.";
        }
        return text + ". Check the antenna; FM broadcast is the band most antennas hear.";
    }
    return "";
}

std::string failureWords(const std::vector<double>& bins, const v1::CaptureLevel* level,
                         const GainStates& gains, const GainElements& elements) {
    std::string text = clippingWords(level, gains, elements);
    if (text.empty()) {
        text = bandWords(bins, level != nullptr, gains, elements);
    }
    return text;
}

MaybeError VerbSession::applyGain(const Context& ctx, const TuneOptions& opts) {
    if (opts.gain.empty()) {
        return std::nullopt;
    }
    // The whole text is parsed before the first write, so a malformed setting changes nothing on
    // the radio.
    auto settings = units::ParseGains(opts.gain);
    if (!settings.ok()) {
        return wrapWith("--gain ", settings.error());
    }
    if (device.gain_elements_size() == 0) {
        const std::string name = device.model().empty() ? device.device_id() : device.model();
        return Error::text(name + " reports no gain stages, so --gain has nothing to set; leave it off");
    }
    for (const auto& s : *settings) {
        // Stops at the first failure; stages written before it keep their new gain.
        if (MaybeError e = writeGain(ctx, s)) {
            return e;
        }
    }
    return std::nullopt;
}

MaybeError VerbSession::writeGain(const Context& ctx, const units::GainSetting& setting) {
    const v1::GainElement* element = nullptr;
    std::string name = setting.Element;
    // A setting without a stage name goes to the device's first stage.
    if (name.empty()) {
        if (device.gain_elements_size() > 0) {
            element = &device.gain_elements(0);
        }
    } else {
        element = gainElement(device.gain_elements(), name);
    }
    if (element != nullptr) {
        // Takes the stage's own name, since the confirmation below compares it exactly with the
        // reported one. A name that matches no stage is sent as typed, without the range check.
        name = element->name();
    }
    double db = setting.DB;
    double tolerance = 1;
    if (element != nullptr && !setting.Auto) {
        if (auto st = units::CheckGain(element, db); !st.ok()) {
            return wrapWith("--gain ", st.error());
        }
        // The snapped value is both sent and awaited; waiting for the typed one could miss the
        // step the radio really takes.
        db = units::SnapGain(element, db);
        if (element->valid_db_size() > 0) {
            tolerance = 0.05;
        } else if (element->step_db() > 0) {
            // Allows half a step plus rounding, so a step of 2 dB accepts a reading within 1.05
            // dB. Listed values must match to 0.05 dB, and a stage with neither keeps the 1 dB
            // default.
            tolerance = 0.5 * element->step_db() + 0.05;
        }
    }
    const std::string captureID = Session.Capture ? Session.Capture->capture_id() : std::string();
    v1::ParamWrite w;
    w.set_tag(kGainTag);
    w.set_target_id(captureID);
    w.mutable_gain()->set_element(name);
    if (setting.Auto) {
        w.mutable_gain()->set_auto_(true);
    } else {
        w.mutable_gain()->set_db(db);
    }
    if (auto sent = Session.Client->WriteParams(ctx, {w}); !sent.ok()) {
        return wrapWith("--gain was not applied: ", sent.error());
    }
    const bool automatic = setting.Auto;
    // Waits until an event for this capture shows the stage in the wanted mode. For auto the dB
    // value does not matter; by hand it must be off auto and within the tolerance.
    auto confirmed = awaitWrite(ctx, kGainTag, [&](const v1::Event& e) {
        if (!e.has_capture() || e.capture().capture_id() != captureID) {
            return false;
        }
        return std::any_of(
            e.capture().gains().begin(), e.capture().gains().end(), [&](const v1::GainState& g) {
                if (g.element() != name) {
                    return false;
                }
                return automatic ? g.auto_() : !g.auto_() && std::fabs(g.db() - db) <= tolerance;
            });
    });
    if (!confirmed.ok()) {
        return wrapWith("--gain was not applied: ", confirmed.error());
    }
    // A successful wait may still have ended on a rejection, so the event has to be checked before
    // the gain counts as applied.
    if (confirmed->has_write_rejected()) {
        return wrapWith("--gain was not applied: ", rejectionError(confirmed->write_rejected().error()));
    }
    return std::nullopt;
}

} // namespace corvane::tools::cli
