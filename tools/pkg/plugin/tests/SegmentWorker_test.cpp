// A segment worker whose thread cannot start fails with the plugin's line, and decodes nothing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "ThreadRefusals.hpp"
#include "pkg/plugin/Runtime.hpp"
#include "pkg/plugin/SegmentWorker.hpp"

namespace corvane::tools::plugin {
namespace {

// Counts the overs it is given, so that a test can show that none arrived.
class CountingDecoder : public SegmentDecoder {
public:
    void segment(OverSamples, const v1::SampleTime*, const RecordSink&) override { ++segments; }
    int segments = 0;
};

TEST(SegmentWorker, AThreadThatCannotStartFailsWithThePluginsLine) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        CountingDecoder decoder;
        try {
            // The last argument takes the place of starting a thread: it calls the refusal first,
            // and the thread is made only if that returns. Both descriptors are -1 because no
            // record or log line is expected.
            SegmentWorker worker(decoder, -1, -1, [&](std::function<void()> entry) {
                refusal.refuse();
                return std::thread(std::move(entry));
            });
            ADD_FAILURE() << "made without its thread";
        } catch (const std::runtime_error& e) {
            // The constructor must turn each kind of refusal into a runtime_error that ends with
            // the refusal's own text.
            EXPECT_EQ(std::string(e.what()),
                      "plugin: the thread that decodes segments could not start: " + refusal.what);
        }
        EXPECT_EQ(decoder.segments, 0);
    }
}

} // namespace
} // namespace corvane::tools::plugin
