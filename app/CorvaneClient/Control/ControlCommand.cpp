/*
 * Turns one line of JSON into a checked command, or into a refusal that carries the line's id
 * where one can be read. parse() drives the steps in order: JSON, typed keys, id, command word,
 * then actionOf() for the rules of that word. Faults in a key's type are thrown as ControlError
 * and caught in parse(), while broken rules come back as Refusal values. Nothing here acts on the
 * app.
 */
#include "CorvaneClient/Control/ControlCommand.hpp"

#include <cmath>
#include <exception>

namespace corvane::app {

namespace {

using json = nlohmann::json;
using Command = ControlCommand;

// Must stay in the order of TreeWindow: rawText indexes this table with the enum value and
// treeWindowOf casts the index back, so "popover" at index 2 stands for TreeWindow::popover.
constexpr std::string_view treeRaw[] = {"main", "settings", "popover", "sheet"};

// The listed keys, each read with its type; a key of another type refuses the line.
struct Line {
    std::optional<int64_t> id;
    std::optional<std::string> cmd;
    // Points into the parsed document, which therefore has to outlive the Line; null when the key
    // is absent.
    const json* stage = nullptr;
    std::optional<double> settle;
    std::optional<std::string> keys;
    std::optional<std::string> text;
    std::optional<std::string> identifier;
    std::optional<double> seconds;
    std::optional<std::string> window;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<std::string> button;
    std::optional<std::string> menu;
    std::optional<bool> read;
    std::optional<double> dx;
    std::optional<double> dy;
};

// Reads the keys whatever the command word is, so {"id":1,"cmd":"state","x":"3"} is refused
// although state has no use for x. Keys not listed here are ignored. The first bad key in this
// order is the one named.
Line readLine(const json& value) {
    const ControlFields f(value, "the command");
    Line l;
    l.id = f.signedInteger("id");
    l.cmd = f.text("cmd");
    l.stage = f.object("stage");
    l.settle = f.number("settle");
    l.keys = f.text("keys");
    l.text = f.text("text");
    l.identifier = f.text("identifier");
    l.seconds = f.number("seconds");
    l.window = f.text("window");
    l.x = f.number("x");
    l.y = f.number("y");
    l.button = f.text("button");
    l.menu = f.text("menu");
    l.read = f.boolean("read");
    l.dx = f.number("dx");
    l.dy = f.number("dy");
    return l;
}

// The id alone, when the rest of the line does not read.
std::optional<int64_t> idAlone(const std::optional<json>& value) {
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    // Reading the id can fail in its turn. {"id":7,"cmd":5} is refused under id 7, while
    // {"id":"7"} is refused with no id.
    try {
        return ControlFields(*value, "the command").signedInteger("id");
    } catch (const ControlError&) {
        return std::nullopt;
    }
}

// Absent and empty are treated alike, for keys where an empty text means nothing.
bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Only the reason; parse() adds the id. A separate type lets a rule's failure travel in a variant
// beside the result.
struct Refusal {
    std::string reason;
};

std::variant<Command::PointTarget, Refusal> targetOf(const Line& l, const std::string& cmd) {
    // The two ways of aiming exclude each other. Once an identifier is given, a single x or y
    // refuses the command, and an empty identifier does not fall back to the point.
    if (l.identifier) {
        if (!l.identifier->empty() && !l.x && !l.y) {
            return Command::PointTarget{*l.identifier};
        }
    } else if (l.x && l.y && std::isfinite(*l.x) && std::isfinite(*l.y)) {
        return Command::PointTarget{Command::Point{*l.x, *l.y}};
    }
    return Refusal{cmd + " needs an identifier, or x and y"};
}

// Accepts one or more non-empty titles: "File" and "File>Open" pass, while ">File", "File>>Open"
// and "File>" do not.
bool menuPath(const std::optional<std::string>& menu) {
    if (!present(menu)) {
        return false;
    }
    std::string_view rest = *menu;
    for (;;) {
        const std::size_t at = rest.find('>');
        // With no further ">" the position is npos and substr takes all that is left, so the last
        // title is checked like the others. After "File>" that rest is empty and fails.
        if (rest.substr(0, at).empty()) {
            return false;
        }
        if (at == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(at + 1);
    }
}

// Picks the rules by the command word and checks the keys that word needs. The caller has already
// made sure that cmd is not empty.
std::variant<Command::Action, Refusal> actionOf(const std::string& cmd, const Line& l) {
    if (cmd == "stage") {
        if (l.stage == nullptr) {
            return Refusal{"stage needs a stage"};
        }
        // Read with the line: a stage that does not decode was refused there.
        ShotStage stage = ShotStage::fromJSON(*l.stage);
        // A stage can decode and still break its own rules; that refusal carries validate's
        // description alone, without the "not a command" text used for unreadable lines.
        try {
            stage.validate();
        } catch (const ShotStageError& e) {
            return Refusal{e.description()};
        }
        return Command::Stage{std::move(stage)};
    }
    if (cmd == "snapshot") {
        // A missing settle means no delay.
        const double settle = l.settle.value_or(0);
        if (!std::isfinite(settle) || settle < 0) {
            return Refusal{"settle must be zero or more seconds"};
        }
        const std::string window = l.window.value_or("main");
        if (window != "main" && window != "settings") {
            return Refusal{"a snapshot's window must be main or settings"};
        }
        // Dereferenced without a test because the check above leaves just two names, both of them
        // in the table. A new name allowed there must also be in treeRaw.
        return Command::Snapshot{settle, *Command::treeWindowOf(window)};
    }
    if (cmd == "state") {
        return Command::State{};
    }
    if (cmd == "ax") {
        // Unlike a snapshot, this takes any window in the table.
        const auto window = Command::treeWindowOf(l.window.value_or("main"));
        if (!window) {
            return Refusal{"window must be main, settings, popover or sheet"};
        }
        return Command::Tree{*window};
    }
    if (cmd == "key") {
        if (!l.keys) {
            return Refusal{"key needs keys"};
        }
        auto chord = KeyChord::parse(*l.keys);
        if (!chord) {
            return Refusal{"keys " + *l.keys + " is not a key the app can send"};
        }
        return Command::Key{std::move(*chord)};
    }
    if (cmd == "type") {
        if (!present(l.text)) {
            return Refusal{"type needs text"};
        }
        return Command::Type{*l.text};
    }
    if (cmd == "press") {
        if (!present(l.identifier)) {
            return Refusal{"press needs an identifier"};
        }
        return Command::Press{*l.identifier};
    }
    if (cmd == "increment" || cmd == "decrement") {
        if (!present(l.identifier)) {
            return Refusal{cmd + " needs an identifier"};
        }
        // Both words share one action; the flag is true for increment.
        return Command::Adjust{*l.identifier, cmd == "increment"};
    }
    if (cmd == "pick") {
        if (!present(l.identifier) || !present(l.text)) {
            return Refusal{"pick needs an identifier and the item's text"};
        }
        return Command::Pick{*l.identifier, *l.text};
    }
    if (cmd == "hover" || cmd == "click" || cmd == "drag") {
        // The three pointer commands share the target rules; cmd is passed along so that the
        // refusal names the right one.
        auto target = targetOf(l, cmd);
        if (auto* refusal = std::get_if<Refusal>(&target)) {
            return std::move(*refusal);
        }
        Command::PointTarget& at = std::get<Command::PointTarget>(target);
        if (cmd == "drag") {
            const double dx = l.dx.value_or(0);
            const double dy = l.dy.value_or(0);
            // A missing distance counts as 0, so dx 10 alone is enough, but 0 and 0 is refused as
            // no movement. Naming a button is refused even when it is "left".
            if (l.button || !std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) {
                return Refusal{"drag needs dx or dy, a distance in points, and no button"};
            }
            return Command::Drag{std::move(at), dx, dy};
        }
        // Presence is what counts: a dx of 0 is refused for hover and click too.
        if (l.dx || l.dy) {
            return Refusal{cmd + " takes no dx or dy"};
        }
        if (cmd == "click") {
            const std::string button = l.button.value_or("left");
            if (button != "left" && button != "right") {
                return Refusal{"a click's button must be left or right"};
            }
            return Command::Click{std::move(at), button == "right"};
        }
        if (l.button) {
            return Refusal{"hover takes no button"};
        }
        return Command::Hover{std::move(at)};
    }
    if (cmd == "menu") {
        if (!menuPath(l.menu)) {
            return Refusal{"menu needs titles joined by >"};
        }
        return Command::Menu{*l.menu, l.read.value_or(false)};
    }
    if (cmd == "wait") {
        // Has no default, unlike settle: the key must be there, though it may be 0.
        if (!l.seconds || !std::isfinite(*l.seconds) || *l.seconds < 0) {
            return Refusal{"wait needs seconds, zero or more"};
        }
        return Command::Wait{*l.seconds};
    }
    if (cmd == "quit") {
        return Command::Quit{};
    }
    return Refusal{"unknown cmd " + cmd};
}

} // namespace

std::string_view ControlCommand::rawText(TreeWindow window) {
    return treeRaw[static_cast<int>(window)];
}

std::optional<ControlCommand::TreeWindow> ControlCommand::treeWindowOf(std::string_view raw) {
    // The match is exact, so "Main" finds nothing.
    for (std::size_t i = 0; i < std::size(treeRaw); ++i) {
        if (treeRaw[i] == raw) {
            return static_cast<TreeWindow>(i);
        }
    }
    return std::nullopt;
}

ControlCommand::Parsed ControlCommand::parse(std::string_view bytes) {
    static constexpr const char* notACommand = "the line is not a command: ";
    auto document = ControlJSON::parse(bytes);
    if (!document.value) {
        return Refused{std::nullopt, notACommand + document.error};
    }
    Line line;
    try {
        line = readLine(*document.value);
        // A stage that does not decode makes the whole line unreadable, whatever the word.
        if (line.stage != nullptr) {
            (void)ShotStage::fromJSON(*line.stage);
        }
    } catch (const ControlError& e) {
        // The Line was not filled when readLine threw, so the id is read again from the document,
        // to let the sender match the refusal to its command.
        return Refused{idAlone(document.value), notACommand + std::string(e.what())};
    }
    // From here on the id is known and goes with each refusal. A null id counts as missing.
    if (!line.id) {
        return Refused{std::nullopt, "the command has no id"};
    }
    if (!present(line.cmd)) {
        return Refused{line.id, "the command has no cmd"};
    }
    try {
        auto action = actionOf(*line.cmd, line);
        if (auto* refusal = std::get_if<Refusal>(&action)) {
            return Refused{line.id, std::move(refusal->reason)};
        }
        return ControlCommand{*line.id, std::move(std::get<Action>(action))};
    } catch (const std::exception& e) {
        // Only the allocator can get here; the line is still answered rather than lost.
        return Refused{line.id, notACommand + std::string(e.what())};
    }
}

int64_t ControlCommand::milliseconds(double seconds, int64_t most) {
    // Written as a negation so that NaN, which fails every ordered comparison, ends here together
    // with zero and negative values.
    if (!(seconds > 0)) {
        return 0;
    }
    // Rounded up so that a positive wait does not shrink to none: 0.0004 seconds is 0.4 ms and
    // becomes 1.
    const double ms = std::ceil(seconds * 1000.0);
    // With most at 3000, 5 seconds give 5000 and return 3000; an infinite wait also ends here.
    if (!(ms < static_cast<double>(most))) {
        return most;
    }
    return static_cast<int64_t>(ms);
}

} // namespace corvane::app
