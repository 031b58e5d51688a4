#pragma once

#include <google/protobuf/message.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::prototest {

// One encoding edge case of the schema. The input is either binary (as another writer would send
// it) or JSON; the decoded message must pass `check` after every round trip, print as `json`
// (compared as parsed objects), and, when `wire` is set, encode to exactly those bytes. A binary
// decode keeps `unknownField` (a number the schema never gives out) and re-encodes it; JSON has no
// place for it.
struct RoundTripCase {
    std::string name;
    std::string typeName;
    std::string binaryIn;
    std::string jsonIn;
    std::string json;
    std::string wire;
    std::function<void(const google::protobuf::Message&)> check;
    int unknownField = 0;
};

// Names the case in test listings.
void PrintTo(const RoundTripCase& c, std::ostream* out);

const std::vector<RoundTripCase>& roundTripCases();

// A fresh message of the case's type, decoded from its binary or JSON input.
std::unique_ptr<google::protobuf::Message> decodeInput(const RoundTripCase& c);

} // namespace corvane::prototest
