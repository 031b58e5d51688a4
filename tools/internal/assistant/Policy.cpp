/*
 * Decides whether a tool call must wait for the user, and remembers what earlier calls and answers
 * mean for later ones. check collects a row for each risk a call carries and sets aside those
 * already granted; if some remain, the Decision asks about them and lists the scopes on offer.
 * resolve turns a conversation-wide approval into grants that later checks find. ran has to be
 * told the result of finished calls, because the jobs, refusals, bookmark changes and received
 * text it notes feed check.
 */
#include "internal/assistant/Policy.hpp"

#include "internal/assistant/Json.hpp"
#include "pkg/corvane/base/Format.hpp"

namespace corvane::tools::assistant {

namespace v1 = corvane::v1;

namespace {

// One risk found in a call: name is the key its grant is stored under, text is the wording shown
// to the user.
struct Applied {
    std::string name;
    std::string text;
    bool onceOnly = false;
};

// These names must match the ones check passes to add, letter for letter; otherwise the row could
// be granted for the whole conversation.
const std::set<std::string>& onceOnlyRows() {
    static const std::set<std::string> rows = {"delete a recording", "cancel another client's job"};
    return rows;
}

std::string joined(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) {
            out += sep;
        }
        out += p;
    }
    return out;
}

bool isOneOf(const std::string& tool, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (tool == n) {
            return true;
        }
    }
    return false;
}

} // namespace

bool boolArg(const nlohmann::json& args, const std::string& name) {
    if (!args.is_object()) {
        return false;
    }
    const auto it = args.find(name);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

std::string textArg(const nlohmann::json& args, const std::string& name) {
    if (!args.is_object()) {
        return {};
    }
    const auto it = args.find(name);
    if (it == args.end()) {
        return {};
    }
    return it->is_string() ? it->get<std::string>() : dumpJSON(*it);
}

// Cuts the advice on retrying off the last refusal and keeps the fact: "job 7 holds the radio.
// Call again with take_over." becomes "job 7 holds the radio". A marker at position 0 is left
// alone, since cutting there would leave nothing.
std::string Policy::whoIsListening() const {
    std::string r(TrimSpace(lastRefusal_));
    if (r.empty()) {
        return "the assistant did not try without take_over first, so who is listening is not known";
    }
    for (const char* cut : {"Call again", "take_over"}) {
        const size_t at = r.find(cut);
        if (at != std::string::npos && at > 0) {
            r.resize(at);
        }
    }
    r = std::string(TrimSpace(r));
    while (!r.empty() && r.back() == '.') {
        r.pop_back();
    }
    return r;
}

Result<std::string> Policy::decoder(const std::string& name) const {
    if (!resolveDecoder || name.empty()) {
        return name;
    }
    return resolveDecoder(name);
}

Decision Policy::check(const std::string& tool, const nlohmann::json& args, bool isWrite) {
    std::vector<Applied> applied;
    const auto add = [&](const char* name, std::string text) {
        applied.push_back({name, std::move(text), onceOnlyRows().count(name) > 0});
    };
    if (boolArg(args, "take_over")) {
        add("take over a radio", "another channel or client is using the radio: " + whoIsListening() + "; " +
                                     tool + " with take_over takes it from them");
    }
    if (isOneOf(tool, {"watch", "record", "start_decode_job"}) && boolArg(args, "keep")) {
        const std::string d = textArg(args, "decoder");
        add("start a kept job", "start a kept " + (d.empty() ? tool : d) +
                                    " job that runs on after this conversation ends, until it is cancelled");
    }
    {
        const std::string notify(TrimSpace(textArg(args, "notify")));
        // Trimming and lowering come first, so " WebHook:x" is caught too. The prefix is 8
        // characters long, and the target after it keeps its own case.
        if (notify.size() >= 8 && LowerASCII(notify.substr(0, 8)) == "webhook:") {
            add("add a webhook notifier", "add a webhook notifier: every matching record is sent to " +
                                              std::string(TrimSpace(notify.substr(8))));
        }
    }
    if (tool == "delete_recording") {
        add("delete a recording",
            "delete the recording " + textArg(args, "recording") + " and its files; this cannot be undone");
    }
    if (tool == "remove_bookmark") {
        add("remove a bookmark",
            "remove the bookmark " + Quote(textArg(args, "bookmark")) + " from your bookmarks");
    }
    // ownJobs_ holds the ids that ran took from successful results, so an id not among them counts
    // as someone else's job.
    if (tool == "cancel_job" && ownJobs_.count(textArg(args, "job")) == 0) {
        add("cancel another client's job",
            "cancel " + textArg(args, "job") + ", a job the assistant did not start");
    }
    if (tool == "import_chirp" && !boolArg(args, "dry_run")) {
        add("import a CHIRP file", "import every channel in " + textArg(args, "path") +
                                       " into your bookmarks (dry_run would list them first)");
    }
    // Two bookmark changes in a turn pass without this row. Imports and removals count towards the
    // two, but only successful ones.
    if (tool == "add_bookmark" && bookmarkWrites_ >= 2) {
        add("several bookmarks", "a third bookmark change this turn: add " + Quote(textArg(args, "name")) +
                                     " at " + textArg(args, "frequency"));
    }
    if (isOneOf(tool, {"start_decode_job", "watch"})) {
        const std::string d = textArg(args, "decoder");
        auto resolved = decoder(d);
        // A decoder that cannot be resolved is treated as possibly paid, so a failed lookup adds
        // the row and does not let the call slip by.
        if (!resolved) {
            add("paid transcription", "the assistant could not check whether " + Quote(d) +
                                          " is paid transcription: " + resolved.error().message());
        } else if (LowerASCII(*resolved) == "speech") {
            add("paid transcription",
                "start paid transcription, live and unbounded: every over the channel hears "
                "is sent to the speech provider until the job stops");
        }
    }
    if (readReceived_ && isWrite) {
        add("write after received text",
            "the assistant read text received over the air earlier in this conversation");
    }

    Decision d;
    if (applied.empty()) {
        return d;
    }
    std::vector<std::string> all;
    for (const auto& a : applied) {
        all.push_back(a.text);
    }
    // This mode does not ask: reason stays empty, so asks() is false, and the risks are only
    // reported.
    if (mode == v1::APPROVAL_MODE_AUTO) {
        d.reported = joined(all, "; ");
        return d;
    }
    std::vector<std::string> asking;
    bool onceOnly = false;
    // start_decode_job with keep and the speech decoder raises two rows. If "start a kept job" is
    // already granted, only "paid transcription" is asked about, and approving it grants just that
    // row. A once-only row is asked about whether or not a grant exists.
    for (const auto& a : applied) {
        const auto g = grants_.find(a.name);
        if (g != grants_.end() && !a.onceOnly) {
            if (d.allowedBy.empty()) {
                d.allowedBy = g->second;
            }
            continue;
        }
        asking.push_back(a.text);
        d.rows.push_back(a.name);
        onceOnly = onceOnly || a.onceOnly;
    }
    // One open row makes the whole call wait, so an allowedBy found on a granted row is dropped.
    // One once-only row also withdraws the conversation scope for the rows asked together with it.
    if (!asking.empty()) {
        d.allowedBy.clear();
        d.reason = joined(asking, "; ");
        d.offers.push_back(v1::APPROVAL_SCOPE_ONCE);
        if (!onceOnly) {
            d.offers.push_back(v1::APPROVAL_SCOPE_CONVERSATION);
        }
        return d;
    }
    d.reported = joined(all, "; ");
    return d;
}

// False means there is nothing to remember, not that the call was denied: an approval for one time
// returns false too and leaves out untouched. Checking the offers keeps a conversation-wide answer
// from granting what was offered only once.
bool Policy::resolve(const Decision& decision, const std::string& callID,
                     const v1::ActionResolved& resolution, Grant& out) {
    bool offered = false;
    for (const auto s : decision.offers) {
        offered = offered || s == v1::APPROVAL_SCOPE_CONVERSATION;
    }
    if (!resolution.approved() || resolution.scope() != v1::APPROVAL_SCOPE_CONVERSATION || !offered) {
        return false;
    }
    grant(decision.rows, callID);
    out.rows = decision.rows;
    out.callID = callID;
    return true;
}

// The first grant of a row keeps its callID, which check later gives as allowedBy. Once-only rows
// are skipped here too, as this can be called without resolve.
void Policy::grant(const std::vector<std::string>& rows, const std::string& callID) {
    for (const auto& r : rows) {
        if (onceOnlyRows().count(r) > 0 || grants_.count(r) > 0) {
            continue;
        }
        grants_[r] = callID;
    }
}

void Policy::ran(const std::string& tool, const nlohmann::json& args, const ToolResult& result) {
    // A failed call changes no state except lastRefusal_, kept for the wording of a later
    // take_over question. The next success clears it.
    if (result.isError) {
        if (result.text.find("take_over") != std::string::npos) {
            lastRefusal_ = result.text;
        }
        return;
    }
    lastRefusal_.clear();
    if (tool == "add_bookmark" || (tool == "import_chirp" && !boolArg(args, "dry_run")) ||
        tool == "remove_bookmark") {
        ++bookmarkWrites_;
    }
    nlohmann::json doc;
    // doc stays null when the result has no JSON or does not parse, and the is_object tests below
    // then pass over it.
    try {
        if (!result.json.empty()) {
            doc = nlohmann::json::parse(result.json);
        }
    } catch (const std::exception&) {
    }
    if (doc.is_object() && isOneOf(tool, {"scan", "watch", "record", "start_decode_job"})) {
        const auto it = doc.find("jobId");
        if (it != doc.end() && it->is_string() && !it->get<std::string>().empty()) {
            ownJobs_.insert(it->get<std::string>());
        }
    }
    // Nothing in the class clears this flag, not even a new turn, so each later write raises the
    // received-text row in check.
    if (tool == "query_records" || tool == "list_entities" || (doc.is_object() && doc.contains("records"))) {
        readReceived_ = true;
    }
}

} // namespace corvane::tools::assistant
