// An independent client in another language against our generated server code: the Python
// stubs of the same schema call a C++ stub server over a Unix socket, and Python's JSON mapping of
// the round-trip fixtures must agree with ours.

#include "PeerStubServer.hpp"
#include "RoundTripCases.hpp"
#include "TempDir.hpp"
#include "TestEnvironment.hpp"
#include "TestProcess.hpp"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One line per fixture: name, message type, binary (hex) and our JSON, tab-separated. Our JSON
// has no raw tabs or newlines: the mapping escapes them inside strings.
void writeFixtures(const fs::path& file) {
    std::ofstream out(file);
    for (const auto& c : corvane::prototest::roundTripCases()) {
        auto decoded = corvane::prototest::decodeInput(c);
        ASSERT_NE(decoded, nullptr) << c.name;
        std::string json;
        ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*decoded, &json).ok()) << c.name;
        out << c.name << '\t' << c.typeName << '\t' << hex(decoded->SerializeAsString()) << '\t' << json
            << '\n';
    }
    ASSERT_TRUE(out.good());
}

TEST(Peer, PythonClientTalksToOurServerAndAgreesOnJson) {
    const corvane::testing::TempDir dir("corvane-peer");
    const std::string socket = dir.path() + "/s.sock";
    ASSERT_LE(socket.size(), 107u) << "a unix: path holds at most 107 bytes: " << socket;
    const fs::path fixtures = fs::path(dir.path()) / "fixtures.tsv";
    writeFixtures(fixtures);

    corvane::prototest::PeerStubServer server("unix:" + socket);
    // The status is 128 + signal when killed, -1 when the client cannot start.
    const int status =
        corvane::testing::runToEnd({"/usr/bin/python3", CORVANE_PEER_CLIENT, "unix:" + socket,
                                    fixtures.string(), std::to_string(corvane::prototest::kLargeTextBytes)},
                                   corvane::testing::pythonStubsEnvironment(), 120s);
    EXPECT_EQ(status, 0) << "the Python client reported failures above (status " << status << ")";
}

} // namespace
