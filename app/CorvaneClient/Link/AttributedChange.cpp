/*
 * Compares recorded changes with the present state and with each other. A record holds one of
 * three kinds of object, and both the currency test and equality branch on which one it is. The
 * currency test looks at chosen fields of the state after the change, while equality compares
 * whole messages.
 */
#include "CorvaneClient/Link/AttributedChange.hpp"

#include "CorvaneClient/Link/MessageEquality.hpp"

#include <cmath>

namespace corvane::app {

namespace v1 = corvane::v1;

// NaN counts as a value of its own here: NaN to NaN is no move, NaN to -50 is one. A plain !=
// would report a move on every NaN pair.
bool squelchMoved(double before, double after) {
    const bool a = std::isnan(before);
    const bool b = std::isnan(after);
    if (a || b) {
        return a != b;
    }
    return before != after;
}

// Gains are matched by position, so the same elements in another order count as different.
bool gainsEqual(const v1::Capture& a, const v1::Capture& b) {
    if (a.gains_size() != b.gains_size()) {
        return false;
    }
    for (int i = 0; i < a.gains_size(); ++i) {
        const auto& x = a.gains(i);
        const auto& y = b.gains(i);
        if (x.element() != y.element() || x.db() != y.db() || x.auto_() != y.auto_()) {
            return false;
        }
    }
    return true;
}

bool AttributedChange::isCurrent(const v1::Channel& channel,
                                 const std::optional<v1::Capture>& capture) const {
    // The channel plays no part for a capture change, and without a present capture the change is
    // not current.
    if (const auto* c = std::get_if<CaptureChange>(&object)) {
        return capture && c->after.capture_id() == capture->capture_id() &&
               c->after.center_hz() == capture->center_hz() &&
               c->after.sample_rate() == capture->sample_rate() && gainsEqual(c->after, *capture);
    }
    if (const auto* c = std::get_if<ChannelChange>(&object)) {
        const auto& after = c->after;
        // The NaN test is needed because NaN == NaN is false, and an unchanged NaN squelch would
        // otherwise make the change look outdated.
        const bool squelchSame = after.squelch_db() == channel.squelch_db() ||
                                 (std::isnan(after.squelch_db()) && std::isnan(channel.squelch_db()));
        return after.channel_id() == channel.channel_id() && after.offset_hz() == channel.offset_hz() &&
               after.mode() == channel.mode() && after.bandwidth_hz() == channel.bandwidth_hz() &&
               squelchSame;
    }
    // Bandwidth and squelch are not compared for a made channel, so it stays current when only
    // those have moved since.
    const auto& made = std::get<Made>(object).channel;
    return made.channel_id() == channel.channel_id() && made.offset_hz() == channel.offset_hz() &&
           made.mode() == channel.mode();
}

bool operator==(const AttributedChange& a, const AttributedChange& b) {
    // Comparing the variant indices first is what lets the std::get calls on b below succeed
    // without throwing.
    if (a.seq != b.seq || !messagesEqual(a.causedBy, b.causedBy) || a.object.index() != b.object.index()) {
        return false;
    }
    if (const auto* x = std::get_if<AttributedChange::CaptureChange>(&a.object)) {
        const auto& y = std::get<AttributedChange::CaptureChange>(b.object);
        return messagesEqual(x->before, y.before) && messagesEqual(x->after, y.after);
    }
    if (const auto* x = std::get_if<AttributedChange::ChannelChange>(&a.object)) {
        const auto& y = std::get<AttributedChange::ChannelChange>(b.object);
        return messagesEqual(x->before, y.before) && messagesEqual(x->after, y.after);
    }
    return messagesEqual(std::get<AttributedChange::Made>(a.object).channel,
                         std::get<AttributedChange::Made>(b.object).channel);
}

} // namespace corvane::app
