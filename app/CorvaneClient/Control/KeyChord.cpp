/*
 * Reads key chords from text, builds them from a typed character and answers what a key event for
 * them carries: characters, key code and key class. A key is either a named one, looked up in
 * namedRows, or a single character, looked up in characterKeyCodes after lower-casing. parse
 * splits at plus signs, resolves the modifiers, then tries raw names, aliases and single
 * characters in that order. The tables are tied to the enums in the header by position, so the two
 * must change together.
 */
#include "CorvaneClient/Control/KeyChord.hpp"

#include "CorvaneClient/Text/CanonicalText.hpp"
#include "CorvaneClient/Text/Graphemes.hpp"
#include "CorvaneClient/Text/TextCase.hpp"

#include <utf8proc.h>

#include <map>
#include <vector>

namespace corvane::app {

namespace {

// One row holds all that is known of a named key: its exact text, its key code and the code point
// its event carries.
struct NamedRow {
    KeyChord::Named named;
    std::string_view raw;
    uint16_t code;
    char32_t character;
};

// Rows stand in the order of KeyChord::Named, since rowOf uses the enum value as index: tab has
// value 2 and finds the third row, code 48. A row put elsewhere would give wrong codes without any
// error.
constexpr NamedRow namedRows[] = {
    {KeyChord::Named::return_, "return", 36, 0x0D},
    {KeyChord::Named::escape, "escape", 53, 0x1B},
    {KeyChord::Named::tab, "tab", 48, 0x09},
    {KeyChord::Named::space, "space", 49, 0x20},
    {KeyChord::Named::delete_, "delete", 51, 0x7F},
    {KeyChord::Named::forwardDelete, "forward_delete", 117, 0xF728},
    {KeyChord::Named::up, "up", 126, 0xF700},
    {KeyChord::Named::down, "down", 125, 0xF701},
    {KeyChord::Named::left, "left", 123, 0xF702},
    {KeyChord::Named::right, "right", 124, 0xF703},
    {KeyChord::Named::home, "home", 115, 0xF729},
    {KeyChord::Named::end, "end", 119, 0xF72B},
    {KeyChord::Named::pageUp, "page_up", 116, 0xF72C},
    {KeyChord::Named::pageDown, "page_down", 121, 0xF72D},
};

// Same order as KeyChord::Modifier. modifierOf casts the index to the enum and rawText goes the
// other way, so "option" at index 2 is Modifier::option.
constexpr std::string_view modifierRaw[] = {"command", "shift", "option", "control"};

// Function-local statics: each table is built once, also when threads meet it first together.
const std::map<std::string_view, KeyChord::Modifier>& modifierWords() {
    using M = KeyChord::Modifier;
    // These words are accepted by parse alone; modifierOf knows just the four raw texts, so "cmd"
    // is a modifier here and unknown there. The views point at literals, which live as long as the
    // program.
    static const std::map<std::string_view, M> table{
        {"cmd", M::command},   {"command", M::command}, {"shift", M::shift},  {"opt", M::option},
        {"option", M::option}, {"alt", M::option},      {"ctrl", M::control}, {"control", M::control},
    };
    return table;
}

const std::map<std::string_view, KeyChord::Named>& namedAliases() {
    using N = KeyChord::Named;
    // Holds only spellings that namedRows lacks, because parse asks namedOf first: "page_up" is
    // found there and "pageup" here.
    static const std::map<std::string_view, N> table{
        {"enter", N::return_}, {"esc", N::escape},        {"backspace", N::delete_},
        {"pageup", N::pageUp}, {"pagedown", N::pageDown},
    };
    return table;
}

const std::map<char, uint16_t>& characterKeyCodes() {
    // Keys are unshifted and lower-case, so callers lower-case first and a shifted sign such as
    // "!" has no entry. The space entry serves typing(" "); the word "space" becomes a named key
    // and gets the same 49 from its row.
    static const std::map<char, uint16_t> table{
        {'a', 0},   {'s', 1},  {'d', 2},   {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},  {'x', 7},
        {'c', 8},   {'v', 9},  {'b', 11},  {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16},
        {'t', 17},  {'o', 31}, {'u', 32},  {'i', 34}, {'p', 35}, {'l', 37}, {'j', 38}, {'k', 40},
        {'n', 45},  {'m', 46}, {'1', 18},  {'2', 19}, {'3', 20}, {'4', 21}, {'6', 22}, {'5', 23},
        {'9', 25},  {'7', 26}, {'8', 28},  {'0', 29}, {'=', 24}, {'-', 27}, {']', 30}, {'[', 33},
        {'\'', 39}, {';', 41}, {'\\', 42}, {',', 43}, {'/', 44}, {'.', 47}, {' ', 49}, {'`', 50},
    };
    return table;
}

const NamedRow& rowOf(KeyChord::Named named) {
    return namedRows[static_cast<int>(named)];
}

std::string utf8(char32_t c) {
    // Four bytes is the longest UTF-8 form of a code point. The up arrow's 0xF700 takes three,
    // escape's 0x1B one; the string is built from the returned length, as no terminator is
    // written.
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Space separators and the tab go from both ends; line breaks stay.
std::string_view blanksTrimmed(std::string_view text) {
    const auto blank = [](utf8proc_int32_t c) {
        return c == '\t' || utf8proc_category(c) == UTF8PROC_CATEGORY_ZS;
    };
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(bytes + begin, static_cast<utf8proc_ssize_t>(end - begin), &c);
        // Malformed bytes stop the trimming and stay in the text, for parse to refuse later.
        if (n <= 0 || !blank(c)) {
            break;
        }
        begin += static_cast<std::size_t>(n);
    }
    while (end > begin) {
        // Back to the start of the last scalar.
        std::size_t start = end - 1;
        // Continuation bytes have the top bits 10. For a trailing ideographic space, E3 80 80,
        // this steps back two bytes to E3.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(bytes + start, static_cast<utf8proc_ssize_t>(end - start), &c);
        // The decoded scalar must reach exactly to the end; otherwise the tail is malformed and is
        // left alone.
        if (n <= 0 || static_cast<std::size_t>(n) != end - start || !blank(c)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

// With no buffer and no options the call merely decodes and counts, and a negative result reports
// bad UTF-8. Empty text counts as valid, so parse tests for that separately.
bool validUTF8(std::string_view text) {
    return utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                              static_cast<utf8proc_ssize_t>(text.size()), nullptr, 0,
                              static_cast<utf8proc_option_t>(0)) >= 0;
}

} // namespace

bool operator==(const KeyChord::Character& a, const KeyChord::Character& b) {
    // Equal bytes settle the common case without normalising. Otherwise "é" as one code point
    // equals "e" followed by a combining acute.
    return a.text == b.text || canonicalText(a.text) == canonicalText(b.text);
}

std::optional<KeyChord::Modifier> KeyChord::modifierOf(std::string_view raw) {
    for (std::size_t i = 0; i < std::size(modifierRaw); ++i) {
        if (modifierRaw[i] == raw) {
            return static_cast<Modifier>(i);
        }
    }
    return std::nullopt;
}

std::optional<KeyChord::Named> KeyChord::namedOf(std::string_view raw) {
    for (const NamedRow& row : namedRows) {
        if (row.raw == raw) {
            return row.named;
        }
    }
    return std::nullopt;
}

std::string_view KeyChord::rawText(Modifier modifier) {
    return modifierRaw[static_cast<int>(modifier)];
}

std::string_view KeyChord::rawText(Named named) {
    return rowOf(named).raw;
}

char32_t KeyChord::characterOf(Named named) {
    return rowOf(named).character;
}

std::optional<KeyChord> KeyChord::parse(std::string_view text) {
    // The pieces below are views into this string, so it has to outlive them; the character that
    // is kept is copied out at the end.
    const std::string lower = lowerCased(text);
    std::vector<std::string_view> pieces;
    std::string_view rest = lower;
    for (;;) {
        const std::size_t plus = rest.find('+');
        // Without a further plus, substr takes the whole rest, so at least one piece is always
        // pushed and back() is valid even for empty text.
        pieces.push_back(blanksTrimmed(rest.substr(0, plus)));
        if (plus == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(plus + 1);
    }
    std::string_view keyText = pieces.back();
    pieces.pop_back();
    // Two empty pieces at the end mean that the key is the plus sign itself: "cmd++" splits into
    // "cmd", "" and "", and becomes command with "+". "cmd+" has just one empty piece and ends as
    // no chord.
    if (keyText.empty() && !pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();
        keyText = "+";
    }
    std::set<Modifier> modifiers;
    for (const std::string_view piece : pieces) {
        const auto it = modifierWords().find(piece);
        if (it == modifierWords().end()) {
            return std::nullopt;
        }
        // A set, so "cmd+command+p" holds command once.
        modifiers.insert(it->second);
    }
    if (const auto named = namedOf(keyText)) {
        return KeyChord(std::move(modifiers), *named);
    }
    if (const auto it = namedAliases().find(keyText); it != namedAliases().end()) {
        return KeyChord(std::move(modifiers), it->second);
    }
    // UTF-8 is checked before the text is split into graphemes. "é" passes in either form, "ab"
    // has two clusters and gives no chord.
    if (!keyText.empty() && validUTF8(keyText) && graphemes(keyText).size() == 1) {
        return KeyChord(std::move(modifiers), Character{std::string(keyText)});
    }
    return std::nullopt;
}

KeyChord KeyChord::typing(std::string_view character) {
    std::set<Modifier> modifiers;
    // Stays negative for empty or malformed text, which then gets no shift.
    utf8proc_int32_t first = -1;
    utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(character.data()),
                     static_cast<utf8proc_ssize_t>(character.size()), &first);
    if (first >= 0) {
        const auto category = utf8proc_category(first);
        const bool letter = category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
        // Being a letter is not enough: "A" changes when lower-cased and needs shift, "a" and
        // letters without case do not. "!" is no letter and gets none either.
        if (letter && lowerCased(character) != character) {
            modifiers.insert(Modifier::shift);
        }
    }
    return KeyChord(std::move(modifiers), Character{std::string(character)});
}

std::string KeyChord::characters() const {
    if (const auto* named = std::get_if<Named>(&key)) {
        return utf8(characterOf(*named));
    }
    return std::get<Character>(key).text;
}

// For typing("P") this gives "p" where characters() gives "P". Named keys answer the same in both.
std::string KeyChord::charactersIgnoringModifiers() const {
    if (const auto* named = std::get_if<Named>(&key)) {
        return utf8(characterOf(*named));
    }
    return lowerCased(std::get<Character>(key).text);
}

uint16_t KeyChord::keyCode() const {
    if (const auto* named = std::get_if<Named>(&key)) {
        return rowOf(*named).code;
    }
    const std::string lower = lowerCased(std::get<Character>(key).text);
    // Counts bytes, so just one ASCII character can match; "é" has two and gets noKeyCode. That
    // value is not 0 because 0 is the code of "a".
    if (lower.size() != 1) {
        return noKeyCode;
    }
    const auto it = characterKeyCodes().find(lower[0]);
    return it == characterKeyCodes().end() ? noKeyCode : it->second;
}

bool KeyChord::isFunctionKey() const {
    const auto* named = std::get_if<Named>(&key);
    // Relies on the enum order: forwardDelete and all names after it carry code points from 0xF700
    // up, while the five before it carry ASCII ones. A new name must go on the matching side.
    return named != nullptr && *named >= Named::forwardDelete;
}

bool KeyChord::isArrow() const {
    const auto* named = std::get_if<Named>(&key);
    // A range test too, so up, down, left and right must stay adjacent in the enum.
    return named != nullptr && *named >= Named::up && *named <= Named::right;
}

} // namespace corvane::app
