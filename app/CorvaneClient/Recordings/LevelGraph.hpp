// The small level graph of a recorded audio part, read from its WAV file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::app {

struct LevelGraph {
    static constexpr int maxColumns = 40;
    static constexpr double columnsPerSecond = 1.6;
    static constexpr float floorDBFS = -60;

    // Why a part gives no graph. System errors while reading an opened file are std::system_error.
    struct ReadError : std::runtime_error {
        enum class Kind { unreadable, notARecordingWAV };
        Kind kind;
        std::string path;
        ReadError(Kind k, std::string p);
        friend bool operator==(const ReadError& a, const ReadError& b) { return a.kind == b.kind && a.path == b.path; }
    };

    // 4 to 40 columns, 1.6 a second.
    static int columnCount(double seconds);
    // At most `columns` values 0 to 1, each the rms level of one stretch of the part from -60 to 0 dBFS.
    // Blocks on the file; streams it in blocks, holding only the sums.
    static std::vector<float> columns(const std::string& wavPath, int columns);
    static float level(double meanSquare);
};

} // namespace corvane::app
