#pragma once

#include "CorvaneClient/Plan/Bookmarks.hpp"

#include <corvane/v1/common.pb.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// The text is no CHIRP export: no header, or no Frequency column in it.
class CHIRPError : public std::exception {
public:
    enum class Kind { noFrequencyColumn };
    Kind kind() const { return Kind::noFrequencyColumn; }
    const char* what() const noexcept override { return "no Frequency column"; }
};

// The import of a CHIRP CSV export into the bookmark store. Apart from the store apply() writes
// into, nothing here touches the disk.
struct CHIRP {
    // One memory that can become a bookmark.
    struct Row {
        int line = 0;
        std::string name;
        uint64_t hz = 0;
        v1::DemodMode mode = v1::DEMOD_MODE_UNSPECIFIED;
        uint32_t bandwidthHz = 0;
        bool modeFromBand = false;
        std::string tone; // as Tone::parse accepts it, or empty
        std::string note;
        std::string duplex; // "+", "-", "split", "off" or empty
        int64_t offsetHz = 0;
        std::vector<std::string> warnings;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // A memory skipped, or a warning about one that was kept.
    struct Skipped {
        int line = 0;
        std::string reason;

        friend bool operator==(const Skipped&, const Skipped&) = default;
    };

    struct Parsed {
        std::vector<Row> rows;
        std::vector<Skipped> skipped;

        friend bool operator==(const Parsed&, const Parsed&) = default;
    };

    struct Result {
        std::vector<Bookmark> added;
        std::vector<Bookmark> updated;
        std::vector<Skipped> skipped;
        std::vector<Skipped> warnings;

        friend bool operator==(const Result&, const Result&) = default;
    };

    // The header and every memory after it, in line order. Numbers are read without the locale.
    // Throws CHIRPError without a header naming a Frequency column.
    static Parsed parse(std::string_view text);
    // Writes the rows into a loaded store, tagging each bookmark; a memory of the same name on the
    // same frequency refreshes its bookmark. Throws the store's errors other than an empty name or
    // an unspecified mode; the rows written before stay written.
    static Result apply(const std::vector<Row>& rows, BookmarkStore& store, std::string_view tag);
    // The parse's skipped lines and the apply's, by line number; on one line the parse's first.
    static std::vector<Skipped> skippedInOrder(std::vector<Skipped> parsed,
                                               const std::vector<Skipped>& applied);
    static std::string summary(const Result& result, std::string_view file);
    static std::string refusalWords(std::string_view file);
};

} // namespace corvane::app
