/*
 * Serves one peer's JSON-RPC session. A line enters through receive, handle checks the message's
 * outer form, and request picks the method; lists, ping and initialize are answered on the
 * caller's thread, while tools/call and resources/read go through startCall to the pool and answer
 * later through the same Reply. A request is served either inside a session opened by initialize
 * or statelessly, with version and capabilities in its own _meta. mu_ guards the session state and
 * the calls in flight; sendMu_ guards sending and closed_.
 */
#include "internal/mcp/Connection.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <vector>

namespace corvane::tools::mcp {

namespace {

constexpr const char* kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
constexpr const char* kServerInfoKey = "io.modelcontextprotocol/serverInfo";
constexpr const char* kBatchVersion = "2025-03-26";

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        out += (out.empty() ? "" : ", ") + w;
    }
    return out;
}

bool isLegacy(const std::string& v) {
    const auto& l = legacyVersions();
    return std::find(l.begin(), l.end(), v) != l.end();
}

bool isSupported(const std::string& v) {
    const auto& s = supportedVersions();
    return std::find(s.begin(), s.end(), v) != s.end();
}

// The pointer reaches into params, so it is good only while params lives. A _meta that is missing
// or not an object gives null, which callers treat as no metadata.
const Json* metaOf(const Json& params) {
    if (!params.is_object()) {
        return nullptr;
    }
    auto it = params.find("_meta");
    return it != params.end() && it->is_object() ? &*it : nullptr;
}

Json serverInfo(const Implementation& info) {
    return {{"name", info.name}, {"title", info.title}, {"version", info.version}};
}

// What a modern answer adds to its result: the result type, and for lists and reads how long a
// client may keep it.
void stamp(Json& result, const std::string& method) {
    result["resultType"] = "complete";
    if (method == "tools/list" || method == "resources/list" || method == "resources/templates/list") {
        result["ttlMs"] = Connection::kListTTLMs;
        result["cacheScope"] = "private";
    } else if (method == "resources/read") {
        // Zero means the text is stale at once, unlike a list, which may be kept for kListTTLMs.
        result["ttlMs"] = 0;
        result["cacheScope"] = "private";
    }
}

// Sends notifications/progress about once a second while a long call runs.
class ProgressTicker {
public:
    // Throws what the start threw when no thread can start.
    ProgressTicker(Json token, double bound, std::function<void(const Json&)> emit,
                   const common::JThreadStart& start)
        : thread_(common::startJThread(
              start, [token = std::move(token), bound, emit = std::move(emit)](std::stop_token stop) {
                  const auto start = std::chrono::steady_clock::now();
                  std::mutex mu;
                  // The _any variant is used because its wait_for accepts a stop token. Nothing
                  // notifies it: a wait ends by timeout or by a stop, so destroying the ticker
                  // need not sit out the second.
                  std::condition_variable_any cv;
                  for (;;) {
                      {
                          std::unique_lock lock(mu);
                          if (cv.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; })) {
                              return;
                          }
                      }
                      // The predicate is constantly false, so wait_for returns false after a stop
                      // as well as after a full second; this check tells the two apart.
                      if (stop.stop_requested()) {
                          return;
                      }
                      // Measured from the start rather than counted in ticks, so a slow emit does
                      // not make the figure drift. Waits last at least a second, so the floored
                      // value grows every time: 1.02 and 2.7 are sent as 1 and 2.
                      const double elapsed =
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                      Json params = {{"progressToken", token}, {"progress", std::floor(elapsed)}};
                      // A bound of 0 means no limit is known, and the client gets progress without
                      // a total.
                      if (bound > 0) {
                          params["total"] = bound;
                      }
                      emit(notificationMessage("notifications/progress", std::move(params)));
                  }
              })) {}

private:
    // The jthread's destructor requests a stop and joins, so once the ticker is gone it emits
    // nothing more.
    std::jthread thread_;
};

} // namespace

// Shared by inFlight_ and the worker's closure, so it outlives its removal from the map. cancelled
// is read and written under mu_.
struct Connection::Call {
    CancelFunc cancel;
    bool cancelled = false;
};

// pool_ is built from threadStart_ because start has been moved from by then; this relies on
// threadStart_ being declared before pool_. Calls derive their contexts from root_, so cancelling
// either ctx or root_ reaches them.
Connection::Connection(const Server& server, std::function<void(const Json&)> send, const Context& ctx,
                       size_t workers, common::JThreadStart start)
    : server_(server), send_(std::move(send)), threadStart_(std::move(start)), pool_(workers, threadStart_) {
    auto [c, cancel] = WithCancel(ctx);
    root_ = c;
    cancelRoot_ = cancel;
}

Connection::~Connection() {
    close();
}

std::string Connection::version() const {
    std::lock_guard lock(mu_);
    return version_;
}

// sendMu_ is held while send_ runs, which keeps messages whole and in turn. It is a plain mutex,
// so send_ must not lead back into emit on the same thread.
void Connection::emit(const Json& msg) {
    std::lock_guard lock(sendMu_);
    if (!closed_) {
        send_(msg);
    }
}

// The order matters. Calls are marked before their contexts are cancelled, so one that wakes up
// and finishes finds its mark and gives no answer. mu_ is released before the pool stops because
// finishing calls need it to leave inFlight_. closed_ comes last and silences whatever is still
// emitted.
void Connection::close() {
    {
        std::lock_guard lock(mu_);
        for (auto& [id, call] : inFlight_) {
            call->cancelled = true;
        }
    }
    cancelRoot_();
    pool_.stop();
    std::lock_guard lock(sendMu_);
    closed_ = true;
}

// The dropped line was never parsed, so its id is unknown and the answer carries null. The shift
// turns bytes into MiB: 4194304 becomes 4.
void Connection::oversized() {
    emit(errorMessage(nullptr, kInvalidRequest,
                      "Invalid Request: the message is longer than " +
                          std::to_string(kMaxMessageBytes >> 20) + " MiB"));
}

void Connection::receive(std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
        return;
    }
    // With exceptions turned off, bad input comes back as a discarded value instead of a throw.
    Json msg = Json::parse(line, nullptr, false);
    if (msg.is_discarded()) {
        emit(errorMessage(nullptr, kParseError, "Parse error: the line is not JSON"));
        return;
    }
    if (!msg.is_array()) {
        handle(msg, [this](std::optional<Json> answer) {
            if (answer) {
                emit(*answer);
            }
        });
        return;
    }
    // version() is empty before initialize, so a batch cannot open a session either.
    if (version() != kBatchVersion) {
        emit(errorMessage(nullptr, kInvalidRequest,
                          std::string("Invalid Request: a batch is served only in a ") + kBatchVersion +
                              " session"));
        return;
    }
    // Without this check an empty batch would get no answer at all, since no member would count
    // left down to 0.
    if (msg.empty()) {
        emit(errorMessage(nullptr, kInvalidRequest, "Invalid Request: the batch is empty"));
        return;
    }
    // The batch's answers go out together once every member has answered.
    struct Batch {
        std::mutex mu;
        std::vector<std::optional<Json>> answers;
        size_t left = 0;
    };
    // Shared because members may answer on worker threads after receive has returned.
    auto batch = std::make_shared<Batch>();
    batch->answers.resize(msg.size());
    // Set in full before the first handle, which may answer at once; counting up along the way
    // would let the first quick answer look like the last.
    batch->left = msg.size();
    for (size_t i = 0; i < msg.size(); ++i) {
        handle(msg[i], [this, batch, i](std::optional<Json> answer) {
            Json out = Json::array();
            {
                std::lock_guard lock(batch->mu);
                // Each member has its own slot, so answers keep the order of the requests
                // whichever finishes first.
                batch->answers[i] = std::move(answer);
                // Notifications and cancelled calls count too, with an empty answer. For a
                // request, a notification and a tool call, left goes 3, 2, 1, 0, and whoever
                // reaches 0 sends an array of two.
                if (--batch->left != 0) {
                    return;
                }
                for (auto& a : batch->answers) {
                    if (a) {
                        out.push_back(std::move(*a));
                    }
                }
            }
            // A batch of notifications alone yields no answers, and then nothing is sent, not even
            // an empty array.
            if (!out.empty()) {
                emit(out);
            }
        });
    }
}

// Rejections and quick answers go through reply before this returns; a started call keeps a copy
// of reply and uses it from its worker.
void Connection::handle(const Json& msg, const Reply& reply) {
    if (!msg.is_object()) {
        reply(errorMessage(nullptr, kInvalidRequest, "Invalid Request: a message is a JSON object"));
        return;
    }
    auto idIt = msg.find("id");
    const bool hasID = idIt != msg.end();
    const Json id = hasID ? *idIt : Json();
    // A missing id marks a notification, but a present one of another type, such as null or 1.5,
    // is refused. The refusal carries null rather than echoing the bad id.
    if (hasID && !id.is_string() && !id.is_number_integer() && !id.is_number_unsigned()) {
        reply(errorMessage(nullptr, kInvalidRequest, "Invalid Request: an id is a string or an integer"));
        return;
    }
    auto methodIt = msg.find("method");
    if (methodIt == msg.end()) {
        // An answer to a request this server never sends.
        reply(hasID && (msg.contains("result") || msg.contains("error"))
                  ? std::nullopt
                  : std::optional<Json>(errorMessage(id, kInvalidRequest, "Invalid Request: no method")));
        return;
    }
    if (!methodIt->is_string()) {
        reply(errorMessage(id, kInvalidRequest, "Invalid Request: the method is not a string"));
        return;
    }
    const std::string method = methodIt->get<std::string>();
    // Missing params become an empty object, so the lookups further on need no special case.
    const Json params = msg.contains("params") ? msg["params"] : Json::object();
    if (!hasID) {
        notification(method, params);
        // The peer gets nothing, but a batch still has to count this member as done.
        reply(std::nullopt);
        return;
    }
    if (!params.is_object()) {
        reply(errorMessage(id, kInvalidParams, "Invalid params: params is not an object"));
        return;
    }
    bool modern = false;
    if (const Json* meta = metaOf(params); meta != nullptr && method != "initialize") {
        const bool hasVersion = meta->contains(kVersionKey);
        const bool hasCaps = meta->contains(kCapabilitiesKey);
        // Either key marks the request as stateless, and then both are required. A _meta holding
        // only a progressToken leaves it an ordinary session request, and initialize is exempt
        // whatever its _meta holds.
        if (hasVersion || hasCaps) {
            if (!hasVersion || !hasCaps || !(*meta)[kVersionKey].is_string()) {
                reply(errorMessage(id, kInvalidParams,
                                   std::string("Invalid params: a stateless request carries both _meta ") +
                                       kVersionKey + " and " + kCapabilitiesKey));
                return;
            }
            const std::string requested = (*meta)[kVersionKey].get<std::string>();
            if (!isSupported(requested)) {
                const Json data = {{"supported", supportedVersions()}, {"requested", requested}};
                reply(errorMessage(id, kUnsupportedVersion, "Unsupported protocol version: " + requested,
                                   &data));
                return;
            }
            modern = true;
        }
    }
    // An empty optional means that a started call now owns the reply, so replying here as well
    // would answer twice.
    if (std::optional<Json> answer = request(id, method, params, modern, reply)) {
        reply(std::move(answer));
    }
}

void Connection::notification(const std::string& method, const Json& params) {
    if (method != "notifications/cancelled" || !params.is_object() || !params.contains("requestId")) {
        return; // notifications/initialized and the rest need nothing
    }
    std::lock_guard lock(mu_);
    // Keys are JSON text, which keeps the number 7 and the string "7" apart. A call that has
    // already finished is no longer in the map, and cancelling it does nothing.
    auto it = inFlight_.find(params["requestId"].dump());
    if (it != inFlight_.end()) {
        // Marked under mu_, the lock the worker takes before it decides whether to answer, so a
        // call cancelled here stays silent even if its work completes.
        it->second->cancelled = true;
        it->second->cancel();
    }
}

std::optional<Json> Connection::request(const Json& id, const std::string& method, const Json& params,
                                        bool modern, const Reply& reply) {
    if (method == "initialize") {
        return initialize(id, params);
    }
    bool initialized = false;
    {
        std::lock_guard lock(mu_);
        initialized = initialized_;
    }
    if (method == "server/discover") {
        return resultMessage(id, discover());
    }
    // Before initialize, a request without the stateless _meta gets only ping, server/discover and
    // initialize itself. Discovery is answered above this gate so that a client can learn the
    // versions first.
    if (!modern && !initialized && method != "ping") {
        return errorMessage(id, kInvalidRequest,
                            "Invalid Request: send initialize first (versions " + joined(legacyVersions()) +
                                "), or give every request _meta for " + kModernVersion);
    }
    Json result;
    // Only session requests may ping; a stateless ping falls through to "Method not found".
    if (method == "ping" && !modern) {
        result = Json::object();
    } else if (method == "tools/list") {
        result = server_.toolList();
    } else if (method == "resources/list") {
        // No fixed resources are listed; readable ones are announced through the templates.
        result = {{"resources", Json::array()}};
    } else if (method == "resources/templates/list") {
        result = server_.templateList();
    } else if (method == "tools/call") {
        return toolCall(id, params, modern, reply);
    } else if (method == "resources/read") {
        return resourceRead(id, params, modern, reply);
    } else {
        return errorMessage(id, kMethodNotFound, "Method not found: " + method);
    }
    // Only immediate results pass here. Calls run by a worker are stamped in startCall once their
    // answer exists.
    if (modern) {
        stamp(result, method);
    }
    return resultMessage(id, std::move(result));
}

std::optional<Json> Connection::initialize(const Json& id, const Json& params) {
    auto v = params.find("protocolVersion");
    if (v == params.end() || !v->is_string()) {
        return errorMessage(id, kInvalidParams, "Invalid params: initialize needs protocolVersion");
    }
    const std::string asked = v->get<std::string>();
    // A version outside the legacy list is not an error: the first legacy version is offered
    // instead, and the client sees the choice in the result.
    const std::string chosen = isLegacy(asked) ? asked : legacyVersions().front();
    {
        std::lock_guard lock(mu_);
        // Testing and setting under one lock lets only one initialize succeed. A request refused
        // above for its params leaves the session unopened, so the client may try again.
        if (initialized_) {
            return errorMessage(id, kInvalidRequest, "Invalid Request: the session is already initialized");
        }
        initialized_ = true;
        version_ = chosen;
    }
    Json result = {{"protocolVersion", chosen},
                   {"capabilities", Server::capabilities()},
                   {"serverInfo", serverInfo(server_.info())}};
    if (!server_.instructions().empty()) {
        result["instructions"] = server_.instructions();
    }
    return resultMessage(id, std::move(result));
}

// Returned by request before the common stamping step, so the cache fields are filled in here, for
// session and stateless requests alike.
Json Connection::discover() const {
    Json result = {{"supportedVersions", supportedVersions()}, {"capabilities", Server::capabilities()}};
    if (!server_.instructions().empty()) {
        result["instructions"] = server_.instructions();
    }
    result["_meta"] = {{kServerInfoKey, serverInfo(server_.info())}};
    result["resultType"] = "complete";
    result["ttlMs"] = kListTTLMs;
    result["cacheScope"] = "private";
    return result;
}

void Connection::startCall(const Json& id, const Json& params, const std::string& method, double bound,
                           bool modern, const Reply& reply, std::function<Json(const Context&)> work) {
    auto call = std::make_shared<Call>();
    // A child of root_: it can be cancelled alone by a notification or with all the others by
    // close.
    auto [ctx, cancel] = WithCancel(root_);
    call->cancel = cancel;
    const std::string key = id.dump();
    {
        std::lock_guard lock(mu_);
        // Registered before posting. Otherwise a fast worker could erase the key before it was
        // inserted, leaving an entry that nobody removes.
        inFlight_[key] = call;
    }
    Json token;
    if (const Json* meta = metaOf(params); meta != nullptr && meta->contains("progressToken")) {
        token = (*meta)["progressToken"];
    }
    auto run = [this, id, key, call, ctx = ctx, reply, modern, token, method, bound, work = std::move(work)] {
        std::optional<ProgressTicker> ticker;
        // A null token means the client asked for no progress, and no extra thread is started.
        if (!token.is_null()) {
            if (const auto noThread = common::threadStartFailure([&] {
                    ticker.emplace(
                        token, bound, [this](const Json& m) { emit(m); }, threadStart_);
                })) {
                // The call never ran: it leaves the calls in flight and is answered with why.
                {
                    std::lock_guard lock(mu_);
                    inFlight_.erase(key);
                }
                reply(errorMessage(id, kInternalError,
                                   "the thread that reports the call's progress could not start: " +
                                       *noThread));
                return;
            }
        }
        Json answer = work(ctx);
        // Joins the ticker thread before the answer goes out, so no progress message can follow
        // it.
        ticker.reset();
        bool cancelled = false;
        {
            std::lock_guard lock(mu_);
            // Reading the mark and leaving the map happen under one lock: a cancellation either
            // comes earlier and suppresses the answer, or comes later and finds no entry.
            cancelled = call->cancelled;
            inFlight_.erase(key);
        }
        if (cancelled) {
            reply(std::nullopt);
            return;
        }
        // Errors are not stamped. The test also matters because operator[] would add a missing
        // "result" member.
        if (answer.contains("result") && modern) {
            stamp(answer["result"], method);
        }
        reply(std::move(answer));
    };
    // A refused job never reaches its own erase, so the entry is removed here.
    if (!pool_.post(std::move(run))) {
        std::lock_guard lock(mu_);
        inFlight_.erase(key);
    }
}

std::optional<Json> Connection::toolCall(const Json& id, const Json& params, bool modern,
                                         const Reply& reply) {
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
        return errorMessage(id, kInvalidParams, "Invalid params: tools/call needs a tool name");
    }
    const Tool* tool = server_.findTool(name->get<std::string>());
    if (tool == nullptr) {
        return errorMessage(id, kInvalidParams, "Unknown tool: " + name->get<std::string>());
    }
    // Absent arguments stay null for checkArguments and bound, while the handler is given an empty
    // object instead.
    const Json args = params.contains("arguments") ? params["arguments"] : Json();
    // Arguments that fail the check come back as a failed tool result, not as a protocol error
    // like an unknown tool name.
    if (auto why = checkArguments(tool->fields, args)) {
        Json result = ToolResult::failure("validating \"arguments\": " + *why).toJSON();
        if (modern) {
            stamp(result, "tools/call");
        }
        return resultMessage(id, std::move(result));
    }
    const double bound = tool->bound ? tool->bound(args) : 0.0;
    // id and args are copied because the caller's params may be gone when a worker runs this. tool
    // is a bare pointer into the server, which must outlive the call.
    startCall(id, params, "tools/call", bound, modern, reply, [tool, id, args](const Context& ctx) -> Json {
        try {
            return resultMessage(id, tool->handler(ctx, args.is_null() ? Json::object() : args).toJSON());
        } catch (const std::exception& e) {
            // A standard exception from the handler becomes a failed result, so the client still
            // gets an answer and the worker carries on.
            return resultMessage(id,
                                 ToolResult::failure(std::string("internal error: ") + e.what()).toJSON());
        }
    });
    return std::nullopt;
}

std::optional<Json> Connection::resourceRead(const Json& id, const Json& params, bool modern,
                                             const Reply& reply) {
    auto uri = params.find("uri");
    if (uri == params.end() || !uri->is_string()) {
        return errorMessage(id, kInvalidParams, "Invalid params: resources/read needs a uri");
    }
    const std::string text = uri->get<std::string>();
    std::string value;
    const ResourceTemplate* resource = server_.findResource(text, value);
    const Json data = {{"uri", text}};
    // A uri that matches a template but leaves its value empty is treated as not found.
    if (resource == nullptr || value.empty()) {
        return errorMessage(id, kInvalidParams, "Resource not found", &data);
    }
    startCall(
        id, params, "resources/read", 0.0, modern, reply,
        [resource, id, text, data](const Context& ctx) -> Json {
            ResourceText found = resource->read(ctx, text);
            // A reported failure is tested first and becomes an internal error; no failure and no
            // text means not found. Text that is present but empty is still a valid answer.
            if (!found.failure.empty()) {
                return errorMessage(id, kInternalError, found.failure, &data);
            }
            if (!found.text) {
                return errorMessage(id, kInvalidParams, "Resource not found", &data);
            }
            Json contents = Json::array();
            contents.push_back({{"uri", text}, {"mimeType", resource->mimeType}, {"text", *found.text}});
            return resultMessage(id, {{"contents", std::move(contents)}});
        });
    return std::nullopt;
}

} // namespace corvane::tools::mcp
