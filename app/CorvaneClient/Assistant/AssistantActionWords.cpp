/*
 * Puts a tool call and the worker's reason for asking approval into plain words for a card. One
 * path turns the tool's name and JSON arguments into a short phrase, falling back to general
 * wording when an argument is missing or is an id. The other, cardReason, cuts the joined reason
 * into clauses, has clauseWords reword each one and joins the results, with takeOverWords naming
 * who holds the radio. The functions share no changing state, but the clause openings listed here
 * and the tests in clauseWords must agree.
 */
#include "CorvaneClient/Assistant/AssistantWords.hpp"

#include "pkg/bookmarkfile/TagSet.hpp"

#include <array>
#include <vector>

namespace corvane::app::AssistantWords {

using nlohmann::json;
using tools::bookmarks::trimWhiteSpace;

namespace {

// The worker's approval reasons begin so; a piece of a joined reason that begins otherwise belongs
// to the clause before it.
constexpr std::array<std::string_view, 11> clauseBeginnings = {
    "another channel or client is using the radio",
    "start a kept ",
    "add a webhook notifier: ",
    "delete the recording ",
    "remove the bookmark ",
    "cancel ",
    "import every channel in ",
    "a third bookmark change this turn",
    "the assistant could not check whether ",
    "start paid transcription",
    "the assistant read text received over the air",
};

// The last non-empty piece of the text split at the separator; empty when there is none.
std::string_view lastPiece(std::string_view text, char separator) {
    std::string_view last;
    // The search stops at the text's end when no separator is left, and the step past it ends the
    // loop. "a/b/" gives "b", as the empty piece after the last slash does not replace it.
    for (size_t at = 0; at <= text.size();) {
        const size_t cut = std::min(text.find(separator, at), text.size());
        if (cut > at) {
            last = text.substr(at, cut - at);
        }
        at = cut + 1;
    }
    return last;
}

std::string underscoresToBlanks(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '_') {
            c = ' ';
        }
    }
    return out;
}

// The arguments as the card reads them: one word per scalar member, never an id.
class Arguments {
public:
    // When the text holds no JSON object, object_ stays empty, each lookup finds nothing and
    // action uses its general phrases.
    explicit Arguments(std::string_view text) : object_(jsonObject(trimWhiteSpace(text))) {}

    std::optional<std::string> word(std::string_view name) const {
        const json* member = object_ ? object_->member(name) : nullptr;
        if (!member) {
            return std::nullopt;
        }
        const auto text = scalar(*member);
        if (!text) {
            return std::nullopt;
        }
        const std::string_view trimmed = trimBlanks(*text);
        // Returning nothing for an id makes the caller choose the general phrase: a frequency of
        // "job_12" under tune gives "tune the radio".
        if (trimmed.empty() || trimmed == "null" || isID(trimmed)) {
            return std::nullopt;
        }
        return std::string(trimmed);
    }
    // Only a JSON true counts; the string "true" does not.
    bool isTrue(std::string_view name) const {
        const json* member = object_ ? object_->member(name) : nullptr;
        return member && member->is_boolean() && member->get<bool>();
    }
    // The leading blank is part of the result, so callers append it without testing for a
    // frequency.
    std::string onFrequency() const {
        const auto f = word("frequency");
        return f ? " on " + *f : std::string();
    }

private:
    std::optional<JSONValue> object_;
};

} // namespace

bool isID(std::string_view text) {
    if (text.starts_with("corv://")) {
        return true;
    }
    static constexpr std::array<std::string_view, 7> prefixes = {"cap_", "chan_", "job_", "rec_",
                                                                 "dev_", "conv_", "sink_"};
    for (std::string_view p : prefixes) {
        if (text.starts_with(p)) {
            return text.find(' ') == std::string_view::npos;
        }
    }
    return false;
}

std::string fileName(std::string_view text) {
    const std::string_view last = lastPiece(text, '/');
    // A text of slashes alone has no last piece and comes back whole, so the result is empty only
    // for an empty text.
    return std::string(last.empty() ? text : last);
}

// Gives a phrase without capital or full stop, to be set inside a longer sentence or passed to
// sentence.
std::string action(std::string_view tool, std::string_view argumentsJSON) {
    const Arguments a(argumentsJSON);
    const auto either = [](const std::optional<std::string>& w, const std::string& with,
                           std::string_view without) { return w ? with + *w : std::string(without); };
    if (tool == "add_bookmark") {
        const auto name = a.word("name");
        // With frequency "146.52" and name "Calling" this reads "bookmark 146.52 as Calling";
        // without the frequency, "add a bookmark as Calling".
        return either(a.word("frequency"), "bookmark ", "add a bookmark") +
               (name ? " as " + *name : std::string());
    }
    if (tool == "remove_bookmark") {
        const auto b = a.word("bookmark");
        return b ? "remove the " + *b + " bookmark" : "remove a bookmark";
    }
    if (tool == "import_chirp") {
        const auto path = a.word("path");
        return "import the channels" + (path ? " in " + fileName(*path) : std::string(" in a CHIRP file")) +
               " into your bookmarks";
    }
    if (tool == "delete_recording") {
        return "delete a recording";
    }
    if (tool == "cancel_job") {
        return "cancel a job";
    }
    if (tool == "tune") {
        return either(a.word("frequency"), "tune to ", "tune the radio");
    }
    if (tool == "scan") {
        return either(a.word("range"), "scan ", "scan the band");
    }
    if (tool == "record" || tool == "listen_summary") {
        const bool record = tool == "record";
        const auto d = a.word("duration_s");
        return either(a.word("target"), record ? "record " : "listen to ",
                      record ? "record a channel" : "listen to a channel") +
               (d ? " for " + *d + " s" : std::string());
    }
    if (tool == "snapshot") {
        const auto band = a.word("band");
        // A band takes precedence over a frequency; the two are not shown together.
        return "take a snapshot of the spectrum" + (band ? " of " + *band : a.onFrequency());
    }
    if (tool == "start_decode_job") {
        const auto d = a.word("decoder");
        return "run " + (d ? "the " + *d + " decoder" : std::string("a decoder")) + a.onFrequency();
    }
    if (tool == "watch") {
        const auto d = a.word("decoder");
        return "watch for " + (d ? *d + " " : std::string()) + "records" + a.onFrequency();
    }
    if (tool == "set") {
        const auto param = a.word("param");
        // Without the parameter's name a value would mean nothing, so it is not shown either.
        if (!param) {
            return "change a setting";
        }
        const auto value = a.word("value");
        return "set the " + underscoresToBlanks(*param) + (value ? " to " + *value : std::string());
    }
    if (tool == "stop") {
        return a.isTrue("all") ? "stop every channel" : "stop a channel";
    }
    if (tool == "attach_device") {
        const auto path = a.word("path");
        return "attach a radio" + (path ? " from " + fileName(*path) : std::string());
    }
    // Tools without a phrase of their own are named from their id: "find_recordings" gives "use
    // the find recordings tool". The copy is made in the same statement, while the temporary being
    // trimmed still lives.
    const std::string name(trimBlanks(underscoresToBlanks(tool)));
    return name.empty() ? "use a tool" : "use the " + name + " tool";
}

std::string sentence(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    if (t.empty()) {
        return std::string();
    }
    std::string out(t);
    // Only a plain a to z is raised, so digits and the bytes of other alphabets stay as they are.
    if (out[0] >= 'a' && out[0] <= 'z') {
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    }
    const char last = out.back();
    if (last != '.' && last != '!' && last != '?') {
        out.push_back('.');
    }
    return out;
}

// Reads each bracketed group, takes its last comma-separated piece and uses the word before the
// colon as the kind of client. "(ch 1, app:3) (ch 2, cli:7)" gives "It takes the radio from the
// window and a corv command."
std::string takeOverWords(std::string_view clause) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kinds = {
        {{"app", "the window"}, {"cli", "a corv command"}, {"mcp", "another assistant"}, {"job", "a job"}}};
    std::vector<std::string> phrases;
    for (size_t at = 0;;) {
        const size_t open = clause.find('(', at);
        if (open == std::string_view::npos) {
            break;
        }
        const size_t close = clause.find(')', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view inside = clause.substr(open + 1, close - open - 1);
        const std::string_view last = trimBlanks(lastPiece(inside, ','));
        if (const size_t colon = last.find(':'); colon != std::string_view::npos) {
            const std::string_view kind = last.substr(0, colon);
            // Stands for a kind missing from the table; a piece with no colon adds no phrase at
            // all.
            std::string phrase = "another client";
            for (const auto& [k, words] : kinds) {
                if (k == kind) {
                    phrase = words;
                }
            }
            // Two jobs holding the radio are named once.
            if (std::find(phrases.begin(), phrases.end(), phrase) == phrases.end()) {
                phrases.push_back(std::move(phrase));
            }
        }
        at = close + 1;
    }
    if (phrases.empty()) {
        return "It takes the radio from whoever is using it.";
    }
    // The last phrase is kept apart so that three read as "a, b and c".
    std::string whom = phrases.back();
    if (phrases.size() > 1) {
        std::string head;
        for (size_t i = 0; i + 1 < phrases.size(); ++i) {
            head += (i ? ", " : "") + phrases[i];
        }
        whom = head + " and " + whom;
    }
    return "It takes the radio from " + whom + ".";
}

// An empty result means the clause gets no sentence, and cardReason drops it. Clauses with no
// branch here keep their own words through sentence.
std::string clauseWords(std::string_view clause) {
    if (clause.starts_with("another channel or client is using the radio")) {
        return takeOverWords(clause);
    }
    if (clause.starts_with("start a kept ")) {
        return "It keeps running after this conversation ends, until it is cancelled.";
    }
    if (constexpr std::string_view webhook = "add a webhook notifier: "; clause.starts_with(webhook)) {
        return sentence(clause.substr(webhook.size()));
    }
    if (clause.starts_with("delete the recording ")) {
        return "Its files go with it, and this cannot be undone.";
    }
    if (clause.starts_with("remove the bookmark ") || clause.starts_with("import every channel in ")) {
        return std::string();
    }
    if (clause.starts_with("cancel ") && clause.ends_with("a job the assistant did not start")) {
        return "The assistant did not start this job.";
    }
    if (clause.starts_with("a third bookmark change this turn")) {
        return "It is the third bookmark change this turn.";
    }
    if (clause.starts_with("start paid transcription")) {
        // "start paid transcription: 3 min" becomes "It is paid transcription: 3 min."; without a
        // colon the clause falls through to the general case.
        if (const size_t colon = clause.find(':'); colon != std::string_view::npos) {
            return sentence("it is paid transcription: " + std::string(trimBlanks(clause.substr(colon + 1))));
        }
    }
    return sentence(clause);
}

// A title or name may itself hold "; ", so a piece that does not open like a known clause is
// joined back to the one before: "delete the recording A; B; cancel C" makes two clauses, not
// three.
std::string cardReason(std::string_view reason) {
    std::vector<std::string> clauses;
    for (size_t at = 0; at <= reason.size();) {
        const size_t cut = std::min(reason.find("; ", at), reason.size());
        const std::string_view piece = trimWhiteSpace(reason.substr(at, cut - at));
        // Moving on before the empty test matters, since the continue below would otherwise loop
        // on the same piece.
        at = cut + 2;
        if (piece.empty()) {
            continue;
        }
        const bool begins = std::any_of(clauseBeginnings.begin(), clauseBeginnings.end(),
                                        [&](std::string_view b) { return piece.starts_with(b); });
        if (clauses.empty() || begins) {
            clauses.emplace_back(piece);
        } else {
            clauses.back().append("; ").append(piece);
        }
    }
    std::vector<std::string> sentences;
    // Rewording waits until the clauses are whole again, because clauseWords also tests how a
    // clause ends.
    for (const std::string& c : clauses) {
        std::string s = clauseWords(c);
        // Two recordings to delete yield the same sentence, which is shown once.
        if (!s.empty() && std::find(sentences.begin(), sentences.end(), s) == sentences.end()) {
            sentences.push_back(std::move(s));
        }
    }
    std::string out;
    for (const std::string& s : sentences) {
        out += (out.empty() ? "" : " ") + s;
    }
    return out;
}

} // namespace corvane::app::AssistantWords
