/*
 * Keeps one daemon connection alive for the life of an MCP tool server and gives tool calls
 * private output buffers. McpServer::create dials, reads the state once, registers the tools and
 * starts a thread that holds an event stream open until close. Tools report the captures they use
 * through touched, and ownGrace compares those times with the write times in the daemon's state.
 * Both go through the map guarded by recentMu_, because calls may overlap.
 */
#include "internal/cli/mcp/McpServer.hpp"

#include "internal/cli/mcp/McpTools.hpp"
#include "internal/cli/shell/Version.hpp"
#include "pkg/corvane/Client.hpp"

#include <condition_variable>
#include <ostream>

namespace corvane::tools::cli {

namespace {

constexpr auto kPresenceRetry = std::chrono::seconds(1);
constexpr auto kGraceMatch = std::chrono::seconds(3);

} // namespace

// Looks for a capture on the radio that nobody is using now and whose last interactive write lies
// close to a touch by this server. An empty deviceID considers captures on every radio. A write at
// 12:00:03.5 and a touch at 12:00:05 are 1.5 s apart and match; a gap of exactly 3 s does not.
bool graceIsOwn(const v1::GetStateResponse& state, const std::string& deviceID,
                const std::map<std::string, std::chrono::system_clock::time_point>& recent) {
    for (const v1::Capture& capture : state.captures()) {
        if (!deviceID.empty() && capture.device_id() != deviceID) {
            continue;
        }
        const int64_t lastWrite = capture.activity().last_interactive_write_ns();
        if (lastWrite == 0 || capture.activity().live_audio_sinks() > 0) {
            continue;
        }
        bool listened = false;
        for (const v1::Channel& ch : state.channels()) {
            if (ch.capture_id() == capture.capture_id() && ch.state() == v1::CHANNEL_ACTIVE) {
                listened = true;
                break;
            }
        }
        // An active channel means the capture is in use, so it is not merely being held after a
        // tune.
        if (listened) {
            continue;
        }
        auto it = recent.find(capture.capture_id());
        if (it == recent.end()) {
            continue;
        }
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(lastWrite)));
        // The write time comes from the daemon and the touch from this process, so either may be
        // the earlier one.
        const auto apart = it->second > written ? it->second - written : written - it->second;
        if (apart < kGraceMatch) {
            return true;
        }
    }
    return false;
}

McpServer::McpServer(App& app, std::shared_ptr<Client> client)
    : app_(&app), client_(std::move(client)),
      server_(std::make_unique<mcp::Server>(mcp::Implementation{"corvane", "Corvane SDR", Version()},
                                            mcpInstructions())) {}

Result<std::unique_ptr<McpServer>> McpServer::create(const Context& ctx, App& app) {
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return app.notRunning(client.error());
    }
    auto state = (*client)->State(ctx);
    if (!state.ok()) {
        (void)(*client)->Close();
        return app.notRunning(state.error());
    }
    std::unique_ptr<McpServer> s(new McpServer(app, *client));
    registerTools(*s);
    // The thread works through a raw pointer to the server, so it starts only after construction
    // and tool registration have finished, and close has to join it before the members go away.
    if (const auto noThread = common::threadStartFailure([&] {
            s->presence_ = common::startJThread(
                {}, [raw = s.get(), ctx](std::stop_token stop) { raw->keepPresence(stop, ctx); });
        })) {
        // Dropping the server closes its connection.
        return Error::text("the thread that keeps the MCP server's presence could not start: " + *noThread);
    }
    return s;
}

McpServer::~McpServer() {
    close();
}

const std::string& McpServer::clientID() const {
    return client_->ClientID();
}

// Closing the client first ends the event stream, so a presence thread blocked in pop can return
// and the join can finish. Later calls return at once through closed_, which lets the destructor
// call this after an explicit close.
void McpServer::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    (void)client_->Close();
    presence_.request_stop();
    if (presence_.joinable()) {
        presence_.join();
    }
}

void McpServer::keepPresence(std::stop_token stop, Context ctx) {
    // Tool calls use short-lived connections; this stream keeps the process's client present so
    // the channels they made stay up.
    std::stop_callback onStop(stop, [this] { (void)client_->Close(); });
    while (!stop.stop_requested() && !ctx.done()) {
        MaybeError final;
        auto stream = client_->Events(ctx);
        if (!stream.ok()) {
            final = stream.error();
        } else {
            v1::Event ev;
            for (;;) {
                const Take t = (*stream)->queue().pop(ev, ctx);
                // Events are discarded: the open stream is what matters, not its contents.
                if (t == Take::Value) {
                    continue;
                }
                if (t == Take::Closed) {
                    // The queue's final result has two optional layers; an unset outer one is
                    // flattened to "no error" and is reported as "end" below.
                    final = (*stream)->queue().final().value_or(std::nullopt);
                }
                break;
            }
        }
        if (stop.stop_requested() || ctx.done() ||
            (final && (isCancellation(*final) || Code(*final) == "CANCELED"))) {
            return;
        }
        *app_->Stderr << "the daemon closed the event stream ("
                      << (final ? final->message() : std::string("end"))
                      << "); reconnecting so channels made here stay up\n";
        app_->Stderr->flush();
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        // A stop request wakes this wait early. Nothing notifies the local condition variable, so
        // a cancelled ctx is noticed only when the second is up.
        cv.wait_for(lock, stop, kPresenceRetry, [&] { return ctx.done(); });
    }
}

// The App inside points at the two buffers beside it, so the ToolApp has to stay at its heap
// address for the whole call.
std::unique_ptr<ToolApp> McpServer::toolApp() const {
    auto t = std::make_unique<ToolApp>();
    App& a = t->app;
    a.Stdout = &t->out;
    a.Stderr = &t->err;
    a.Stdin = nullptr;
    a.StdoutFd = a.StderrFd = a.StdinFd = -1;
    a.Socket = app_->Socket;
    a.Executable = app_->Executable;
    a.LookupEnv = app_->LookupEnv;
    a.clientKind = app_->clientKind;
    a.clientLabel = app_->clientLabel;
    a.logFile = app_->logFile;
    a.IsTTY = a.IsErrTTY = a.IsInTTY = [] { return false; };
    a.TermWidth = a.TermHeight = a.ErrTermWidth = [] { return 0; };
    a.Style = ui::plainStyle();
    a.ErrStyle = ui::plainStyle();
    a.color = "never";
    a.styled = true;
    a.JSON = false;
    return t;
}

void McpServer::touched(const std::string& captureID) {
    if (captureID.empty()) {
        return;
    }
    std::lock_guard lock(recentMu_);
    recent_[captureID] = std::chrono::system_clock::now();
}

bool McpServer::ownGrace(const v1::GetStateResponse& state, const std::string& deviceID) const {
    // Held through the whole comparison, since graceIsOwn reads recent_ by reference while another
    // call may be in touched.
    std::lock_guard lock(recentMu_);
    return graceIsOwn(state, deviceID, recent_);
}

} // namespace corvane::tools::cli
