/*
 * Lists the daemon's radios, follows their comings and goings, and attaches or detaches those a
 * client added. Each Run lambda leads to one run function, which dials the daemon, makes its calls
 * and prints either JSON or terminal-safe text. With --watch, runDevices reads the event number
 * before the list and hands it to watchDevices, so the stream starts where that snapshot ended.
 * Attach ends by suggesting a detach command whose selector runDetach can resolve from the same
 * daemon state.
 */
#include "internal/cli/inspect/DevicesCommand.hpp"

#include "internal/cli/shell/ClientCloser.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/DeviceTable.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/cli/shell/tuning/WordingTerminal.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/Requests.hpp"
#include "pkg/corvane/Selectors.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

// Used only in error texts. parseEndpoint does not fill it in, so an endpoint without a port is
// refused.
constexpr int kRtlTcpPort = 1234;

// Shared by the plain listing and by attach, which needs the ids known beforehand. The request
// carries no fields; the outcome, message or error, comes back in the Result.
Result<v1::ListDevicesResponse> listDevices(const Context& ctx, Client& client) {
    return client.call<v1::ListDevicesResponse>(
        ctx, [&](grpc::ClientContext* cc, v1::ListDevicesResponse* out) {
            return client.ControlStub().ListDevices(cc, v1::ListDevicesRequest(), out);
        });
}

// Prints the device events of the daemon-wide stream after event `seq` until it ends or the
// context does.
MaybeError watchDevices(const Context& ctx, const App& app, Client& client, std::uint64_t seq) {
    const v1::EventScope scope = ScopeSince(nullptr, seq);
    auto stream = client.Events(ctx, &scope);
    if (!stream.ok()) {
        // Once the context is done, a failure to open the stream is taken as the user ending the
        // watch, so it is not reported.
        return ctx.done() ? std::nullopt : MaybeError(stream.error());
    }
    StreamQueue<v1::Event>& queue = (*stream)->queue();
    v1::Event event;
    while (true) {
        const Take t = queue.pop(event, ctx);
        if (t == Take::Stopped) {
            return std::nullopt;
        }
        if (t == Take::Closed) {
            // The two layers differ: the outer optional is empty when the queue has no final
            // result, the inner one when the stream ended without an error. Only a real error
            // while the context is still live is returned, since cancelling can itself make the
            // stream fail.
            const std::optional<MaybeError> final = queue.final();
            if (final && *final && !ctx.done()) {
                return **final;
            }
            return std::nullopt;
        }
        // The stream is daemon-wide and carries other kinds of event too; these are passed over
        // without output.
        if (event.body_case() != v1::Event::kDevice) {
            continue;
        }
        // JSON is printed before makeTerminalSafe alters the event, so its strings stay as
        // received.
        if (app.JSON) {
            if (MaybeError e = app.printJSON(event)) {
                return e;
            }
            continue;
        }
        makeTerminalSafe(event);
        *app.Stdout << eventLine(event, nullptr) << "\n";
        // Flushing after each line lets a reader on a pipe see the event when it happens, and a
        // failed write ends the watch instead of leaving it running with no reader.
        if (MaybeError e = flushed(*app.Stdout)) {
            return e;
        }
    }
}

Error endpointError(const std::string& text) {
    return Error::exit(
        kExitUsage,
        Quote(text) + " is not a host:port; rtl_tcp usually listens on " + std::to_string(kRtlTcpPort) +
            ", so try: corv devices attach rtltcp raspberrypi.local:" + std::to_string(kRtlTcpPort));
}

// Resolves the selector against a fresh State, checks the driver, then detaches by the full device
// id. A row number is therefore turned into an id before the daemon is asked to remove anything.
MaybeError runDetach(const Context& ctx, App& app, const std::string& selector) {
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return app.notRunning(client.error());
    }
    ClientCloser closer(*client);
    auto state = (*client)->State(ctx);
    if (!state.ok()) {
        return app.notRunning(state.error());
    }
    makeTerminalSafe(*state); // the selector's failure lists models
    auto device = ResolveDevice(*state, selector);
    if (!device.ok()) {
        return Error::wrap("%w. Run: corv devices", device.error());
    }
    // Only these two drivers stand for devices a client attached. Any other is refused here,
    // before the detach call is sent, and the message points to the command that frees the radio.
    if (device->driver() != "file" && device->driver() != "rtltcp") {
        return Error::text(device->device_id() + " is a real radio (" + device->model() +
                           "), not a playback file; free it with: corv stop --all");
    }
    // Unlike the failures above, this one is returned as it is: the daemon has already answered
    // State, so notRunning would not fit.
    if (Status s = (*client)->DetachDevice(ctx, device->device_id()); !s.ok()) {
        return s.error();
    }
    if (app.JSON) {
        // An empty message still gives --json callers a JSON document to parse on success.
        return app.printJSON(v1::Empty());
    }
    *app.Stdout << "detached " << device->device_id() << "\n";
    return flushed(*app.Stdout);
}

// Sets only the name and usage and leaves the other Flag members at their defaults. The name is
// also the key that Run passes to cmd.BoolFlag.
Flag boolFlag(const std::string& name, const std::string& usage) {
    Flag f;
    f.name = name;
    f.usage = usage;
    return f;
}

} // namespace

// Splits at the last colon, so "[::1]:1234" gives host "[::1]", stored without its brackets as
// "::1", and port 1234. A bare "::1:1234" leaves "::1" as the host, and the colon in it is refused
// because the split would be ambiguous. A bad shape and a bad port are both usage errors, but with
// different texts.
Result<Endpoint> parseEndpoint(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        return endpointError(text);
    }
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return endpointError(text); // an IPv6 address must be written in brackets
    }
    // Catches ":1234" and "[]:1234", whose host is empty, and unpaired brackets such as
    // "[host:1234".
    if (host.empty() || host.find_first_of("[]") != std::string::npos) {
        return endpointError(text);
    }
    // std::stoi throws on text without a number or on overflow, and accepts signs and leading
    // spaces. Checking for one to five digits first rules all of that out: the largest value it
    // can meet is 99999.
    const bool digits =
        !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    // Text that is not a number becomes 0, so the range check below rejects it together with 0 and
    // with values such as 70000. The cast to uint16_t further down relies on that check.
    const int n = digits ? std::stoi(port) : 0;
    if (n < 1 || n > 65535) {
        return Error::exit(kExitUsage, Quote(port) +
                                           " is not a port between 1 and 65535; rtl_tcp usually listens on " +
                                           std::to_string(kRtlTcpPort));
    }
    return Endpoint{host, static_cast<uint16_t>(n)};
}

// Gives the short form for the detach hint: the device's place in State counted from 1, so the
// third device gives "3". State is used because runDetach resolves its selector against it. If the
// call fails or the id is not there, the id itself is returned, so a successful attach never fails
// over a hint. The number holds only while the device list stays as it is.
std::string detachSelector(const Context& ctx, Client& client, const std::string& deviceID) {
    auto state = client.State(ctx);
    if (state.ok()) {
        for (int i = 0; i < state->devices_size(); ++i) {
            if (state->devices(i).device_id() == deviceID) {
                return std::to_string(i + 1);
            }
        }
    }
    return deviceID;
}

MaybeError runDevices(const Context& ctx, App& app, bool watch, bool wide) {
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return app.notRunning(client.error());
    }
    ClientCloser closer(*client);
    // The watch goes on from the events before the list was read: a radio that comes or goes while
    // the list is read and printed is still told.
    std::uint64_t seq = 0;
    // State must be read before the list. If it reports event 40 and a radio arrives as event 41
    // before the list is read, the radio is in the list and is also told by the watch; in the
    // reverse order such a radio could be missed by both.
    if (watch) {
        auto state = (*client)->State(ctx);
        if (!state.ok()) {
            // Ending the context is the normal way out of a watch, so it is not an error even this
            // early. Without --watch, a cancelled list call below is still reported.
            if (ctx.done()) {
                return std::nullopt;
            }
            return app.notRunning(state.error());
        }
        seq = state->event_seq();
    }
    auto list = listDevices(ctx, **client);
    if (!list.ok()) {
        if (watch && ctx.done()) {
            return std::nullopt;
        }
        return app.notRunning(list.error());
    }
    // The list is printed in full before the watch starts, so with --json the first output is the
    // list and the events follow it.
    if (app.JSON) {
        if (MaybeError e = app.printJSON(*list)) {
            return e;
        }
    } else {
        makeTerminalSafe(*list);
        if (MaybeError e = printDeviceTable(app, list->devices(), wide)) {
            return e;
        }
        // The checklist is advice for a person, so piped output and JSON do not get it.
        if (list->devices().empty() && app.IsTTY && app.IsTTY()) {
            *app.Stdout << kNoRadioChecklist << "\n";
            if (MaybeError e = flushed(*app.Stdout)) {
                return e;
            }
        }
    }
    if (!watch) {
        return std::nullopt;
    }
    return watchDevices(ctx, app, **client, seq);
}

// Checks the kind and the endpoint before dialling, so a typing mistake gives a usage error even
// when no daemon is running. On success it returns the descriptor as the daemon sent it, after
// printing it.
Result<v1::DeviceDescriptor> runDevicesAttach(const Context& ctx, App& app, const std::string& kind,
                                              const std::string& endpoint) {
    if (kind != "rtltcp") {
        return Error::exit(kExitUsage,
                           Quote(kind) + " is not a kind of radio corv can attach; the kinds are: rtltcp");
    }
    auto where = parseEndpoint(endpoint);
    if (!where.ok()) {
        return where.error();
    }
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return app.notRunning(client.error());
    }
    ClientCloser closer(*client);
    // The ids are noted before AttachDevice because the daemon also answers with a descriptor when
    // the endpoint is already attached; comparing with the earlier list is what tells the two
    // cases apart. JSON output does not word that difference, so it saves the call.
    std::vector<std::string> known;
    if (!app.JSON) {
        auto list = listDevices(ctx, **client);
        if (!list.ok()) {
            return app.notRunning(list.error());
        }
        for (const auto& d : list->devices()) {
            known.push_back(d.device_id());
        }
    }
    v1::DeviceSource source;
    source.mutable_rtl_tcp()->set_host(where->host);
    source.mutable_rtl_tcp()->set_port(where->port);
    auto device = (*client)->AttachDevice(ctx, source);
    if (!device.ok()) {
        return device.error();
    }
    if (app.JSON) {
        if (MaybeError e = app.printJSON(*device)) {
            return *e;
        }
        return device;
    }
    // Only this copy is made terminal-safe. The original keeps its exact id for the comparison
    // with known, whose ids are untouched as well, and for the caller.
    v1::DeviceDescriptor shown = *device;
    makeTerminalSafe(shown);
    *app.Stdout << "device " << shown.device_id() << "\n";
    // The id goes out on stdout before the sentence on stderr, so a script reading stdout gets the
    // id line alone.
    if (MaybeError e = flushed(*app.Stdout)) {
        return *e;
    }
    if (std::find(known.begin(), known.end(), device->device_id()) != known.end()) {
        *app.Stderr << shown.model() << " is already attached as " << shown.device_id() << "\n";
    } else {
        *app.Stderr << "attached " << shown.model() << " as " << shown.device_id()
                    << "; the daemon remembers it. Forget it with: corv devices detach "
                    << detachSelector(ctx, **client, device->device_id()) << "\n";
    }
    if (MaybeError e = flushed(*app.Stderr)) {
        return *e;
    }
    return device;
}

// Builds the command with attach and detach beneath it. All three lambdas keep a reference to app,
// which must outlive the command.
CommandPtr newDevicesCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "devices";
    c->GroupID = "looking";
    c->Short = "List the radios the daemon can see";
    c->Long =
        "devices lists every radio the daemon has found, with the range it tunes, its sample rates (how\n"
        "wide a band it takes in at once) and its gain elements (the amplifier stages corv set gain\n"
        "adjusts). An empty list on a terminal is followed by a checklist of what to try. --watch keeps\n"
        "running and prints a line whenever a radio is plugged in or removed.\n"
        "\n"
        "Row numbers from this list are accepted wherever a device id is (corv tune --device 2), and --wide\n"
        "adds the driver, serial and full device id columns.\n"
        "\n"
        "A radio on another machine joins with corv devices attach and leaves with corv devices detach.\n"
        "\n"
        "--json prints a ListDevicesResponse; with --watch that line comes first and each plug or unplug\n"
        "then adds an Event line carrying the full device.";
    c->Example = "  corv devices\n"
                 "  corv devices --watch\n"
                 "  corv devices --watch --json\n"
                 "  corv devices attach rtltcp raspberrypi.local:1234\n"
                 "  corv devices detach 2";
    c->Args = NoArgs();
    // Run looks these flags up by the same strings, so a name changed here must be changed there
    // too.
    c->AddFlag(boolFlag("watch", "keep running and print a line when a radio is plugged in or removed"));
    c->AddFlag(boolFlag("wide", "add the driver, serial and full device id columns"));
    c->Run = [&app](const Context& ctx, Command& cmd, const std::vector<std::string>&) -> MaybeError {
        return runDevices(ctx, app, cmd.BoolFlag("watch"), cmd.BoolFlag("wide"));
    };

    auto attach = std::make_unique<Command>();
    attach->Use = "attach rtltcp <host:port>";
    attach->Short = "Add a radio another machine is serving";
    attach->Long =
        "attach adds a dongle that another machine serves over the network with rtl_tcp (a small computer\n"
        "with an antenna, for instance) to the daemon's device list, where it behaves like any other radio.\n"
        "The daemon remembers it across restarts, so this is done once; the undo is 'corv devices detach'.\n"
        "\n"
        "The kind is 'rtltcp'. Attaching connects once, so an unreachable host is an error and nothing is\n"
        "remembered (a radio never reached is usually a typo). A drop afterwards is not an error: the\n"
        "daemon reconnects to a radio it knows. Attaching an endpoint already attached prints the radio it\n"
        "has.\n"
        "\n"
        "The device id is on stdout; --json prints the DeviceDescriptor instead.";
    attach->Example = "  corv devices attach rtltcp raspberrypi.local:1234\n"
                      "  corv devices attach rtltcp 10.0.0.5:1234 --json\n"
                      "  corv devices detach 2";
    // Run indexes args[0] and args[1] without checking, and relies on this count.
    attach->Args = ExactArgs(2);
    attach->Run = [&app](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        // The descriptor has already been printed, so only the error, if there is one, is passed
        // on.
        return runDevicesAttach(ctx, app, args[0], args[1]).maybeError();
    };
    // Ownership moves to the parent and attach is null afterwards, so its fields must be set
    // before this.
    c->AddCommand(std::move(attach));

    auto detach = std::make_unique<Command>();
    detach->Use = "detach <device>";
    detach->Short = "Remove an attached radio or playback file";
    detach->Long =
        "detach removes a device a client attached (a radio added with corv devices attach, or a file\n"
        "playback device corv play --persistent left behind) together with its capture and channels. A\n"
        "remote radio is forgotten, so the daemon stops attaching it again at startup. The device is given\n"
        "as its id, an unambiguous id prefix, or its row number in corv devices.\n"
        "\n"
        "A dongle plugged into this machine is found, not attached, so there is nothing to detach: unplug\n"
        "it, or free it with 'corv stop --all'.";
    detach->Example = "  corv devices detach dev_01J...\n"
                      "  corv devices detach 2";
    // Guarantees the args[0] that Run reads.
    detach->Args = ExactArgs(1);
    detach->Run = [&app](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        return runDetach(ctx, app, args[0]);
    };
    c->AddCommand(std::move(detach));
    return c;
}

} // namespace corvane::tools::cli
