// The head of a WAV part as it lies on disk: the chunk walk finds mono 16-bit PCM samples inside the
// file, or refuses.

#include "FuzzCheck.hpp"

#include "common/WAVChunks.hpp"

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("wav", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const auto walk = corvane::walkWAVChunks(fd, size, "fuzz.wav");
    if (walk.outcome == corvane::WAVChunkWalk::Outcome::data) {
        FUZZ_CHECK(walk.formatTag == 1 && walk.channels == 1 && walk.bits == 16);
        FUZZ_CHECK(walk.dataOffset <= size || walk.dataLength == 0);
        FUZZ_CHECK(walk.dataLength == 0 || walk.dataOffset + walk.dataLength <= size);
    }
    return 0;
}
