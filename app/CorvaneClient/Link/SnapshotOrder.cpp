/*
 * Puts the lists of a state snapshot into a fixed order, so that two snapshots with the same
 * entries list them alike apart from entries with equal keys. sortSnapshot picks a key for each
 * list, sortBy turns that key into a less-than test, and stableSortField moves the messages
 * themselves. Keys compare as plain strings, so "rx10" comes before "rx2".
 */
#include "CorvaneClient/Link/SnapshotOrder.hpp"

#include <corvane/v1/control.pb.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace corvane::app {

namespace {

// Protobuf's repeated fields have no stable sort: sort pointers, then put the messages back.
template <class M, class Less> void stableSortField(google::protobuf::RepeatedPtrField<M>& field, Less less) {
    // Between ReleaseLast and AddAllocated these raw pointers own the messages, so each one taken
    // out must be added back exactly once.
    std::vector<M*> order;
    order.reserve(static_cast<std::size_t>(field.size()));
    while (!field.empty()) {
        order.push_back(field.ReleaseLast());
    }
    // ReleaseLast takes from the back; without this reversal equal keys would come out in the
    // opposite of their sent order.
    std::reverse(order.begin(), order.end());
    std::stable_sort(order.begin(), order.end(), [&](const M* a, const M* b) { return less(*a, *b); });
    for (M* m : order) {
        field.AddAllocated(m);
    }
}

template <class M, class Key> void sortBy(google::protobuf::RepeatedPtrField<M>& field, Key key) {
    stableSortField(field, [&](const M& a, const M& b) { return key(a) < key(b); });
}

} // namespace

void sortSnapshot(corvane::v1::GetStateResponse& s) {
    namespace v1 = corvane::v1;
    // The key lambdas spell out a reference return type, since a plain lambda would copy the
    // string on each comparison.
    sortBy(*s.mutable_devices(),
           [](const v1::DeviceDescriptor& m) -> const std::string& { return m.device_id(); });
    sortBy(*s.mutable_captures(), [](const v1::Capture& m) -> const std::string& { return m.capture_id(); });
    sortBy(*s.mutable_channels(), [](const v1::Channel& m) -> const std::string& { return m.channel_id(); });
    sortBy(*s.mutable_sinks(), [](const v1::Sink& m) -> const std::string& { return m.sink_id(); });
    sortBy(*s.mutable_jobs(), [](const v1::Job& m) -> const std::string& { return m.job_id(); });
    sortBy(*s.mutable_playbacks(),
           [](const v1::Playback& m) -> const std::string& { return m.playback_id(); });
    // mutable_ai() creates the ai message when the snapshot has none, so it is present afterwards
    // even with empty lists.
    sortBy(*s.mutable_ai()->mutable_credentials(),
           [](const v1::Credential& m) -> const std::string& { return m.provider(); });
    sortBy(*s.mutable_ai()->mutable_features(),
           [](const v1::FeatureModel& m) -> const std::string& { return m.feature(); });
    sortBy(*s.mutable_usage(), [](const v1::UsageLine& m) {
        // A tuple of references compared left to right: the model matters only when day and
        // provider are equal.
        return std::tie(m.day(), m.provider(), m.model(), m.feature(), m.scope_id());
    });
    sortBy(*s.mutable_conversations(),
           [](const v1::Conversation& m) -> const std::string& { return m.conversation_id(); });
}

} // namespace corvane::app
