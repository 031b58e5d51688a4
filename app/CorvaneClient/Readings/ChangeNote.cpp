/*
 * Tells in one sentence what another client last did to a channel or its capture. The newest
 * change that still holds is picked first, then turned into verb and object phrases by its kind,
 * and the phrases are joined so that neighbours with the same verb share it. The mirror supplies
 * both the recorded changes and the present captures and channels, which are needed to turn an
 * offset into a frequency. When the newest change is the client's own, or leaves no phrase, there
 * is no note.
 */
#include "CorvaneClient/Readings/ChangeNote.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/FixedText.hpp"
#include "CorvaneClient/Text/TextCase.hpp"

#include <algorithm>

#include <cmath>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

using Phrase = ChangeNote::Phrase;

// Sample rates and widths go through the same words as frequencies, so a rate of 2,400,000 reads
// "2.400 MHz".
std::string noteWords(uint64_t hz) {
    return BookmarkNaming::frequencyWords(hz);
}

// centre + offset in signed 64-bit, none when negative.
std::optional<uint64_t> sum(uint64_t centre, int64_t offset) {
    // Signed, so that a centre of 100,000 with an offset of -150,000 gives -50,000 and thus none,
    // not a huge unsigned number.
    const int64_t s = static_cast<int64_t>(centre) + offset;
    return s < 0 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(s));
}

// The order of the checks is the order of the words. Both "set" phrases come after "retuned" and
// next to each other, which lets sentence() write the verb once.
void captureCase(const AttributedChange::CaptureChange& c, std::vector<Phrase>& out) {
    if (c.before.center_hz() != c.after.center_hz()) {
        out.push_back({"retuned", "the radio to " + noteWords(c.after.center_hz())});
    }
    if (c.before.sample_rate() != c.after.sample_rate()) {
        out.push_back({"set", "the sample rate to " + noteWords(c.after.sample_rate())});
    }
    if (auto gain = ChangeNote::gainWords(c.before.gains(), c.after.gains())) {
        out.push_back({"set", *gain});
    }
}

void madeCase(const AttributedChange::Made& m, const MirrorState& mirror, std::vector<Phrase>& out) {
    // The mirror's copy is preferred, so the note gives the channel's present tuning and mode; the
    // copy kept with the change serves only when the mirror has no such channel.
    const v1::Channel ch = mirror.channel(m.channel.channel_id()).value_or(m.channel);
    const auto capture = mirror.capture(ch.capture_id());
    if (!capture) {
        return;
    }
    if (const auto hz = sum(capture->center_hz(), ch.offset_hz())) {
        out.push_back({"tuned", "to " + noteWords(*hz) + " " + DemodMode::word(ch.mode())});
    }
}

// The squelch flag lets latest() leave out a squelch change that belongs to the making of the
// channel. A missing capture or a negative frequency drops only the "moved" phrase, and the other
// differences are still told.
void channelCase(const AttributedChange::ChannelChange& c, const MirrorState& mirror, bool squelch,
                 std::vector<Phrase>& out) {
    if (c.before.offset_hz() != c.after.offset_hz()) {
        if (const auto capture = mirror.capture(c.after.capture_id())) {
            if (const auto hz = sum(capture->center_hz(), c.after.offset_hz())) {
                out.push_back({"moved", "this channel to " + noteWords(*hz)});
            }
        }
    }
    if (c.before.mode() != c.after.mode()) {
        out.push_back({"set", "the mode to " + DemodMode::word(c.after.mode())});
    }
    if (c.before.bandwidth_hz() != c.after.bandwidth_hz()) {
        out.push_back({"set", "the width to " + noteWords(c.after.bandwidth_hz())});
    }
    if (squelch && squelchMoved(c.before.squelch_db(), c.after.squelch_db())) {
        const double level = c.after.squelch_db();
        // A NaN level stands for squelch off, so it is tested before the level is formatted.
        if (std::isnan(level)) {
            out.push_back({"turned", "the squelch off"});
        } else {
            // An infinite level has no number to show and gets a dash without the unit; a finite
            // one is written whole, such as "-62 dBFS".
            std::string what = "the squelch to " +
                               (std::isinf(level) ? std::string("\u2014") : fixedText(level, 0) + " dBFS");
            if (c.after.squelch_source() == v1::SQUELCH_AUTO) {
                what += " (auto)";
            }
            out.push_back({"set", what});
        }
    }
}

// The first character upper-cased; a client's own label may begin with any letter.
std::string capitalisedLabel(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte of a UTF-8 character gives its length: below 0x80 one byte, from 0xF0 four,
    // from 0xE0 three, otherwise two. Upper-casing a lone byte of a longer character would break
    // it. The min() below keeps a text cut off inside its first character from making substr
    // throw.
    const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return upperCased(text.substr(0, n)) + text.substr(std::min(n, text.size()));
}

} // namespace

std::string ChangeNote::author(const v1::ClientInfo& c) {
    // Must come before the general "mcp" test, which would otherwise call the assistant "an
    // agent".
    if (c.kind() == "mcp" && c.label() == "assistant") {
        return "the assistant";
    }
    if (c.kind() == "cli") {
        return "another terminal";
    }
    if (c.kind() == "app") {
        return "the app";
    }
    if (c.kind() == "mcp") {
        return "an agent";
    }
    if (c.kind() == "job") {
        return "a job";
    }
    if (c.kind() == "daemon") {
        return "the daemon";
    }
    return c.label().empty() ? "another client" : c.label();
}

std::string ChangeNote::dbWords(double db) {
    if (!std::isfinite(db)) {
        return "\u2014";
    }
    // Rounding comes before the test for a whole number, so the test sees the value that is shown:
    // 28.04 becomes 28 and reads "28", while 28.06 becomes 28.1 and reads "28.1".
    const double tenth = std::round(db * 10) / 10; // std::round: halves away from zero
    return fixedText(tenth, tenth == std::floor(tenth) ? 0 : 1);
}

std::optional<std::string>
ChangeNote::gainWords(const google::protobuf::RepeatedPtrField<v1::GainState>& before,
                      const google::protobuf::RepeatedPtrField<v1::GainState>& after) {
    // Only the first changed element, in the order of the later list, is told. An element that the
    // earlier list lacks is passed over, since there is nothing to compare it with.
    for (const auto& a : after) {
        const v1::GainState* b = nullptr;
        for (const auto& candidate : before) {
            if (candidate.element() == a.element()) {
                b = &candidate;
                break;
            }
        }
        // A NaN level never equals, so it counts as a change.
        if (b == nullptr || (b->auto_() == a.auto_() && b->db() == a.db())) {
            continue;
        }
        std::string value = a.auto_() ? "auto" : dbWords(a.db()) + " dB";
        // A lone element needs no name; with several, the element's name goes before its value.
        if (after.size() != 1) {
            value = a.element() + " " + value;
        }
        return "the gain to " + value;
    }
    return std::nullopt;
}

std::vector<Phrase> ChangeNote::phrases(const AttributedChange::Object& object, const MirrorState& mirror,
                                        bool squelch) {
    std::vector<Phrase> out;
    if (const auto* c = std::get_if<AttributedChange::CaptureChange>(&object)) {
        captureCase(*c, out);
    } else if (const auto* m = std::get_if<AttributedChange::Made>(&object)) {
        madeCase(*m, mirror, out);
    } else if (const auto* ch = std::get_if<AttributedChange::ChannelChange>(&object)) {
        channelCase(*ch, mirror, squelch, out);
    }
    return out;
}

std::string ChangeNote::andList(const std::vector<std::string>& items) {
    if (items.empty()) {
        return "";
    }
    std::string out = items.front();
    for (size_t i = 1; i < items.size(); ++i) {
        // Only the last item is joined with "and": a, b, c gives "a, b and c", and two items give
        // "a and b".
        out += (i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return out;
}

std::string ChangeNote::sentence(const std::vector<Phrase>& phrases) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < phrases.size();) {
        std::vector<std::string> whats;
        size_t j = i;
        // The inner loop takes at least the phrase at i, so j moves on and the outer loop ends.
        // Only neighbours are merged: "retuned" X, "set" Y, "set" Z gives "retuned X and set Y and
        // Z".
        for (; j < phrases.size() && phrases[j].verb == phrases[i].verb; ++j) {
            whats.push_back(phrases[j].what);
        }
        runs.push_back(phrases[i].verb + " " + andList(whats));
        i = j;
    }
    return andList(runs);
}

std::optional<ChangeNote> ChangeNote::latest(const v1::Channel& ch, const MirrorState& mirror,
                                             const std::string& selfClientID) {
    const auto capture = mirror.capture(ch.capture_id());
    const AttributedChange* made = mirror.made.find(ch.channel_id());
    // A making that no longer holds is dropped here, so the merging below cannot use it either.
    if (made != nullptr && !made->isCurrent(ch, capture)) {
        made = nullptr;
    }
    const AttributedChange* newest = nullptr;
    // Changes to channels and to captures are looked up in one table by their own ids. The highest
    // sequence number wins, and on a tie the earlier in this list stays.
    for (const AttributedChange* c :
         {mirror.changes.find(ch.channel_id()), mirror.changes.find(ch.capture_id()), made}) {
        if (c != nullptr && c->isCurrent(ch, capture) && (newest == nullptr || c->seq > newest->seq)) {
            newest = c;
        }
    }
    // Once the newest change is the client's own, an older one by somebody else is not told.
    if (newest == nullptr || newest->causedBy.client_id() == selfClientID) {
        return std::nullopt;
    }
    std::vector<Phrase> phrases;
    const auto* change = std::get_if<AttributedChange::ChannelChange>(&newest->object);
    // A making followed by a change to the channel from the same client is told as one sentence,
    // the making first. A capture change does not qualify, because only a ChannelChange sets the
    // pointer.
    if (made != nullptr && made->seq < newest->seq &&
        made->causedBy.client_id() == newest->causedBy.client_id() && change != nullptr) {
        phrases = ChangeNote::phrases(made->object, mirror, true);
        // Making a channel and then switching on automatic squelch is one act, not a squelch change.
        const bool autoSquelchOn =
            std::isnan(change->before.squelch_db()) && change->after.squelch_source() == v1::SQUELCH_AUTO;
        const auto more = ChangeNote::phrases(newest->object, mirror, !autoSquelchOn);
        phrases.insert(phrases.end(), more.begin(), more.end());
    } else {
        phrases = ChangeNote::phrases(newest->object, mirror, true);
    }
    // Possible when, for example, the capture of a newly made channel is not in the mirror.
    if (phrases.empty()) {
        return std::nullopt;
    }
    const std::string who = author(newest->causedBy);
    return ChangeNote{capitalisedLabel(who) + " " + sentence(phrases) + ".", who};
}

} // namespace corvane::app
