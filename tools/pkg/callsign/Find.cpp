/*
 * Finds call signs in free text, whether written out, spelled with phonetic words or mixed. The
 * text is split at white space, each word is trimmed and, where possible, read as a spelled piece,
 * and neighbouring pieces are joined into one run. Find then cuts a portable suffix from each run
 * and keeps those that match the call pattern as a whole. Two calls side by side, with no plain
 * word or closing punctuation between them, therefore form one run and give no result.
 */
#include "pkg/callsign/Find.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <regex>
#include <utility>

namespace corvane::tools::callsign {

namespace {

struct Spoken {
    std::string_view word;
    char spells;
};

// Lower-case words and the character each spells.
constexpr std::array<Spoken, 44> kSpoken = {{
    {"alpha", 'A'},   {"alfa", 'A'},     {"bravo", 'B'},   {"charlie", 'C'}, {"delta", 'D'},
    {"echo", 'E'},    {"foxtrot", 'F'},  {"golf", 'G'},    {"hotel", 'H'},   {"india", 'I'},
    {"juliet", 'J'},  {"juliett", 'J'},  {"kilo", 'K'},    {"lima", 'L'},    {"mike", 'M'},
    {"november", 'N'}, {"oscar", 'O'},   {"papa", 'P'},    {"quebec", 'Q'},  {"romeo", 'R'},
    {"sierra", 'S'},  {"tango", 'T'},    {"uniform", 'U'}, {"victor", 'V'},  {"whiskey", 'W'},
    {"whisky", 'W'},  {"x-ray", 'X'},    {"xray", 'X'},    {"yankee", 'Y'},  {"zulu", 'Z'},
    {"zero", '0'},    {"oh", '0'},       {"one", '1'},     {"two", '2'},     {"three", '3'},
    {"four", '4'},    {"five", '5'},     {"six", '6'},     {"seven", '7'},   {"eight", '8'},
    {"nine", '9'},    {"niner", '9'},    {"slash", '/'},   {"stroke", '/'},
}};

// Words that may sit inside a spelled run without ending it.
constexpr std::array<std::string_view, 1> kFillers = {"number"};

// Group 1 is the prefix and group 2 the suffix, and isCallsign reads the length of both. K1ABC
// splits into K, 1 and ABC; 2E0ABC into 2E, 0 and ABC. The static regex is built once, on first
// use.
const std::regex& pattern() {
    static const std::regex re("^([A-Z]{1,2}|[0-9][A-Z])[0-9]([A-Z]{1,3})$");
    return re;
}

// Only a final /P or /M is cut. Any other slash stays in the run and makes the pattern fail.
const std::regex& portable() {
    static const std::regex re("/[PM]$");
    return re;
}

// One code point of `text` at `at`: its value (-1 for a byte that starts no valid sequence) and length.
std::pair<utf8proc_int32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
    utf8proc_int32_t cp = -1;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                    static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    // A bad byte counts as one step, so the callers' loops still advance and pick up again at the
    // next byte.
    if (n <= 0) {
        return {-1, 1};
    }
    return {cp, static_cast<std::size_t>(n)};
}

bool isSpace(utf8proc_int32_t cp) {
    if (cp < 0) {
        return false;
    }
    // Tab, the line breaks and U+0085 are control characters, which the separator categories below
    // would miss.
    switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
        return true;
    default:
        break;
    }
    const auto c = utf8proc_category(cp);
    return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
}

// A letter, a digit or "/": what trimming keeps at a word's ends.
bool kept(utf8proc_int32_t cp) {
    if (cp < 0) {
        return false;
    }
    if (cp == '/') {
        return true;
    }
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
        return true;
    default:
        return false;
    }
}

// The views point into text, which must outlive them. start is npos between words, and a byte that
// is no valid UTF-8 counts as part of a word.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        const auto [cp, n] = codePointAt(text, at);
        if (isSpace(cp)) {
            if (start != std::string_view::npos) {
                out.push_back(text.substr(start, at - start));
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += n;
    }
    if (start != std::string_view::npos) {
        out.push_back(text.substr(start));
    }
    return out;
}

// Cuts only at the ends: (DL1ABC) gives DL1ABC, while a mark inside a word stays. A word with
// nothing to keep gives an empty view.
std::string_view trimmed(std::string_view word) {
    std::size_t begin = 0;
    while (begin < word.size()) {
        const auto [cp, n] = codePointAt(word, begin);
        if (kept(cp)) {
            break;
        }
        begin += n;
    }
    // The end: the last kept code point found walking forward from `begin`.
    std::size_t end = begin;
    for (std::size_t at = begin; at < word.size();) {
        const auto [cp, n] = codePointAt(word, at);
        at += n;
        if (kept(cp)) {
            end = at;
        }
    }
    return word.substr(begin, end - begin);
}

std::string lowered(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    for (std::size_t at = 0; at < word.size();) {
        const auto [cp, n] = codePointAt(word, at);
        if (cp < 0) {
            out.push_back(word[at]);
        } else {
            // Four bytes hold the longest UTF-8 sequence.
            utf8proc_uint8_t bytes[4];
            const auto len = utf8proc_encode_char(utf8proc_tolower(cp), bytes);
            out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len));
        }
        at += n;
    }
    return out;
}

bool asciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool asciiDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Piece {
    std::string text;
    bool phonetic = false;
};

// The spelled piece a trimmed word stands for, if it is one.
std::optional<Piece> pieceOf(std::string_view word, const std::string& lower) {
    // The table comes first, or "one" would be refused below as several letters without a digit.
    for (const auto& s : kSpoken) {
        if (s.word == lower) {
            return Piece{std::string(1, s.spells), true};
        }
    }
    // A lower-case a or i is taken as an English word; the capitals still count as spelled
    // letters.
    if (word.empty() || word == "a" || word == "i") {
        return std::nullopt;
    }
    bool digit = false;
    for (const char c : word) {
        if (!asciiLetter(c) && !asciiDigit(c) && c != '/') {
            return std::nullopt;
        }
        digit = digit || asciiDigit(c);
    }
    // Several characters without a digit are an ordinary word: "and" stops here, while k1abc, 73
    // and a single b pass.
    if (word.size() != 1 && !digit) {
        return std::nullopt;
    }
    std::string upper(word);
    for (auto& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return Piece{std::move(upper), false};
}

// With run set, text holds the joined upper-case pieces; otherwise it is one word as it stood,
// punctuation included. phonetic tells that at least one piece came from the word table.
struct Token {
    std::string text;
    bool run = false;
    bool phonetic = false;
};

// Fillers met inside an open run wait in pending until the next word decides. In "kilo nine number
// alpha" the run goes on to K9A and "number" is dropped. If a plain word follows instead, the run
// is closed first and the fillers come out after it, which keeps the order of the text.
std::vector<Token> scan(std::string_view text) {
    std::vector<Token> out;
    std::string run;
    bool phonetic = false;
    std::vector<std::string_view> pending;
    const auto close = [&] {
        if (!run.empty()) {
            // std::exchange leaves run empty for the next one, which a plain move does not
            // promise.
            out.push_back({std::exchange(run, {}), true, phonetic});
        }
        phonetic = false;
    };
    for (const auto word : words(text)) {
        const auto trim = trimmed(word);
        const auto lower = lowered(trim);
        if (auto piece = pieceOf(trim, lower)) {
            run += piece->text;
            phonetic = phonetic || piece->phonetic;
            pending.clear();
            // Looks at the untrimmed word, since trimming has removed the mark. In "kilo nine.
            // alpha" the stop ends the run at K9. back() is valid because words gives no empty
            // word.
            if (const char last = word.back(); last == ',' || last == ';' || last == '.' || last == '?' || last == '!') {
                close();
            }
            continue;
        }
        if (!run.empty() && std::find(kFillers.begin(), kFillers.end(), lower) != kFillers.end()) {
            pending.push_back(word);
            continue;
        }
        close();
        for (const auto filler : pending) {
            out.push_back({std::string(filler), false, false});
        }
        pending.clear();
        out.push_back({std::string(word), false, false});
    }
    close();
    for (const auto filler : pending) {
        out.push_back({std::string(filler), false, false});
    }
    return out;
}

// A two-character prefix passes on the pattern alone. A single letter must be one of those listed,
// and a one-letter suffix then needs a phonetic word: "golf four alpha" gives G4A, while "G 4 A"
// is refused.
bool isCallsign(const std::string& text, bool phonetic) {
    std::smatch m;
    if (!std::regex_match(text, m, pattern())) {
        return false;
    }
    if (m.length(1) == 2) {
        return true;
    }
    const char prefix = text[0];
    const bool allowed = std::string_view("BFGKMNRW").find(prefix) != std::string_view::npos;
    return allowed && (m.length(2) >= 2 || phonetic);
}

} // namespace

std::vector<std::string> Find(std::string_view text) {
    std::vector<std::string> found;
    for (auto& token : scan(text)) {
        if (!token.run) {
            continue;
        }
        std::string call = std::regex_replace(token.text, portable(), "");
        // The duplicate check comes after the suffix is cut, so K1ABC/P and K1ABC count as one
        // call.
        if (isCallsign(call, token.phonetic) && std::find(found.begin(), found.end(), call) == found.end()) {
            found.push_back(std::move(call));
        }
    }
    return found;
}

} // namespace corvane::tools::callsign
