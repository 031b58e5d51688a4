// A part URI from a manifest, a row or the remote-control channel: it reads back into a job id and a
// part number that form the same part again, or into nothing.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Recordings/RecordingPartRef.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using corvane::app::RecordingPartRef;
    if (const auto ref = RecordingPartRef::parse(text)) {
        FUZZ_CHECK(!ref->jobID.empty() && ref->jobID.find('/') == std::string::npos);
        FUZZ_CHECK(ref->recordingURI() == std::string(RecordingPartRef::prefix) + ref->jobID);
        FUZZ_CHECK(RecordingPartRef::parse(ref->recordingURI() + "/" + std::to_string(ref->part)) == ref);
        FUZZ_CHECK(RecordingPartRef::recordingID(ref->recordingURI()) == ref->jobID);
    }
    if (const auto id = RecordingPartRef::recordingID(text)) {
        FUZZ_CHECK(!id->empty() && id->find('/') == std::string::npos);
        FUZZ_CHECK(!RecordingPartRef::parse(text));
    }
    return 0;
}
