/*
 * Prints a short status page covering the daemon, its devices and what is playing, followed by
 * commands that suit the situation found. runOrientation gets the state through quickState and
 * gives either the state or the error to renderOrientation, which turns it into text without any
 * input or output of its own. In text mode a daemon that cannot be reached is therefore one more
 * page to show, while --json takes a separate path that returns its errors.
 */
#include "internal/cli/inspect/Orientation.hpp"

#include "internal/cli/inspect/StateCommand.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/cli/shell/tuning/WordingTerminal.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/corvane/Client.hpp"

#include <chrono>
#include <ostream>
#include <utility>
#include <vector>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

constexpr auto kOrientationWait = std::chrono::milliseconds(300);

using Suggestions = std::vector<std::pair<std::string, std::string>>;

// Pads the label to 9 columns and adds a space. An empty label yields 9 blanks, which lines up
// further devices or channels under the first one.
std::string line(const ui::Style& style, const std::string& label, const std::string& content) {
    const std::string column = label.empty() ? std::string(9, ' ') : style.Pad(style.Label(label), 9);
    return column + " " + content + "\n";
}

std::string next(const ui::Style& style, const Suggestions& items) {
    std::string out = "\n" + style.Label("Next:") + "\n";
    for (const auto& [cmd, what] : items) {
        out += "  " + style.Pad(style.Cmd(cmd), 28) + " " + style.Muted(what) + "\n";
    }
    return out;
}

// Ends with its own suggestions, so the caller returns it as the rest of the page.
std::string noRadios(const ui::Style& style) {
    std::string out = line(style, "Devices", style.Warn("none found"));
    for (const char* item :
         {"no radio found. Check, in order:", "  1. the SDR is plugged in (try another USB port or cable)",
          "  2. rtl_test sees it (or the vendor's own test tool)",
          "  3. nothing else has it open (SDR apps, another daemon)",
          "  4. corv daemon logs, for driver errors"}) {
        out += std::string("  ") + item + "\n";
    }
    return out + next(style, {{"corv devices", "look again after plugging in"},
                              {"corv daemon logs", "see what the daemon saw"}});
}

// Fetches the state within the orientation's short wait; the error is passed through notRunning.
Result<v1::GetStateResponse> quickState(const Context& ctx, const App& app) {
    // One deadline covers both dialling and fetching: if dialling takes 200 ms, 100 ms remain for
    // the state. Each path out calls cancel once the context is no longer needed.
    auto [wait, cancel] = WithTimeout(ctx, kOrientationWait);
    auto client = app.dial(wait);
    if (!client.ok()) {
        cancel();
        return app.notRunning(client.error());
    }
    auto state = (*client)->State(wait);
    (void)(*client)->Close();
    cancel();
    if (!state.ok()) {
        return app.notRunning(state.error());
    }
    return state;
}

} // namespace

std::string orientDaemonLine(const ui::Style& style, const v1::DaemonInfo* info) {
    if (info == nullptr) {
        return daemonLine(nullptr);
    }
    return "daemon " + info->version() + " " +
           style.Muted("pid " + std::to_string(info->pid()) + " up " +
                       uptimeText(info->started_at_ns(), std::chrono::system_clock::now()) + " socket " +
                       info->socket_path());
}

// A device without a model is shown by its id, and a missing serial drops its comma too. Driver
// rtlsdr with serial 7 gives "(rtlsdr, serial 7)", and without a serial "(rtlsdr)".
std::string deviceSummary(const ui::Style& style, const v1::DeviceDescriptor& d) {
    const std::string ranges = rangesPhrase(d.tuning_ranges());
    const std::string serial = d.serial().empty() ? "" : ", serial " + d.serial();
    return (d.model().empty() ? d.device_id() : d.model()) + " " +
           style.Muted("(" + d.driver() + serial + ")") + " " +
           inkState(style, stateWord(deviceStateName(d.state()))) + ", " +
           style.Muted("tunes " + (ranges.empty() ? style.glyphs().Absent : ranges));
}

std::string orientChannelLine(const ui::Style& style, const v1::GetStateResponse& state,
                              const v1::Channel& ch) {
    return channelFreqLabel(state, ch) + " " + upperModeName(ch.mode()) + ", squelch " + channelSquelch(&ch) +
           ", " + inkState(style, stateWord(channelStateName(ch.state()))) + " " +
           style.Muted("(" + ch.channel_id() + ")");
}

// The cases are tested in order: error, no devices, no channels, something playing. Each one
// returns with its own suggestions. An error wins over a state, and a null state without an error
// is rendered like an empty one, with no daemon details and no devices.
std::string renderOrientation(const ui::Style& style, const v1::GetStateResponse* state, const Error* err) {
    if (err != nullptr) {
        // Only the not-running status leads to the advice to start the daemon. Other errors,
        // including those that carry no exit status, point to its status and log instead.
        const ExitError* x = findExit(*err);
        if (x != nullptr && x->code == kExitNotRunning) {
            return line(style, "Daemon", style.Err("not running")) + "  " + ui::sanitize(err->message()) +
                   "\n" +
                   next(style, {{"corv daemon start", "start the daemon (it owns the radio)"},
                                {"corv daemon logs", "read its log if starting fails"},
                                {"corv help", "list every command"}});
        }
        return line(style, "Daemon", style.Err("error: " + ui::sanitize(err->message()))) +
               next(style,
                    {{"corv daemon status", "check the daemon"}, {"corv daemon logs", "read its log"}});
    }
    // Must be declared before s and in the same scope, because s refers to it when state is null.
    const v1::GetStateResponse none;
    const v1::GetStateResponse& s = state != nullptr ? *state : none;
    std::string out = line(style, "Daemon", orientDaemonLine(style, s.has_daemon() ? &s.daemon() : nullptr));
    if (s.devices().empty()) {
        return out + noRadios(style);
    }
    for (int i = 0; i < s.devices_size(); ++i) {
        out += line(style, i == 0 ? "Devices" : "", deviceSummary(style, s.devices(i)));
    }
    if (s.channels().empty()) {
        return out + line(style, "Playing", style.Muted("nothing")) +
               next(style, {{"corv tune 146.52", "listen (a bare number is MHz; presets: corv help presets)"},
                            {"corv spectrum 101.1", "see what is on the air around a frequency"},
                            {"corv help frequencies", "how to write frequencies"}});
    }
    for (int i = 0; i < s.channels_size(); ++i) {
        out += line(style, i == 0 ? "Playing" : "", orientChannelLine(style, s, s.channels(i)));
    }
    return out + next(style, {{"corv set squelch -40", "mute the audio below a level (or: auto)"},
                              {"corv set gain 30", "change the radio's gain (or: auto)"},
                              {"corv spectrum", "see the band around what is playing"},
                              {"corv state", "everything the daemon knows"}});
}

// With --json the full snapshot is fetched by stateSnapshot instead of quickState, and a failure
// is returned to the caller.
MaybeError runOrientation(const Context& ctx, App& app, Command&) {
    if (app.JSON) {
        auto state = stateSnapshot(ctx, app);
        if (!state.ok()) {
            return state.error();
        }
        return app.printJSON(*state);
    }
    auto state = quickState(ctx, app);
    std::string text;
    if (state.ok()) {
        // Has to happen before rendering, because renderOrientation puts the state's text straight
        // into the page and sanitizes only error messages itself.
        makeTerminalSafe(*state);
        text = renderOrientation(app.Style, &*state, nullptr);
    } else {
        text = renderOrientation(app.Style, nullptr, &state.error());
    }
    *app.Stdout << text;
    (void)flushed(*app.Stdout);
    // A fetch error is already part of the printed page, so text mode reports success either way.
    return std::nullopt;
}

} // namespace corvane::tools::cli
