/*
 * Checks the value types that go into and come out of capture allocation: equality, hashing and
 * which alternative a result holds. The lease and allocator types are checked at compile time
 * only, for being abstract. Most runtime checks change one field at a time, so that a field left
 * out of a comparison shows up as a failure.
 */
#include "EngineCore/CaptureAllocator.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_set>

namespace corvane::engine {
namespace {

static_assert(std::is_abstract_v<ChannelLease>);
static_assert(std::is_abstract_v<CaptureIQLease>);
static_assert(std::is_abstract_v<CaptureLease>);
static_assert(std::is_abstract_v<CaptureAllocator>);

TEST(JobInterfacesTest, GainRequestsCompareAndHashByField) {
    const GainRequest tuner{"TUNER", GainValue::db(20.7)};
    EXPECT_EQ(tuner, (GainRequest{"TUNER", GainValue::db(20.7)}));
    EXPECT_NE(tuner, (GainRequest{"TUNER", GainValue::db(20.8)}));
    EXPECT_NE(tuner, (GainRequest{"LNA", GainValue::db(20.7)}));
    EXPECT_NE(tuner, (GainRequest{"TUNER", GainValue::automatic()}));
    EXPECT_EQ((GainRequest{"TUNER", GainValue::automatic()}), (GainRequest{"TUNER", GainValue::automatic()}));
    // Three entries go in and two stay, because the second equals the first. Equal requests must
    // also hash alike, or the set could keep both.
    const std::unordered_set<GainRequest> set = {tuner, GainRequest{"TUNER", GainValue::db(20.7)},
                                                 GainRequest{"LNA", GainValue::automatic()}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(JobInterfacesTest, ExclusiveCaptureWithoutGainsEqualsAnEmptyList) {
    // Sets the range alone, so equality with the spelled-out request also pins the defaults of the
    // other fields.
    ExclusiveCaptureRequest implicit;
    implicit.rangeHz = {88'000'000, 108'000'000};
    const ExclusiveCaptureRequest explicitEmpty{{88'000'000, 108'000'000}, std::nullopt, false, {}};
    EXPECT_TRUE(implicit.gains.empty());
    EXPECT_EQ(implicit, explicitEmpty);
    EXPECT_EQ(AllocationRequest(implicit), AllocationRequest(explicitEmpty));

    ExclusiveCaptureRequest withGain = explicitEmpty;
    withGain.gains.push_back({"TUNER", GainValue::db(30)});
    EXPECT_NE(AllocationRequest(withGain), AllocationRequest(explicitEmpty));
}

TEST(JobInterfacesTest, RequestsOfDifferentKindsDiffer) {
    // One id is shared by all the requests below, since each default-constructed DeviceID is new
    // and would make them differ by itself.
    const DeviceID device;
    const AllocationRequest channel = ChannelRequest{145'500'000, 12'500, DemodMode::nfm, device, false};
    const AllocationRequest iq = CaptureIQRequest{145'500'000, 2'400'000, device, false};
    EXPECT_NE(channel, iq);
    EXPECT_EQ(channel,
              (AllocationRequest{ChannelRequest{145'500'000, 12'500, DemodMode::nfm, device, false}}));
    EXPECT_NE(channel,
              (AllocationRequest{ChannelRequest{145'500'000, 12'500, DemodMode::nfm, std::nullopt, false}}));
    EXPECT_NE(channel,
              (AllocationRequest{ChannelRequest{145'500'000, 12'500, DemodMode::nfm, device, true}}));
    EXPECT_NE(channel,
              (AllocationRequest{ChannelRequest{145'500'000, 12'500, DemodMode::am, device, false}}));
}

TEST(JobInterfacesTest, DeclinedResults) {
    const AllocationResult busy = Declined{"DEVICE_BUSY", "The radio is in use by a client."};
    ASSERT_TRUE(std::holds_alternative<Declined>(busy));
    EXPECT_EQ(std::get<Declined>(busy), (Declined{"DEVICE_BUSY", "The radio is in use by a client."}));
    EXPECT_NE(std::get<Declined>(busy), (Declined{"NO_DEVICE", "The radio is in use by a client."}));
    const AllocationResult none = std::shared_ptr<CaptureLease>();
    // A null lease still selects alternative 1: the index follows the pointer's type, not whether
    // it points to anything, so the index alone does not prove that a lease exists.
    EXPECT_EQ(none.index(), 1u);
}

} // namespace
} // namespace corvane::engine
