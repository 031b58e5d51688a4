/*
 * Carries a refusal as a kind, a text and a list of candidates, throwable as a std::exception. The
 * constructor is private, so a new error comes from a factory that fills just the values its kind
 * uses.
 */
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace corvane::app {

// The bookmark store's refusals. Its text form names the case and its values:
// noSuchBookmark("x", candidates: ["x (bm_1)", "x (bm_2)"]).
class BookmarkError : public std::exception {
public:
    enum class Kind { malformed, notLoaded, noSuchBookmark, invalidTone, emptyName, unspecifiedMode };

    static BookmarkError malformed(std::string readerText);
    static BookmarkError notLoaded(std::string path);
    static BookmarkError noSuchBookmark(std::string idOrName, std::vector<std::string> candidates = {});
    static BookmarkError invalidTone(std::string toneText);
    static BookmarkError emptyName();
    static BookmarkError unspecifiedMode();

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::vector<std::string>& candidates() const { return candidates_; }

    std::string description() const;
    // The pointer is good only while this error lives and is not assigned to.
    const char* what() const noexcept override { return description_.c_str(); }

    // description_ is left out because it is derived from the three members compared.
    friend bool operator==(const BookmarkError& a, const BookmarkError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.candidates_ == b.candidates_;
    }

private:
    BookmarkError(Kind kind, std::string text, std::vector<std::string> candidates);

    Kind kind_;
    std::string text_;
    std::vector<std::string> candidates_;
    std::string description_;
};

} // namespace corvane::app
