/*
 * Builds bookmark errors and their text form. Each factory passes its kind and values to the one
 * private constructor, which composes the description from them once.
 */
#include "CorvaneClient/Plan/BookmarkError.hpp"

namespace corvane::app {

namespace {

// With no default label, a compiler can warn when a new Kind has no case here. The last return
// serves a value outside the enumerators.
const char* caseName(BookmarkError::Kind kind) {
    switch (kind) {
    case BookmarkError::Kind::malformed:
        return "malformed";
    case BookmarkError::Kind::notLoaded:
        return "notLoaded";
    case BookmarkError::Kind::noSuchBookmark:
        return "noSuchBookmark";
    case BookmarkError::Kind::invalidTone:
        return "invalidTone";
    case BookmarkError::Kind::emptyName:
        return "emptyName";
    case BookmarkError::Kind::unspecifiedMode:
        return "unspecifiedMode";
    }
    return "unknown";
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

} // namespace

BookmarkError::BookmarkError(Kind kind, std::string text, std::vector<std::string> candidates)
    : kind_(kind), text_(std::move(text)), candidates_(std::move(candidates)) {
    // This runs after the initialiser list because description() reads the other three members.
    // Storing the text gives what() a string that lives as long as the error.
    description_ = description();
}

BookmarkError BookmarkError::malformed(std::string readerText) {
    return {Kind::malformed, std::move(readerText), {}};
}
BookmarkError BookmarkError::notLoaded(std::string path) {
    return {Kind::notLoaded, std::move(path), {}};
}
BookmarkError BookmarkError::noSuchBookmark(std::string idOrName, std::vector<std::string> candidates) {
    return {Kind::noSuchBookmark, std::move(idOrName), std::move(candidates)};
}
BookmarkError BookmarkError::invalidTone(std::string toneText) {
    return {Kind::invalidTone, std::move(toneText), {}};
}
BookmarkError BookmarkError::emptyName() {
    return {Kind::emptyName, {}, {}};
}
BookmarkError BookmarkError::unspecifiedMode() {
    return {Kind::unspecifiedMode, {}, {}};
}

std::string BookmarkError::description() const {
    std::string out = caseName(kind_);
    // These two kinds carry no values, so the bare name is the whole text.
    if (kind_ == Kind::emptyName || kind_ == Kind::unspecifiedMode) {
        return out;
    }
    out += "(" + quoted(text_);
    // The list is written even when empty: noSuchBookmark("x", candidates: []).
    if (kind_ == Kind::noSuchBookmark) {
        out += ", candidates: [";
        for (size_t i = 0; i < candidates_.size(); ++i) {
            out += (i == 0 ? "" : ", ") + quoted(candidates_[i]);
        }
        out += "]";
    }
    return out + ")";
}

} // namespace corvane::app
