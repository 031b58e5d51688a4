/*
 * Turns converter levels into a clipping verdict with gain advice, and flags the waterfall rows
 * that clipping fell on. FailureState::name judges one level on its own. FailureHold::fold feeds
 * it level after level, hands its held state back in as the previous verdict, and lets a change
 * through only after enough samples. ClippedRows is a separate ring of rows that shares the
 * raising threshold with the verdict but not the hold.
 */
#include "CorvaneClient/Readings/Clipping.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

constexpr double kAtLowestDB = 0.05;

bool isSwitch(const v1::GainElement& e) {
    return e.valid_db_size() == 2 && e.step_db() == 0;
}

// The listed values need not be sorted; min_db counts only when none are listed.
double lowestSetting(const v1::GainElement& e) {
    return e.valid_db().empty() ? e.min_db() : *std::min_element(e.valid_db().begin(), e.valid_db().end());
}

// False for an unknown or automatic stage, so a single one of these keeps gainAtMinimumIn false.
bool atLowest(const v1::GainElement& e, const std::optional<v1::GainState>& s) {
    return s && !s->auto_() && s->db() <= lowestSetting(e) + kAtLowestDB;
}

} // namespace

std::vector<std::pair<v1::GainElement, std::optional<v1::GainState>>>
FailureState::stages(const GainStates& gains, const GainElements& elements) {
    std::vector<std::pair<v1::GainElement, std::optional<v1::GainState>>> out;
    for (const auto& e : elements) {
        if (isSwitch(e)) {
            continue;
        }
        // Stays empty when no state names the element, so callers can tell an unknown gain from a
        // low one. The first matching state wins.
        std::optional<v1::GainState> state;
        for (const auto& g : gains) {
            if (g.element() == e.name()) {
                state = g;
                break;
            }
        }
        out.emplace_back(e, std::move(state));
    }
    return out;
}

bool FailureState::gainAutoIn(const GainStates& gains) {
    return std::any_of(gains.begin(), gains.end(), [](const v1::GainState& g) { return g.auto_(); });
}

bool FailureState::gainAtMinimumIn(const GainStates& gains, const GainElements& elements) {
    const auto all = stages(gains, elements);
    // all_of is true for an empty list, so without this test a radio with no stages would count as
    // being at its lowest gain.
    return !all.empty() &&
           std::all_of(all.begin(), all.end(), [](const auto& s) { return atLowest(s.first, s.second); });
}

std::vector<std::string> FailureState::stagesToLower(const GainStates& gains, const GainElements& elements) {
    const auto all = stages(gains, elements);
    std::vector<std::string> names;
    // A lone stage needs no name: the empty list makes lowerWords say "Lower the gain".
    if (all.size() < 2) {
        return names;
    }
    for (const auto& [element, state] : all) {
        if (state && !state->auto_() && state->db() > lowestSetting(element) + kAtLowestDB) {
            names.push_back(element.name());
        }
    }
    return names;
}

std::string FailureState::lowerWords(const std::vector<std::string>& names) {
    if (names.empty()) {
        return "Lower the gain";
    }
    std::string text = "Lower the ";
    // Stops before the last name, which follows the loop. With three names, i = 0 adds ", " and i
    // = 1 adds " or ".
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        text += names[i];
        text += i + 2 < names.size() ? ", " : " or ";
    }
    return text + names.back() + " gain";
}

std::optional<FailureState> FailureState::name(const std::optional<v1::CaptureLevel>& level,
                                               const GainStates& gains, const GainElements& elements,
                                               const std::optional<FailureState>& previous) {
    if (!level || level->total_samples() == 0) {
        return std::nullopt;
    }
    const double fraction =
        static_cast<double>(level->clipped_samples()) / static_cast<double>(level->total_samples());
    // 7 clipped samples in 100000 (7e-5) do not raise a verdict but keep one that already stands,
    // so a level near the floor does not flicker.
    if (fraction < (previous ? clippingExitFraction : clippingFloor)) {
        return std::nullopt;
    }
    return FailureState{level->clipped_samples(), level->total_samples(), gainAutoIn(gains),
                        gainAtMinimumIn(gains, elements), stagesToLower(gains, elements)};
}

std::string FailureState::detail() const {
    const double percent = total == 0 ? 0 : static_cast<double>(clipped) * 100 / static_cast<double>(total);
    // Small shares get a second decimal: the floor of 1e-4 is 0.01 %, which one decimal would show
    // as zero.
    const std::string base = std::to_string(clipped) + " of " + std::to_string(total) + " samples (" +
                             fixedText(percent, percent < 0.1 ? 2 : 1) + " %) hit the converter's rails";
    // Comes before the auto advice because both can hold: gainAutoIn also looks at switches, which
    // stages() leaves out.
    if (gainAtMinimum) {
        return base + " at the lowest gain. Move the antenna away from the transmitter, or add attenuation.";
    }
    if (gainAuto) {
        return base + " with the gain on auto. Take the gain by hand and lower it.";
    }
    return base + ". " + lowerWords(lower) + ".";
}

std::optional<FailureState> FailureHold::fold(const v1::CaptureLevel& level, const v1::SampleTime& at,
                                              uint64_t sampleRate, const GainStates& gains,
                                              const GainElements& elements) {
    // A level without samples or rate says nothing about time, so the shown state and any pending
    // run stay as they are.
    if (sampleRate == 0 || level.total_samples() == 0) {
        return state;
    }
    // Sample indexes are compared only within one capture, so a new one starts with nothing shown
    // and nothing pending.
    if (!captureID || *captureID != at.capture_id()) {
        captureID = at.capture_id();
        state.reset();
        runStart.reset();
    }
    auto candidate = FailureState::name(level, gains, elements, state);
    // Quiet and nothing shown: a pending raise is dropped, so clipping must last without a break
    // to be raised.
    if (!candidate && !state) {
        runStart.reset();
        return std::nullopt;
    }
    // Still clipping: the numbers and advice are refreshed at once, and a pending clear is
    // dropped.
    if (candidate && state) {
        state = std::move(candidate);
        runStart.reset();
        return state;
    }
    // Exactly one of candidate and state is set from here on, so runStart belongs either to a
    // raise or to a clear.
    const double hold = candidate ? FailureHold::raiseSeconds : FailureHold::clearSeconds;
    const uint64_t now = at.sample_index();
    // The min keeps the unsigned subtraction from wrapping when the window is longer than the
    // index.
    const uint64_t windowStart = now - std::min(level.total_samples(), now);
    // A run start later than now means the index went back; the run then begins again at this
    // window.
    const uint64_t start = runStart && now >= *runStart ? *runStart : windowStart;
    // The first window counts in full. At 48000 samples a second, clipped windows ending at 24000
    // and 48000 raise on the second; a clear needs 96000 samples.
    if (static_cast<double>(now - start) >= hold * static_cast<double>(sampleRate)) {
        // An empty candidate clears the state here.
        state = std::move(candidate);
        runStart.reset();
        return state;
    }
    runStart = start;
    return state;
}

ClippedRows::ClippedRows(int64_t capacity) : capacity(capacity) {
    // The capacity is the divisor in every slot calculation and the length of the three arrays.
    if (capacity <= 0) {
        std::fprintf(stderr, "ClippedRows needs a capacity above 0, not %lld\n",
                     static_cast<long long>(capacity));
        std::abort();
    }
    reset();
}

void ClippedRows::reset() {
    const auto n = static_cast<size_t>(capacity);
    sampleIndex.assign(n, 0);
    captureID.assign(n, std::string());
    flags.assign(n, 0);
    count = 0;
}

// count is the number of rows since the reset, not the number held. With a capacity of 4, row 5
// overwrites row 1 in slot 1, and its flag is cleared so that the old mark does not carry over.
void ClippedRows::append(uint64_t index, const std::string& capture) {
    const auto slot = static_cast<size_t>(count % capacity);
    sampleIndex[slot] = index;
    captureID[slot] = capture;
    flags[slot] = 0;
    ++count;
}

int64_t ClippedRows::markClipped(uint64_t from, uint64_t to) {
    return markHeld(from, to, nullptr);
}

int64_t ClippedRows::markClipped(uint64_t from, uint64_t to, const std::string& capture) {
    return markHeld(from, to, &capture);
}

int64_t ClippedRows::markHeld(uint64_t from, uint64_t to, const std::string* capture) {
    if (to < from) {
        return 0;
    }
    int64_t marked = 0;
    // Visits only rows not yet overwritten: 6 to 9 for a count of 10 and a capacity of 4. Rows
    // flagged earlier are counted again.
    for (int64_t r = std::max<int64_t>(count - capacity, 0); r < count; ++r) {
        const auto slot = static_cast<size_t>(r % capacity);
        if (from <= sampleIndex[slot] && sampleIndex[slot] <= to && (!capture || captureID[slot] == *capture)) {
            flags[slot] = 1;
            ++marked;
        }
    }
    return marked;
}

int64_t ClippedRows::mark(const v1::CaptureLevel& level, const v1::SampleTime& at) {
    const uint64_t total = level.total_samples();
    if (total == 0 || static_cast<double>(level.clipped_samples()) / static_cast<double>(total) <
                          FailureState::clippingFloor) {
        return 0;
    }
    const uint64_t now = at.sample_index();
    return markClipped(now - std::min(total, now), now);
}

std::vector<RowAges> ClippedRows::keptRuns(const std::vector<RecordingPart>& parts) const {
    const int64_t n = std::min(capacity, count);
    std::vector<RowAges> runs;
    if (n == 0) {
        return runs;
    }
    // Valid for ages below n: with a count of 10 and a capacity of 4, age 0 is row 9 in slot 1.
    auto slotOfAge = [&](int64_t age) { return static_cast<size_t>((count - 1 - age) % capacity); };
    uint64_t lo = UINT64_MAX;
    uint64_t hi = 0;
    for (int64_t age = 0; age < n; ++age) {
        lo = std::min(lo, sampleIndex[slotOfAge(age)]);
        hi = std::max(hi, sampleIndex[slotOfAge(age)]);
    }
    std::vector<const RecordingPart*> candidates;
    for (const auto& p : parts) {
        // Parts that cannot cover a held row are dropped once here, which shortens the search made
        // for each row below.
        if (p.captureID && !p.captureID->empty() && p.startSample <= p.endSample && p.endSample >= lo &&
            p.startSample <= hi) {
            candidates.push_back(&p);
        }
    }
    if (candidates.empty()) {
        return runs;
    }
    for (int64_t age = 0; age < n; ++age) {
        const auto slot = slotOfAge(age);
        const bool covered = std::any_of(candidates.begin(), candidates.end(), [&](const RecordingPart* p) {
            return *p->captureID == captureID[slot] && p->startSample <= sampleIndex[slot] &&
                   sampleIndex[slot] <= p->endSample;
        });
        if (!covered) {
            continue;
        }
        // Ages rise by one, so a covered row either extends the last run or opens a new one: ages
        // 0, 1 and 3 give [0, 2) and [3, 4).
        if (!runs.empty() && runs.back().end == age) {
            runs.back().end = age + 1;
        } else {
            runs.push_back({age, age + 1});
        }
    }
    return runs;
}

} // namespace corvane::app
