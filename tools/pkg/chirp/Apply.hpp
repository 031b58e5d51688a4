#pragma once

#include "pkg/bookmarkfile/Bookmark.hpp"
#include "pkg/bookmarks/Store.hpp"
#include "pkg/chirp/Row.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::chirp {

// What an import did, each list in row order.
struct Result {
    std::vector<bookmarks::Bookmark> Added;
    std::vector<bookmarks::Bookmark> Updated; // replaced a bookmark of the same name and frequency
    std::vector<chirp::Skipped> Skipped;
};

// Keeps every row in the store (memory only: the caller saves). A row the store refuses is skipped
// with the store's message; the import as a whole never fails.
Result Apply(bookmarks::Store& store, const std::vector<Row>& rows, const std::string& tag);

// The plan channel's name at the frequency (within 6 kHz), else the frequency for people.
std::string NameFor(uint64_t hz);

// The file's base name without its extension: the tag an import adds.
std::string Tag(std::string_view path);

} // namespace corvane::tools::chirp
