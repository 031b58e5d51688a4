/*
 * Checks how a client's identity is taken from request metadata and how the resulting value
 * behaves. A parameterised suite feeds lists of key and value pairs through fromMetadata and
 * compares whole results, so each row pins the id, kind and label together. The remaining tests
 * cover the fixed daemon value, the copy into the clientInfo message, and equality together with
 * hashing.
 */
#include "CorvaneServer/ClientContext.hpp"

#include <ostream>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace {

using corvane::server::ClientContext;
using corvane::server::ClientMetadata;

// The pairs go in as listed, and their order matters because repeated keys are resolved by
// position. The expected texts are id, kind and label, in that order.
struct MetadataCase {
    const char* name;
    ClientMetadata metadata;
    ClientContext expected;
};

// Keeps test listings to the case name.
void PrintTo(const MetadataCase& c, std::ostream* out) {
    *out << c.name;
}

class ClientContextFromMetadata : public testing::TestWithParam<MetadataCase> {};

// The comparison relies on ClientContext's own equality, which the last test checks one field at a
// time.
TEST_P(ClientContextFromMetadata, TakesTheFieldsByTheirRules) {
    EXPECT_EQ(ClientContext::fromMetadata(GetParam().metadata), GetParam().expected);
}

// An empty id or kind is skipped in favour of a later value: "", "app_X", "app_Y" gives "app_X".
// The label takes its first value even when that is empty, so "", "corv" gives "". A kind left
// without a value becomes "unknown", while id and label stay empty. Kinds are not checked against
// a list, and keys must match in full. Row names become test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientContextFromMetadata,
    testing::Values(
        MetadataCase{"NoKeys", {}, {"", "unknown", ""}},
        MetadataCase{"AllThree",
                     {{"corvane-client-id", "cli_01J0000000000000000000000A"},
                      {"corvane-client-kind", "cli"},
                      {"corvane-client-label", "corv"}},
                     {"cli_01J0000000000000000000000A", "cli", "corv"}},
        MetadataCase{
            "IdFirstEmptyThenSet",
            {{"corvane-client-id", ""}, {"corvane-client-id", "app_X"}, {"corvane-client-id", "app_Y"}},
            {"app_X", "unknown", ""}},
        MetadataCase{"IdOnlyEmpty", {{"corvane-client-id", ""}}, {"", "unknown", ""}},
        MetadataCase{"KindPresentButEmpty", {{"corvane-client-kind", ""}}, {"", "unknown", ""}},
        MetadataCase{"KindFirstEmptyThenSet",
                     {{"corvane-client-kind", ""}, {"corvane-client-kind", "mcp"}},
                     {"", "mcp", ""}},
        MetadataCase{"UnconventionalKindKept", {{"corvane-client-kind", "robot"}}, {"", "robot", ""}},
        MetadataCase{"LabelFirstEmptyWins",
                     {{"corvane-client-label", ""}, {"corvane-client-label", "corv"}},
                     {"", "unknown", ""}},
        MetadataCase{"LabelFirstValueWins",
                     {{"corvane-client-label", "corv mcp"}, {"corvane-client-label", "corv"}},
                     {"", "unknown", "corv mcp"}},
        MetadataCase{"OtherKeysIgnored",
                     {{"user-agent", "grpc-c++"},
                      {"corvane-client", "x"},
                      {"corvane-client-id-bin", "y"},
                      {"corvane-client-kind", "app"}},
                     {"", "app", ""}},
        MetadataCase{"KeysInterleaved",
                     {{"corvane-client-label", "Corvane"},
                      {"corvane-client-id", ""},
                      {"corvane-client-kind", "app"},
                      {"corvane-client-id", "app_Z"}},
                     {"app_Z", "app", "Corvane"}}),
    [](const testing::TestParamInfo<MetadataCase>& info) { return std::string(info.param.name); });

TEST(ClientContext, DaemonContextHasItsThreeTexts) {
    EXPECT_EQ(ClientContext::daemon(), (ClientContext{"daemon", "daemon", "corvaned"}));
}

TEST(ClientContext, ClientInfoCopiesEveryField) {
    const auto info = ClientContext{"app_Q", "app", "Corvane"}.clientInfo();
    EXPECT_EQ(info.client_id(), "app_Q");
    EXPECT_EQ(info.kind(), "app");
    EXPECT_EQ(info.label(), "Corvane");
}

TEST(ClientContext, EqualityAndHashCoverAllThreeFields) {
    const ClientContext base{"cli_A", "cli", "corv"};
    // Each entry differs from base in exactly one field, so an equality that skipped a field would
    // fail on the entry that changes it.
    const ClientContext others[] = {{"cli_B", "cli", "corv"}, {"cli_A", "job", "corv"}, {"cli_A", "cli", ""}};
    for (const auto& other : others)
        EXPECT_NE(base, other) << other.id << "/" << other.kind << "/" << other.label;

    // The two equal values collapse into one element; the three others bring the size to 1 + 3 =
    // 4.
    std::unordered_set<ClientContext> set{base, ClientContext{"cli_A", "cli", "corv"}};
    for (const auto& other : others)
        set.insert(other);
    EXPECT_EQ(set.size(), 4u);
    // Equal values built separately must hash alike, or unordered lookups would miss them. Unequal
    // hashes are not demanded of the others, since collisions are legal.
    EXPECT_EQ(std::hash<ClientContext>{}(base),
              std::hash<ClientContext>{}(ClientContext{"cli_A", "cli", "corv"}));
}

} // namespace
