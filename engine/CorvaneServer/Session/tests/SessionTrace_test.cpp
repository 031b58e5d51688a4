// A whole session on a file radio, traced: attach, a capture, two channels and one silent sink, then
// the capture destroyed. Every event goes to session-trace.jsonl (one proto3-JSON event per line, in
// the test's working directory in the build tree) for a person to read with jq.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/util/json_util.h>

#include "SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using testing::SessionFixture;

TEST(SessionTrace, ACaptureWithChannelsAndASinkFromCreationToRemoval) {
    SessionFixture f;
    auto watch = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const auto creator = testing::client("cli", "corv");

    const auto radio = f.attachFileRadio("trace");
    const auto capture = f.store->createCapture(radio.id, SessionFixture::center, 0, creator).id;
    const auto first = f.store->createChannel(capture, testing::nfmChannel(10'000), creator);
    f.store->createChannel(capture, testing::nfmChannel(-10'000), creator);
    f.store->attachSink(*engine::ChannelID::fromString(first.channel_id()), testing::systemAudioRequest(),
                        creator);
    f.store->destroyCapture(capture, creator);

    const auto events = testing::popUntil(watch, [](const corvane::v1::Event& event) {
        return event.has_device() && event.device().state() == corvane::v1::AVAILABLE;
    });

    std::ofstream trace("session-trace.jsonl", std::ios::trunc);
    google::protobuf::util::JsonPrintOptions options;
    options.preserve_proto_field_names = true;
    for (const auto& event : events) {
        std::string line;
        ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*event, &line, options).ok());
        trace << line << '\n';
    }
    ASSERT_TRUE(trace.good());

    ASSERT_FALSE(events.empty());
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i]->seq(), i + 1) << "a hole or a repeat before event " << i;

    // Creation, then removal: sinks first, then channels, then the capture, then the radio. The
    // capture's intermediate messages (activity, live sinks) are left out of the order.
    std::vector<std::string> order;
    std::optional<std::size_t> announcedAt;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = *events[i];
        const auto name = testing::describe(event);
        if (event.has_anchor()) {
            // The creation's anchor comes right after the capture's announcement; later ones are the
            // daemon's, also one right after a later message of the capture's.
            const bool creation = announcedAt && i == *announcedAt + 1;
            EXPECT_EQ(event.caused_by().client_id(), creation ? creator.id : "daemon") << i;
            continue;
        }
        EXPECT_EQ(event.caused_by().client_id(), creator.id) << name;
        EXPECT_EQ(event.caused_by().kind(), "cli");
        EXPECT_EQ(event.caused_by().label(), "corv");
        if (name == "capture:CAPTURE_ACTIVE") {
            if (announcedAt)
                continue;
            announcedAt = i;
        }
        order.push_back(name);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"device:IN_USE", "capture:CAPTURE_ACTIVE", "channel:CHANNEL_ACTIVE",
                                        "channel:CHANNEL_ACTIVE", "sink:SINK_ACTIVE", "sink:0", "channel:0",
                                        "channel:0", "capture:0", "device:AVAILABLE"}));
}

} // namespace
} // namespace corvane::server
