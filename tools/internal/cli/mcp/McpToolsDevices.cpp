/*
 * Answers the tools that list radios, report the daemon's state and attach a radio the daemon
 * can't find by itself. The two read tools fetch one reply and return it twice over, as the
 * protobuf message and as readable text. Attaching splits by kind: a file is checked and sent from
 * here, while rtltcp goes through the command line's own attach routine. Errors from direct daemon
 * calls pass through notRunning on their way to a tool error.
 */
#include "internal/cli/mcp/McpTools.hpp"

#include "internal/cli/inspect/DevicesCommand.hpp"
#include "internal/cli/inspect/Orientation.hpp"
#include "internal/cli/inspect/StateCommand.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <filesystem>
#include <system_error>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// Fetches the device list and writes one summary line per radio. Finding no radio is still a
// success: the JSON holds an empty list and the text becomes a checklist.
ToolResult runListDevices(McpServer& server, const Context& ctx) {
    Client& client = server.client();
    // call supplies the context and the reply object; the lambda only has to run the stub on them
    // and hand back its status.
    auto resp =
        client.call<v1::ListDevicesResponse>(ctx, [&](grpc::ClientContext* cc, v1::ListDevicesResponse* out) {
            return client.ControlStub().ListDevices(cc, v1::ListDevicesRequest(), out);
        });
    if (!resp.ok()) {
        return toolError(server.app().notRunning(resp.error()));
    }
    std::string text;
    for (const v1::DeviceDescriptor& d : resp->devices()) {
        text += deviceSummary(ui::plainStyle(), d) + "\n";
    }
    if (resp->devices().empty()) {
        text = "no radio found. Check, in order:\n  1. the SDR is plugged in (try another USB port or "
               "cable)\n  2. rtl_test sees it (or the vendor's own test tool)\n  3. nothing else has it open "
               "(SDR apps, another daemon)\n  4. corv daemon logs, for driver errors\n";
    }
    return protoResult(*resp, text);
}

// Reuses the state verb's printer by pointing it at a ToolApp, so the text comes from the buffer
// while the JSON comes from the same reply. Both therefore describe one moment.
ToolResult runGetState(McpServer& server, const Context& ctx) {
    auto state = server.client().State(ctx);
    if (!state.ok()) {
        return toolError(server.app().notRunning(state.error()));
    }
    auto t = server.toolApp();
    if (MaybeError e = printState(t->app, *state, false, -1)) {
        return toolError(*e);
    }
    // Only standard output is taken here, unlike callText, which would add the error buffer as
    // well.
    return protoResult(*state, t->out.str());
}

// Checks the recording's path in this process, then asks the daemon to open it as a radio. The
// path is made absolute because a relative one has meaning only in this process's working
// directory: "iq/a.cf32" from /work is sent as /work/iq/a.cf32.
ToolResult attachFile(McpServer& server, const Context& ctx, const std::string& given, bool loop) {
    const std::string trimmed(TrimSpace(given));
    if (trimmed.empty()) {
        return toolFailure("path is required with kind file: the recording to play as a radio");
    }
    // Passing ec selects the filesystem overloads that report errors through it instead of
    // throwing, so failures can be returned as tool results.
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(trimmed, ec);
    if (ec) {
        return toolFailure(ec.message());
    }
    if (!std::filesystem::exists(abs, ec)) {
        // exists returns false both for a missing file and for one whose status can't be read. A
        // set ec marks the second case, such as a directory without search permission, and its
        // message is more use than "missing".
        if (ec) {
            return toolFailure(ec.message());
        }
        return toolError(fileMissing(abs.string(), "check the path; a file device plays a .cf32 or .cu8 IQ "
                                                   "recording with its .json sidecar beside it"));
    }
    v1::DeviceSource source;
    source.mutable_file()->set_path(abs.string());
    source.mutable_file()->set_loop(loop);
    auto device = server.client().AttachDevice(ctx, source);
    if (!device.ok()) {
        return toolError(server.app().notRunning(device.error()));
    }
    // The device id is given twice, the second time inside the detach command, so the client can
    // pass that on as it stands.
    const std::string text = "attached " + deviceSummary(ui::plainStyle(), *device) + "\nas device " +
                             device->device_id() +
                             "; it lasts until the daemon restarts, and 'corv devices detach " +
                             device->device_id() + "' removes it sooner.\n";
    return protoResult(*device, text);
}

// Sends the call to the attach path for its kind and turns down arguments that belong to the other
// kind, so a mixed-up call fails instead of having part of it ignored.
ToolResult runAttachDevice(McpServer& server, const Context& ctx, const Json& args) {
    // Lower-casing lets "File" or "RTLTCP" match. The closing error reads the argument again to
    // quote it as the client spelled it.
    const std::string kind = LowerASCII(textArg(args, "kind"));
    const std::string endpoint = textArg(args, "endpoint");
    const std::string path = textArg(args, "path");
    const bool loop = flagArg(args, "loop");
    if (kind == "file") {
        if (!endpoint.empty()) {
            return toolFailure("endpoint goes with kind rtltcp; file takes path");
        }
        return attachFile(server, ctx, path, loop);
    }
    if (kind == "rtltcp") {
        // Tests whether loop was sent, not whether it is true: flagArg returns a plain bool, so an
        // explicit false would look the same as one left out. {"kind": "rtltcp", "loop": false} is
        // refused as well.
        if (!path.empty() || args.contains("loop")) {
            return toolFailure("path and loop go with kind file; rtltcp takes endpoint host:port");
        }
        // The shared routine prints to this ToolApp, and callText below returns what it wrote from
        // both buffers.
        auto t = server.toolApp();
        auto device = runDevicesAttach(ctx, t->app, "rtltcp", endpoint);
        if (!device.ok()) {
            return toolError(device.error());
        }
        return protoResult(*device, callText(*t));
    }
    return toolFailure(Quote(textArg(args, "kind")) +
                       " is not a kind of radio this server can attach; the kinds are rtltcp (endpoint "
                       "host:port) and file (path)");
}

} // namespace

// Both read tools take no arguments, so their field lists are empty and small lambdas drop the
// JSON parameter to fit ToolRun.
void registerDeviceTools(McpServer& server) {
    addTool(server, "list_devices", mcp::Hints::Read,
            "List the radios the daemon can see, with their state, tuning ranges and gain elements "
            "(Control.ListDevices; corv devices). get_state carries the same list under devices, so after "
            "get_state this call adds nothing. Returns a ListDevicesResponse.",
            {}, [](McpServer& srv, const Context& ctx, const Json&) { return runListDevices(srv, ctx); });

    addTool(server, "get_state", mcp::Hints::Read,
            "Everything the daemon holds right now: devices (the whole list_devices list), captures (a radio "
            "tuned to a band), channels (a station picked out of a capture), sinks and jobs "
            "(Control.GetState; corv state). Read this once to orient before tuning or scanning; it is the "
            "one call that needs to come first. Returns a GetStateResponse.",
            {}, [](McpServer& srv, const Context& ctx, const Json&) { return runGetState(srv, ctx); });

    // Registered with the Outside hint, unlike the Read tools above. Which of endpoint, path and
    // loop fits depends on kind, and a field list can't express that here, so runAttachDevice and
    // attachFile enforce it.
    addTool(
        server, "attach_device", mcp::Hints::Outside,
        "Add a radio the daemon cannot find by itself (Control.AttachDevice; corv devices attach). kind "
        "rtltcp is a dongle another machine serves with rtl_tcp, named by endpoint host:port; the daemon "
        "remembers it across restarts. kind file is an IQ recording (.cf32 or .cu8 with its .json sidecar) "
        "played as a radio, named by path, as corv play attaches one; it lasts until the daemon restarts. "
        "Once attached, list_devices lists it and tune, scan and record use it. 'corv devices detach' "
        "removes it. Returns the DeviceDescriptor.",
        {
            {"kind", FieldKind::Text,
             "rtltcp (a dongle another machine serves with rtl_tcp) or file (an IQ recording played as a "
             "radio)",
             false},
            {"endpoint", FieldKind::Text,
             "with rtltcp: host:port, e.g. raspberrypi.local:1234 (rtl_tcp listens on 1234 unless told "
             "otherwise)"},
            {"path", FieldKind::Text,
             "with file: the recording, with its .json sidecar beside it; a relative path is read from the "
             "directory corv mcp was started in"},
            {"loop", FieldKind::Flag,
             "with file: start over when the file ends (default: false, the radio goes quiet at the end)"},
        },
        runAttachDevice);
}

} // namespace corvane::tools::cli
