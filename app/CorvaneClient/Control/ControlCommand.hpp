#pragma once

#include "CorvaneClient/Control/KeyChord.hpp"
#include "CorvaneClient/Control/ShotStage.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::app {

// One line of commands.jsonl, checked whole before anything is done to the app.
struct ControlCommand {
    enum class TreeWindow { main, settings, popover, sheet };
    static constexpr std::array<TreeWindow, 4> allTreeWindows{TreeWindow::main, TreeWindow::settings,
                                                              TreeWindow::popover, TreeWindow::sheet};
    static std::string_view rawText(TreeWindow window);
    static std::optional<TreeWindow> treeWindowOf(std::string_view raw);

    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    // An element by identifier, or a point.
    using PointTarget = std::variant<std::string, Point>;

    struct Stage {
        ShotStage stage;
        friend bool operator==(const Stage&, const Stage&) = default;
    };
    struct Snapshot {
        double settle = 0;
        TreeWindow window = TreeWindow::main;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    struct Tree {
        TreeWindow window = TreeWindow::main;
        friend bool operator==(const Tree&, const Tree&) = default;
    };
    struct Key {
        KeyChord chord;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Type {
        std::string text;
        friend bool operator==(const Type&, const Type&) = default;
    };
    struct Press {
        std::string identifier;
        friend bool operator==(const Press&, const Press&) = default;
    };
    struct Adjust {
        std::string identifier;
        bool up = true;
        friend bool operator==(const Adjust&, const Adjust&) = default;
    };
    struct Pick {
        std::string identifier;
        std::string item;
        friend bool operator==(const Pick&, const Pick&) = default;
    };
    struct Hover {
        PointTarget target;
        friend bool operator==(const Hover&, const Hover&) = default;
    };
    struct Click {
        PointTarget target;
        bool right = false;
        friend bool operator==(const Click&, const Click&) = default;
    };
    struct Drag {
        PointTarget target;
        double dx = 0;
        double dy = 0;
        friend bool operator==(const Drag&, const Drag&) = default;
    };
    struct Menu {
        std::string path;
        bool read = false;
        friend bool operator==(const Menu&, const Menu&) = default;
    };
    struct Wait {
        double seconds = 0;
        friend bool operator==(const Wait&, const Wait&) = default;
    };
    struct State {
        friend bool operator==(const State&, const State&) = default;
    };
    struct Quit {
        friend bool operator==(const Quit&, const Quit&) = default;
    };
    using Action = std::variant<Stage, Snapshot, Tree, Key, Type, Press, Adjust, Pick, Hover, Click, Drag,
                                Menu, Wait, State, Quit>;

    int64_t id = 0;
    Action action;

    struct Refused {
        std::optional<int64_t> id;
        std::string reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    // A command, or the one reason the line was refused.
    using Parsed = std::variant<ControlCommand, Refused>;

    // Never throws: every fault of the line is a refusal.
    static Parsed parse(std::string_view line);

    // A wait in seconds as a timer's whole milliseconds, saturated at `most` (a timer takes no more);
    // compared as a double first, so no huge or odd value reaches the cast.
    static int64_t milliseconds(double seconds, int64_t most);

    friend bool operator==(const ControlCommand&, const ControlCommand&) = default;
};

} // namespace corvane::app
