#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// One longer explanation that "corv help <name>" prints.
struct topic {
    std::string name;
    std::string shortText;
    std::function<std::string()> text;
};

const std::vector<topic>& topics();
// A topic by name, case ignored; none when there is no such topic.
const topic* findTopic(const std::string& name);
// "  %-12s %s" per topic, joined by newlines, no newline at the end.
std::string topicList();

std::string presetsTopic();
std::string roadmapTopic();

std::unique_ptr<Command> newHelpCommand(App& app);
// One hidden command per topic whose name is no command of the root yet.
std::vector<std::unique_ptr<Command>> newTopicCommands(App& app, const Command& root);

} // namespace corvane::tools::cli
