/*
 * Checks how a key chord is built from text and what it reports as a key event. parse is the
 * lenient way in, taking aliases, mixed case and spaces, whereas modifierOf and namedOf accept
 * just the exact raw names. typing starts from a single character and works out whether shift is
 * needed. The resulting chords are compared as a set of modifiers plus one key, which is either a
 * named key or a character.
 */
#include "CorvaneClient/Control/KeyChord.hpp"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

using K = KeyChord;
using M = KeyChord::Modifier;
using N = KeyChord::Named;

K chord(std::set<M> modifiers, K::Key key) {
    return K(std::move(modifiers), std::move(key));
}
// Wraps the text as a character key, to keep it apart from the named keys in the tables below.
K::Character ch(const char* text) {
    return K::Character{text};
}

TEST(KeyChordTest, ParsesChords) {
    // A plus sign is both the separator and a possible key: in "cmd++" the first one separates and
    // the last one is the key. Repeating a modifier changes nothing, since they form a set. The
    // accented letter is given in one code point and expected in two, so characters compare by
    // canonical equivalence and not by bytes.
    const struct {
        const char* text;
        K expected;
    } cases[] = {
        {"cmd+shift+p", chord({M::command, M::shift}, ch("p"))},
        {"CMD + Shift + P", chord({M::command, M::shift}, ch("p"))},
        {"shift+tab", chord({M::shift}, N::tab)},
        {"Enter", chord({}, N::return_)},
        {"ESC", chord({}, N::escape)},
        {"backspace", chord({}, N::delete_)},
        {"PageDown", chord({}, N::pageDown)},
        {"pagedown", chord({}, N::pageDown)},
        {"page_down", chord({}, N::pageDown)},
        {"forward_delete", chord({}, N::forwardDelete)},
        {"+", chord({}, ch("+"))},
        {"cmd++", chord({M::command}, ch("+"))},
        {"cmd + +", chord({M::command}, ch("+"))},
        {"cmd+A", chord({M::command}, ch("a"))},
        {"cmd+cmd+a", chord({M::command}, ch("a"))},
        {"alt+x", chord({M::option}, ch("x"))},
        {"opt+x", chord({M::option}, ch("x"))},
        {"option+x", chord({M::option}, ch("x"))},
        {"ctrl+2", chord({M::control}, ch("2"))},
        {"right", chord({}, N::right)},
        {"\u00e9", chord({}, ch("e\u0301"))},
        {"\u3000ctrl\t+\u00a0k", chord({M::control}, ch("k"))},
    };
    for (const auto& c : cases) {
        const auto parsed = K::parse(c.text);
        // Has to stop the test here, because the next line dereferences the result.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
    // A chord needs exactly one key, in last place, and only modifiers before it. So "a+b" and
    // "cmd+" fail, and so does "cmd++a", where something follows the plus key. The compact
    // spelling works for pagedown but not for forwarddelete.
    for (const char* refused :
         {"cmd++a", "cmd+", "", "   ", "a+b", "hyper+a", "forwarddelete", "del", "ab", "\xff"}) {
        EXPECT_FALSE(K::parse(refused).has_value()) << refused;
    }
}

TEST(KeyChordTest, CodesCharactersAndClasses) {
    // Code 0 is a real key, the letter a, so a character without a code reports noKeyCode and must
    // not be tested against zero. Every arrow here is also a function key, but home, end and the
    // paging keys are function keys without being arrows. Forward delete is a function key too,
    // while plain delete is not.
    const struct {
        K::Key key;
        uint16_t code;
        const char* characters;
        bool function;
        bool arrow;
    } cases[] = {
        {N::return_, 36, "\r", false, false},
        {N::escape, 53, "\x1b", false, false},
        {N::tab, 48, "\t", false, false},
        {N::space, 49, " ", false, false},
        {N::delete_, 51, "\x7f", false, false},
        {N::forwardDelete, 117, "\uF728", true, false},
        {N::up, 126, "\uF700", true, true},
        {N::down, 125, "\uF701", true, true},
        {N::left, 123, "\uF702", true, true},
        {N::right, 124, "\uF703", true, true},
        {N::home, 115, "\uF729", true, false},
        {N::end, 119, "\uF72B", true, false},
        {N::pageUp, 116, "\uF72C", true, false},
        {N::pageDown, 121, "\uF72D", true, false},
        {ch("a"), 0, "a", false, false},
        {ch("m"), 46, "m", false, false},
        {ch("5"), 23, "5", false, false},
        {ch("`"), 50, "`", false, false},
        {ch("/"), 44, "/", false, false},
        {ch("+"), K::noKeyCode, "+", false, false},
        {ch("\u00e9"), K::noKeyCode, "\u00e9", false, false},
    };
    for (const auto& c : cases) {
        // With no modifiers held, both character forms must be equal; the typing test covers where
        // they differ.
        const K k({}, c.key);
        EXPECT_EQ(k.keyCode(), c.code) << c.characters;
        EXPECT_EQ(k.characters(), c.characters);
        EXPECT_EQ(k.charactersIgnoringModifiers(), c.characters);
        EXPECT_EQ(k.isFunctionKey(), c.function) << c.characters;
        EXPECT_EQ(k.isArrow(), c.arrow) << c.characters;
    }
}

TEST(KeyChordTest, Typing) {
    // An uppercase letter adds shift and keeps its own form as the characters, while the form
    // ignoring modifiers and the key code come from the lowercase one: "A" gives code 0 and "a".
    // The exclamation mark gets neither shift nor a code. The last row is a titlecase letter,
    // which counts as shifted because it has a different lowercase.
    const struct {
        const char* character;
        bool shift;
        uint16_t code;
        const char* ignoring;
    } cases[] = {
        {"A", true, 0, "a"},
        {"a", false, 0, "a"},
        {"1", false, 18, "1"},
        {" ", false, 49, " "},
        {"!", false, K::noKeyCode, "!"},
        {"\u00c9", true, K::noKeyCode, "\u00e9"},
        {"\u01c5", true, K::noKeyCode, "\u01c6"},
    };
    for (const auto& c : cases) {
        const K k = K::typing(c.character);
        EXPECT_EQ(k.modifiers.count(M::shift) == 1, c.shift) << c.character;
        EXPECT_EQ(k.modifiers.size(), c.shift ? 1u : 0u);
        EXPECT_EQ(k.characters(), c.character);
        EXPECT_EQ(k.charactersIgnoringModifiers(), c.ignoring);
        EXPECT_EQ(k.keyCode(), c.code) << c.character;
    }
}

TEST(KeyChordTest, RawTexts) {
    for (const M m : K::allModifiers) {
        EXPECT_EQ(K::modifierOf(K::rawText(m)), m);
    }
    // parse takes "cmd" as an alias, but the raw lookup doesn't. The same goes for "pageup"
    // without its underscore and for a capital R: these lookups are exact.
    EXPECT_EQ(K::modifierOf("cmd"), std::nullopt);
    EXPECT_EQ(K::namedOf("page_up"), N::pageUp);
    EXPECT_EQ(K::namedOf("pageup"), std::nullopt);
    EXPECT_EQ(K::namedOf("Return"), std::nullopt);
}

} // namespace
} // namespace corvane::app
