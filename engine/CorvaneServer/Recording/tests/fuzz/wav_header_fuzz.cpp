// A part file as the crash repair finds it: whatever its bytes, the header check never fails, and
// patching changes only the two length fields, after which a file with samples needs no repair.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "CorvaneServer/Recording/WAVHeader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace WAVHeader = corvane::server::WAVHeader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::fuzz::Scratch scratch;
    const std::string path = scratch.write("part.wav", data, size);
    const bool needed = WAVHeader::needsRepair(path);
    FUZZ_CHECK(!needed || size > WAVHeader::size);
    WAVHeader::patchLengths(path);
    const auto after = corvane::server::readTextFile(path);
    FUZZ_CHECK(after && after->size() == size);
    const std::string before(reinterpret_cast<const char*>(data), size);
    if (size <= WAVHeader::size) {
        FUZZ_CHECK(*after == before);
        return 0;
    }
    FUZZ_CHECK(!WAVHeader::needsRepair(path));
    // Everything but the RIFF size (4..7) and the data length (40..43) is as it was.
    FUZZ_CHECK(after->compare(0, 4, before, 0, 4) == 0);
    FUZZ_CHECK(after->compare(8, 32, before, 8, 32) == 0);
    FUZZ_CHECK(after->compare(44, std::string::npos, before, 44, std::string::npos) == 0);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(size - WAVHeader::size);
    std::uint32_t written = 0;
    std::memcpy(&written, after->data() + 40, 4); // little-endian hosts
    FUZZ_CHECK(written == dataBytes);
    std::memcpy(&written, after->data() + 4, 4);
    FUZZ_CHECK(written == dataBytes + 36);
    return 0;
}
