/*
 * Carries out view requests against the session: showing a frequency range, selecting a recording
 * or switching place, each answered with a ViewToolAnswer. The callback form of perform spawns a
 * coroutine that awaits the task form, which picks a branch by the variant's alternative.
 * Recording requests go through selectRecording and then recordingTitle, which share one lookup
 * over the library's channels. The remaining accessors derive their results from the session's
 * current state.
 */
#include "CorvaneClient/Readings/ChangeNote.hpp"
#include "Session/AppSession.hpp"

#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"

#include <algorithm>

namespace corvane::app {

namespace {

// The library's channel holding the recording, or none.
std::optional<RecordingChannel> channelHolding(const std::vector<RecordingChannel>& channels, const std::string& id) {
    // The first match wins, and the channel is returned as a copy, so the result stays valid after
    // the caller's list is gone.
    for (const RecordingChannel& c : channels) {
        for (const RecordingSummary& r : c.recordings) {
            if (r.jobID == id) {
                return c;
            }
        }
    }
    return std::nullopt;
}

} // namespace

// The lookup comes before any setter, so an unknown id returns false with the place and selection
// untouched. The part is not checked here; perform compares it with the manifest first when one is
// held.
bool AppSession::selectRecording(const std::string& id, std::optional<int64_t> part) {
    const auto channel = channelHolding(recordingChannels(), id);
    if (!channel) {
        return false;
    }
    setPlace(WindowPlace::library);
    setSelectedRecordingChannel(channel->id());
    setSelectedPartURI(part ? std::optional("corv://recordings/" + id + "/" + std::to_string(*part)) : std::nullopt);
    log("session", "select recording " + id + (part ? " part " + std::to_string(*part) : std::string()));
    return true;
}

std::optional<std::string> AppSession::recordingTitle(const std::string& id) const {
    const auto channel = channelHolding(recordingChannels(), id);
    if (!channel) {
        return std::nullopt;
    }
    return channel->title();
}

bool AppSession::hasAssistantModel() const {
    // Both conditions must hold for the same entry: an "assistant" feature with an empty provider
    // does not count as having a model.
    return std::any_of(f_.state.ai.features().begin(), f_.state.ai.features().end(), [](const v1::FeatureModel& f) {
        return f.feature() == "assistant" && !f.provider().empty();
    });
}

std::optional<ChannelFollow::KeptRecording> AppSession::keptRecording() const {
    return f_.follow.keptRecording(f_.state, f_.bookmarks.list(), f_.bands);
}

std::optional<ChangeNote> AppSession::changeNote() const {
    const auto held = channel();
    if (!held || !f_.daemon) {
        return std::nullopt;
    }
    return ChangeNote::latest(*held, f_.state, selfClientID());
}

void AppSession::perform(AppViewTools::Request request, std::function<void(ViewToolAnswer)> answered) {
    // The lambda captures nothing and takes all it needs as parameters: a coroutine keeps its
    // parameters in its own frame, whereas captures would stay in the closure, which is gone once
    // this function returns.
    auto carry = [](AppSession* self, AppViewTools::Request r,
                    std::function<void(ViewToolAnswer)> done) -> Task<> {
        auto performing = self->perform(std::move(r));
        ViewToolAnswer answer = co_await performing;
        done(std::move(answer));
    };
    spawn(carry(this, std::move(request), std::move(answered)));
}

// Runs to its end on the GUI thread; nothing here waits, so one call never interleaves another.
Task<ViewToolAnswer> AppSession::perform(AppViewTools::Request request) {
    if (const auto* range = std::get_if<AppViewTools::ShowRange>(&request)) {
        const auto cap = capture();
        // With no capture, the centre is passed as none and the sample rate as 0.
        auto [answer, fit] = AppViewTools::showRange(range->lowHz, range->highHz, range->label, range->padHz,
                                                     cap ? std::optional(cap->center_hz()) : std::nullopt,
                                                     cap ? cap->sample_rate() : 0, viewToolBins);
        // Without a fit the place and view stay as they were, and the answer alone goes back.
        if (fit) {
            setPlace(WindowPlace::radio);
            setView(fit->spanHz, fit->focusHz);
            log("assistant",
                "view " + std::to_string(fit->shown.lower) + "-" + std::to_string(fit->shown.upper) + " Hz");
        }
        co_return answer;
    }
    if (const auto* pick = std::get_if<AppViewTools::SelectRecording>(&request)) {
        // A part can be refused only when the recording's manifest is held. If it lists parts 0
        // and 1, a request for part 5 is answered as unknown before the selection changes; with no
        // manifest the part passes unchecked.
        if (pick->part) {
            if (const auto m = f_.manifests.find(pick->id); m != f_.manifests.end()) {
                const auto& parts = m->second.parts;
                if (std::none_of(parts.begin(), parts.end(),
                                 [&](const RecordingPart& p) { return p.part == *pick->part; })) {
                    co_return AppViewTools::unknownRecording(pick->id, pick->part);
                }
            }
        }
        if (!selectRecording(pick->id, pick->part)) {
            co_return AppViewTools::unknownRecording(pick->id, std::nullopt);
        }
        const auto title = recordingTitle(pick->id);
        if (!title) {
            co_return AppViewTools::unknownRecording(pick->id, std::nullopt);
        }
        co_return AppViewTools::selected(pick->id, pick->part, *title);
    }
    // The last alternative is taken without a test, and std::get throws std::bad_variant_access
    // for another one, so a new request type needs its own branch above.
    const ViewPlace place = std::get<AppViewTools::ShowPlace>(request).place;
    setPlace(place == ViewPlace::library ? WindowPlace::library : WindowPlace::radio);
    co_return AppViewTools::shown(place);
}

} // namespace corvane::app
