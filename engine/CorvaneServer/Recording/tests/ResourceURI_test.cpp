#include <gtest/gtest.h>

#include "CorvaneServer/Recording/ResourceURI.hpp"

namespace corvane::server {
namespace {

using UriKind = ResourceURI::Kind;

// The id is taken as it stands, even when empty, but a part number must be a whole number from 1
// to 9223372036854775807. A plus sign and leading zeros pass, so "/03" gives 3, while one above
// the maximum is refused and does not wrap. Only recordings take a part, and the scheme and the
// kind are case-sensitive.
TEST(ResourceURI, ParsesTheThreeForms) {
    const std::string id = "job_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6";
    const std::vector<std::pair<std::string, std::optional<ResourceURI>>> cases = {
        {"corv://recordings/" + id, ResourceURI{UriKind::recording, id, std::nullopt}},
        {"corv://recordings/" + id + "/1", ResourceURI{UriKind::recording, id, 1}},
        {"corv://recordings/" + id + "/+3", ResourceURI{UriKind::recording, id, 3}},
        {"corv://recordings/" + id + "/03", ResourceURI{UriKind::recording, id, 3}},
        {"corv://recordings/" + id + "/9223372036854775807",
         ResourceURI{UriKind::recording, id, 9223372036854775807LL}},
        {"corv://recordings/", ResourceURI{UriKind::recording, "", std::nullopt}},
        {"corv://records/" + id, ResourceURI{UriKind::records, id, std::nullopt}},
        {"corv://scans/scan_x", ResourceURI{UriKind::scan, "scan_x", std::nullopt}},
        {"corv://recordings/" + id + "/0", std::nullopt},
        {"corv://recordings/" + id + "/-2", std::nullopt},
        {"corv://recordings/" + id + "/-0", std::nullopt},
        {"corv://recordings/" + id + "/x", std::nullopt},
        {"corv://recordings/" + id + "/+-3", std::nullopt},
        {"corv://recordings/" + id + "/++3", std::nullopt},
        {"corv://recordings/" + id + "/+", std::nullopt},
        {"corv://recordings/" + id + "/3 ", std::nullopt},
        {"corv://recordings/" + id + "/9223372036854775808", std::nullopt},
        {"corv://recordings/" + id + "/", std::nullopt},
        {"corv://recordings/" + id + "/1/2", std::nullopt},
        {"corv://recordings", std::nullopt},
        {"corv://Recordings/" + id, std::nullopt},
        {"corv:/recordings/" + id, std::nullopt},
        {"CORV://recordings/" + id, std::nullopt},
        {"corv://records/" + id + "/1", std::nullopt},
        {"corv://scans/a/b", std::nullopt},
        {"corv://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ResourceURI::parse(text), expected) << text;
}

// Without a part number the URI ends at the id; a trailing slash there would make parse() refuse
// it.
TEST(ResourceURI, RecordingURI) {
    EXPECT_EQ(recordingURI("job_x"), "corv://recordings/job_x");
    EXPECT_EQ(recordingURI("job_x", 4), "corv://recordings/job_x/4");
}

} // namespace
} // namespace corvane::server
