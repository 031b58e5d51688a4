/*
 * Reduces a mono 16-bit WAV part to a few bar heights from 0 to 1. The file is checked and its
 * samples located first, then streamed in blocks while squares and counts build up per column. A
 * column may span several blocks, so the mean squares go through level after the last read.
 */
#include "CorvaneClient/Recordings/LevelGraph.hpp"

#include "common/WAVChunks.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::app {

LevelGraph::ReadError::ReadError(Kind k, std::string p)
    : std::runtime_error(p + (k == Kind::unreadable ? ": cannot be read" : ": is not a mono 16-bit PCM WAV part")),
      kind(k), path(std::move(p)) {}

// At 1.6 columns a second, 10 s gives 16, 1 s rounds to 2 and is raised to 4, and a minute's 96 is
// cut to 40. The clamp comes before the cast because converting an oversized double to int is
// undefined.
int LevelGraph::columnCount(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return 4;
    const double r = std::round(seconds * columnsPerSecond);
    return static_cast<int>(std::clamp(r, 4.0, static_cast<double>(maxColumns)));
}

float LevelGraph::level(double meanSquare) {
    // The negated test also catches NaN, and returning here keeps log10 away from 0.
    if (!(meanSquare > 0) || !std::isfinite(meanSquare))
        return 0;
    // A mean square of 0.01 is -20 dBFS, so (-20 + 60) / 60 gives about 0.67.
    const float v = (static_cast<float>(10 * std::log10(meanSquare)) - floorDBFS) / -floorDBFS;
    return v < 0 ? 0.0f : std::min(v, 1.0f);
}

namespace {

// Exactly, in integers. Two squares of 16-bit samples fit 32 unsigned bits (2 × 2^30), so the
// samples are squared in pairs, which vectorises well; a block's sum fits 64 bits.
uint64_t sumOfSquares(const int16_t* values, size_t count) {
    uint64_t sum = 0;
    size_t s = 0;
    for (; s + 1 < count; s += 2) {
        const int32_t a = values[s];
        const int32_t b = values[s + 1];
        sum += static_cast<uint32_t>(a * a) + static_cast<uint32_t>(b * b);
    }
    if (s < count)
        sum += static_cast<uint32_t>(values[s] * values[s]);
    return sum;
}

} // namespace

std::vector<float> LevelGraph::columns(const std::string& path, int columns) {
    if (columns < 1)
        return {};
    // Without blocking, so a FIFO in the part's place cannot hang the file worker.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw ReadError(ReadError::Kind::unreadable, path);
    // Closes the descriptor on the throws and early returns below as well.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw std::system_error(errno, std::generic_category(), "stat " + path);
    if (!S_ISREG(info.st_mode))
        throw ReadError(ReadError::Kind::notARecordingWAV, path);
    const auto walk = corvane::walkWAVChunks(fd, static_cast<uint64_t>(info.st_size), path);
    if (walk.outcome != corvane::WAVChunkWalk::Outcome::data)
        throw ReadError(ReadError::Kind::notARecordingWAV, path);
    const uint64_t n = walk.dataLength / 2;
    if (n == 0)
        return {};
    // With no more columns than samples, every column covers at least one sample.
    const uint64_t k = std::min<uint64_t>(n, static_cast<uint64_t>(columns));
    std::vector<double> sums(k, 0.0);
    std::vector<uint64_t> counts(k, 0);
    constexpr size_t block = 65536;
    std::vector<int16_t> values(block);
    uint64_t read = 0;
    while (read < n) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(n - read, block));
        const ssize_t got = corvane::preadFully(fd, values.data(), want * 2, walk.dataOffset + read * 2);
        if (got < 0)
            throw std::system_error(errno, std::generic_category(), "read " + path);
        const size_t samples = static_cast<size_t>(got) / 2;
        // Data that ends early stops the loop; columns not reached keep a count of 0 and come out
        // as 0.
        if (samples == 0)
            break;
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < samples; ++i)
            {
                const auto v = static_cast<uint16_t>(values[i]);
                values[i] = static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
            }
        }
        // Column boundaries fall where k × g / n steps; walk them instead of dividing per sample.
        uint64_t g = read;
        // With n = 10 and k = 4 the columns start at samples 0, 3, 5 and 8: for g = 3, column is
        // 12 / 10 = 1 and nextStart is (20 + 3) / 4 = 5.
        size_t i = 0;
        while (i < samples) {
            // 128-bit products: k × g overflows 64 bits for parts beyond 2^58 samples.
            const auto column = static_cast<uint64_t>(static_cast<unsigned __int128>(k) * g / n);
            const uint64_t j = std::min(column, k - 1);
            // The first sample of column j + 1: the least g' with k × g' ≥ (j + 1) × n.
            const auto nextStart = static_cast<uint64_t>((static_cast<unsigned __int128>(j + 1) * n + k - 1) / k);
            // Stops at the column's end or the block's, whichever comes first; the next block
            // resumes an unfinished column.
            const size_t end = static_cast<size_t>(std::min<uint64_t>(samples, i + (nextStart - g)));
            // Dividing by 32768 squared makes full scale 1, which is 0 dBFS.
            sums[j] += static_cast<double>(sumOfSquares(values.data() + i, end - i)) / (32768.0 * 32768.0);
            counts[j] += end - i;
            g += end - i;
            i = end;
        }
        read += samples;
        if (samples < want)
            break;
    }
    std::vector<float> out(k);
    for (uint64_t j = 0; j < k; ++j)
        out[j] = counts[j] == 0 ? 0.0f : level(sums[j] / static_cast<double>(counts[j]));
    return out;
}

} // namespace corvane::app
