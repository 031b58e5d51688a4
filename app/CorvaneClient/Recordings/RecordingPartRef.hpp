// A part URI read back into its recording's job id and part number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app {

struct RecordingPartRef {
    static constexpr std::string_view prefix = "corv://recordings/";

    std::string jobID; // never empty, never holds a "/"
    int64_t part = 0;

    // The prefix, then a job id and a decimal part number; empty pieces between slashes are dropped.
    static std::optional<RecordingPartRef> parse(std::string_view uri);
    // As parse, the job id a view into the URI: a page of speech records parses thousands.
    struct View {
        std::string_view jobID;
        int64_t part = 0;
    };
    static std::optional<View> view(std::string_view uri);
    // The job id of a bare recording URI: the prefix and a rest without any "/".
    static std::optional<std::string> recordingID(std::string_view uri);
    std::string recordingURI() const { return std::string(prefix) + jobID; }
    friend bool operator==(const RecordingPartRef&, const RecordingPartRef&) = default;
};

} // namespace corvane::app
