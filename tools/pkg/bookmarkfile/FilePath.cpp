/*
 * Picks the path of the bookmarks file; an override that is set but empty counts as unset and
 * falls through to the default.
 */
#include "pkg/bookmarkfile/FilePath.hpp"

#include "common/DataFile.hpp"

namespace corvane::tools::bookmarks {

std::string ResolvePath(const LookupEnv& lookup) {
    if (auto v = lookup("CORVANE_BOOKMARKS"); v && !v->empty()) {
        return *v;
    }
    return DefaultPath(lookup);
}

std::string DefaultPath(const LookupEnv& lookup) {
    return common::dataFilePath(lookup, "bookmarks.json");
}

} // namespace corvane::tools::bookmarks
