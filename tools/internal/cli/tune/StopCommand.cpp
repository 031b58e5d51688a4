/*
 * Removes one channel, or every channel and capture on one radio so that the radio becomes free.
 * The command closure sorts out the two forms before it opens a session; the single form resolves
 * a channel, while the other first settles on a device. Both work from the session's snapshot and
 * do not update it as they go, so removed items stay listed in it and pointers into it stay
 * usable. Stopping a single channel leaves its capture in place, and the printed hint says how to
 * free the radio.
 */
#include "internal/cli/tune/StopCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/cli/tune/ChannelTargets.hpp"
#include "pkg/corvane/Selectors.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace {

// The request type and the stub method are parameters, so both destroy calls share one path. Their
// reply is empty, which leaves only the error to pass on.
template <class Req, class Call>
Status destroy(const Context& ctx, Client& client, const Req& req, Call method) {
    auto done = client.call<v1::Empty>(ctx, [&](grpc::ClientContext* c, v1::Empty* resp) {
        return (client.ControlStub().*method)(c, req, resp);
    });
    return done.maybeError();
}

Status destroyChannel(const Context& ctx, Client& client, const std::string& id) {
    v1::DestroyChannelRequest req;
    req.set_channel_id(id);
    return destroy(ctx, client, req, &v1::Control::Stub::DestroyChannel);
}

Status destroyCapture(const Context& ctx, Client& client, const std::string& id) {
    v1::DestroyCaptureRequest req;
    req.set_capture_id(id);
    return destroy(ctx, client, req, &v1::Control::Stub::DestroyCapture);
}

// Rows count from 1, in the form --device accepts; 0 means the id is not in the snapshot.
int deviceRow(const v1::GetStateResponse& state, const std::string& id) {
    for (int i = 0; i < state.devices_size(); ++i) {
        if (state.devices(i).device_id() == id) {
            return i + 1;
        }
    }
    return 0;
}

// A capture alone makes a radio count as in use, even when no channel runs on it.
bool hasCapture(const v1::GetStateResponse& state, const std::string& deviceID) {
    for (const v1::Capture& c : state.captures()) {
        if (c.device_id() == deviceID) {
            return true;
        }
    }
    return false;
}

const char* kStopLong =
    "stop removes a channel the radio is decoding: one left running by corv tune --persistent or\n"
    "corv play --persistent, or one another client made. With no argument it picks the channel the\n"
    "way set does: the only active one, else the channel a corv command made when exactly one\n"
    "active channel is corv-made, else it lists them. Name a channel by id, id prefix, row number\n"
    "from corv state or frequency.\n"
    "\n"
    "corv stop all (or --all) removes every channel on one radio and the capture that holds it, so\n"
    "the radio is free for another program; with several radios in use --device says which.";

const char* kStopExamples = "  corv stop                   # the channel corv left running\n"
                            "  corv stop 146.62            # the channel on that frequency\n"
                            "  corv stop 2                 # row 2 of corv state\n"
                            "  corv stop all               # everything; the radio is free afterwards\n"
                            "  corv stop --all --device 2";

} // namespace

// Channels do not name their device, so they are found through the device's captures. The first is
// described in full and the rest are counted: three channels give the first one's frequency and
// mode, then "and 2 other channels".
std::string deviceDoing(const v1::GetStateResponse& state, const v1::DeviceDescriptor& radio) {
    std::vector<const v1::Channel*> channels;
    for (const v1::Capture& cap : state.captures()) {
        if (cap.device_id() != radio.device_id()) {
            continue;
        }
        for (const v1::Channel& ch : state.channels()) {
            if (ch.capture_id() == cap.capture_id()) {
                channels.push_back(&ch);
            }
        }
    }
    // Besides giving its own wording, this return keeps the unsigned size() - 1 below from
    // wrapping around on an empty list.
    if (channels.empty()) {
        return "tuned, no channels";
    }
    std::string out = channelFreqLabel(state, *channels[0]) + " " + upperModeName(channels[0]->mode());
    const size_t others = channels.size() - 1;
    if (others == 1) {
        out += " and 1 other channel";
    } else if (others > 1) {
        out += strf(" and %d other channels", static_cast<int>(others));
    }
    return out;
}

// There are three outcomes: an error when the selector fails or the choice is ambiguous, an empty
// optional when no radio is in use, and otherwise the device to free.
Result<std::optional<v1::DeviceDescriptor>> stopAllDevice(const v1::GetStateResponse& state,
                                                          const std::string& selector) {
    // A named device is returned without asking whether it is in use; stopAll deals with an idle
    // one.
    if (!selector.empty()) {
        auto dev = ResolveDevice(state, selector);
        if (!dev) {
            return wrapWith("--device ", dev.error(), ". Run: corv devices");
        }
        return std::optional<v1::DeviceDescriptor>(*dev);
    }
    std::vector<const v1::DeviceDescriptor*> inUse;
    for (const v1::DeviceDescriptor& d : state.devices()) {
        if (hasCapture(state, d.device_id())) {
            inUse.push_back(&d);
        }
    }
    if (inUse.empty()) {
        return std::optional<v1::DeviceDescriptor>();
    }
    if (inUse.size() == 1) {
        return std::optional<v1::DeviceDescriptor>(*inUse[0]);
    }
    // One line per radio in use, each starting with its row among all devices, not its place in
    // this shorter list. If only devices 1 and 3 are in use, the rows read 1 and 3, and either
    // number can be given to --device.
    std::string lines;
    for (const v1::DeviceDescriptor* d : inUse) {
        lines += (lines.empty() ? "" : "\n") + strf("  %d  ", deviceRow(state, d->device_id())) + d->model() +
                 "  " + deviceDoing(state, *d) + "  " + d->device_id();
    }
    return Error::text(
        strf("%d radios are in use; say which with --device:\n", static_cast<int>(inUse.size())) + lines +
        "\ne.g. corv stop --all --device 1");
}

// Only the channel is destroyed; the capture serves just to decide on the closing hint.
MaybeError stopChannel(const Context& ctx, VerbSession& vs, const std::optional<v1::Channel>& channel,
                       const std::optional<v1::Capture>& capture) {
    if (!channel) {
        return Error::text("nothing to stop; corv state lists what is running");
    }
    const App& app = *vs.app;
    const v1::GetStateResponse& state = vs.Session.State;
    const std::string what =
        channelFreqLabel(state, *channel) + " " + upperModeName(channel->mode()) + " " +
        app.Style.Muted(strf("(channel %d, %s)", channelRow(state, channel->channel_id()),
                             channel->channel_id().c_str()));
    // Any error ends the command, including a channel that has meanwhile gone; stopAll is more
    // lenient about that.
    if (Status st = destroyChannel(ctx, *vs.Session.Client, channel->channel_id()); !st) {
        return st.error();
    }
    if (app.JSON) {
        return app.printJSON(v1::Empty());
    }
    *app.Stdout << "stopped " << what << "\n";
    // The snapshot still lists the channel just stopped, so it is skipped by id. The hint about
    // freeing the radio appears only if no other channel there uses the same capture.
    bool shared = false;
    for (const v1::Channel& other : state.channels()) {
        if (other.channel_id() != channel->channel_id() && other.capture_id() == channel->capture_id()) {
            shared = true;
        }
    }
    if (!shared && capture) {
        *app.Stdout << app.Style.Muted("the radio stays tuned, free it with:") << " "
                    << app.Style.Cmd("corv stop --all") << "\n";
    }
    app.Stdout->flush();
    return std::nullopt;
}

// Stops at the first error that is not a "not found" code. Whatever was destroyed before that
// stays destroyed, and no summary is printed.
MaybeError stopAll(const Context& ctx, VerbSession& vs, const std::string& deviceSelector) {
    const App& app = *vs.app;
    const v1::GetStateResponse& state = vs.Session.State;
    auto radio = stopAllDevice(state, deviceSelector);
    if (!radio) {
        return radio.error();
    }
    // The outer Result was checked above; this tests the optional inside it. Having nothing to
    // stop counts as success: the note goes to standard error, and JSON mode prints nothing at
    // all.
    if (!radio->has_value()) {
        if (!app.JSON) {
            *app.Stderr << "nothing is running; every radio is free\n";
        }
        return std::nullopt;
    }
    const v1::DeviceDescriptor& dev = **radio;
    // These pointers lead into the session's snapshot, which must not be changed until the loop
    // below is done.
    std::vector<const v1::Capture*> captures;
    for (const v1::Capture& c : state.captures()) {
        if (c.device_id() == dev.device_id()) {
            captures.push_back(&c);
        }
    }
    // Reached when --device names an idle radio, since the automatic choice considers only devices
    // that have a capture.
    if (captures.empty()) {
        if (!app.JSON) {
            *app.Stderr << "nothing is running on " << dev.model() << " (" << dev.device_id()
                        << "); it is free\n";
        }
        return std::nullopt;
    }
    int count = 0;
    // For each capture its channels go first and the capture last, which lets the channels be
    // counted one by one for the summary.
    for (const v1::Capture* cap : captures) {
        for (const v1::Channel& ch : state.channels()) {
            if (ch.capture_id() != cap->capture_id()) {
                continue;
            }
            Status st = destroyChannel(ctx, *vs.Session.Client, ch.channel_id());
            if (st) {
                ++count;
            } else if (Code(st.error()) != "CHANNEL_NOT_FOUND") {
                // A channel that disappeared after the snapshot was taken, for example because
                // another client stopped it, is already in the wanted state. It is passed over and
                // not counted: with three listed and one gone, the summary says 2 channels.
                return st.error();
            }
        }
        // A capture that no longer exists is accepted in the same way.
        if (Status st = destroyCapture(ctx, *vs.Session.Client, cap->capture_id());
            !st && Code(st.error()) != "CAPTURE_NOT_FOUND") {
            return st.error();
        }
    }
    if (app.JSON) {
        return app.printJSON(v1::Empty());
    }
    *app.Stdout << "stopped " << count << " " << (count == 1 ? "channel" : "channels") << " and "
                << app.Style.Ok("freed") << " " << dev.model() << " "
                << app.Style.Muted("(" + dev.device_id() + ")") << "\n";
    app.Stdout->flush();
    return std::nullopt;
}

CommandPtr newStopCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "stop [channel|all]";
    c->Short = "Stop a channel, or everything on the radio (which frees it)";
    c->Long = kStopLong;
    c->Example = kStopExamples;
    c->GroupID = "adjusting";
    c->Args = MaximumNArgs(1);
    struct Flags {
        bool all = false;
        std::string device;
    };
    // Shared with the closure because the flag definitions point into it and the command outlives
    // this function.
    auto flags = std::make_shared<Flags>();
    c->AddFlag(boolFlag("all", &flags->all,
                        "stop every channel on the radio and free it (same as 'corv stop all')"));
    c->AddFlag(textFlag("device", &flags->device,
                        "with --all: which radio, when several are in use (id, prefix, row number from 'corv "
                        "devices' or frequency)"));
    c->Run = [&app, flags](const Context& ctx, Command& cmd,
                           const std::vector<std::string>& args) -> MaybeError {
        // A local copy, so that the word "all" can switch it on without altering the parsed flag.
        bool all = flags->all;
        std::string selector = args.empty() ? "" : args[0];
        // The word is matched in any letter case. Clearing the selector also lets "corv stop --all
        // all" pass the check below, whereas "corv stop --all 146.62" is refused.
        if (LowerASCII(selector) == "all") {
            all = true;
            selector.clear();
        }
        if (all && !selector.empty()) {
            return usageError(
                Error::text("stop --all takes no channel; drop " + Quote(selector) + " or the flag"));
        }
        // The test is whether the flag was given, not what it holds, so an empty --device without
        // --all is refused as well.
        if (cmd.FlagChanged("device") && !all) {
            return usageError(Error::text("--device only goes with --all (or 'stop all'); to stop one "
                                          "channel name it: corv stop 146.52"));
        }
        auto vs = openSession(ctx, app);
        if (!vs) {
            return vs.error();
        }
        // Declared after vs, so it runs before the session is destroyed, on the error returns too.
        SessionCloser closer{*vs};
        if (all) {
            return stopAll(ctx, *vs, flags->device);
        }
        // An empty selector leaves the choice to the rules in the help text. The capture argument
        // is empty because stop has no flag for it.
        auto target = resolveTarget(*vs, selector, "", stopTarget());
        if (!target) {
            return target.error();
        }
        return stopChannel(ctx, *vs, target->channel, target->capture);
    };
    return c;
}

} // namespace corvane::tools::cli
