#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::app {

// One key press with the modifiers held for it, as the key command names it ("cmd+shift+p",
// "page_down", "+"). Key codes are macOS virtual key codes of the ANSI US layout, kept as data.
struct KeyChord {
    enum class Modifier { command, shift, option, control };
    static constexpr std::array<Modifier, 4> allModifiers{Modifier::command, Modifier::shift,
                                                          Modifier::option, Modifier::control};
    // `return` and `delete` are C++ words, hence the underscores.
    enum class Named {
        return_,
        escape,
        tab,
        space,
        delete_,
        forwardDelete,
        up,
        down,
        left,
        right,
        home,
        end,
        pageUp,
        pageDown,
    };
    static constexpr uint16_t noKeyCode = 0xFFFF;

    // One extended grapheme cluster; equal to another when canonically equivalent.
    struct Character {
        std::string text;
        friend bool operator==(const Character& a, const Character& b);
    };
    using Key = std::variant<Named, Character>;

    std::set<Modifier> modifiers;
    Key key;

    KeyChord(std::set<Modifier> modifiers, Key key) : modifiers(std::move(modifiers)), key(std::move(key)) {}
    // The chord a text names; none when it names no key the app can send.
    static std::optional<KeyChord> parse(std::string_view text);
    // The chord that types one character: shift for an upper- or title-case letter, nothing else.
    static KeyChord typing(std::string_view character);

    std::string characters() const;
    std::string charactersIgnoringModifiers() const;
    uint16_t keyCode() const;
    bool isFunctionKey() const;
    bool isArrow() const;

    // The raw texts, matched exactly.
    static std::optional<Modifier> modifierOf(std::string_view raw);
    static std::optional<Named> namedOf(std::string_view raw);
    static std::string_view rawText(Modifier modifier);
    static std::string_view rawText(Named named);
    // The one character an event of the named key carries, as a code point.
    static char32_t characterOf(Named named);

    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

} // namespace corvane::app
