#pragma once

#include "CorvaneClient/Assistant/JSONValue.hpp"
#include "CorvaneClient/Control/ControlCommand.hpp"

#include <string>

class QWidget;

namespace corvane::app {

class CorvaneApp;

// The commands that act on the window, carried out the way a person's input arrives: buttons are
// clicked, keys go through the window's shortcut map, pointer events land on the widget under the
// point. Each runs on the GUI thread and returns at once.
namespace ControlActions {

struct Done {
    std::string error; // empty when carried out
    JSONValue result;
};

// The window a tree or snapshot names, when it is open; null otherwise.
QWidget* windowOf(CorvaneApp& app, ControlCommand::TreeWindow window);
// "no <window> window is open".
std::string notOpen(ControlCommand::TreeWindow window);

Done press(CorvaneApp& app, const std::string& identifier);
Done adjust(CorvaneApp& app, const std::string& identifier, bool up);
Done pick(CorvaneApp& app, const std::string& identifier, const std::string& item);
Done hover(CorvaneApp& app, const ControlCommand::PointTarget& target);
Done click(CorvaneApp& app, const ControlCommand::PointTarget& target, bool right);
Done drag(CorvaneApp& app, const ControlCommand::PointTarget& target, double dx, double dy);
Done key(CorvaneApp& app, const KeyChord& chord);
Done type(CorvaneApp& app, const std::string& text);
Done menu(CorvaneApp& app, const std::string& path, bool read);
Done tree(CorvaneApp& app, ControlCommand::TreeWindow window);

} // namespace ControlActions

} // namespace corvane::app
