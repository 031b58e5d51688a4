/*
 * Keeps the tools and resource templates of a server and builds the JSON that lists them.
 * Registration fills two maps, keyed by tool name and by URI template; the find methods return
 * pointers into these maps, and the lists walk them in key order. The maps have no lock, so
 * registration must be over before connections on other threads start to read.
 */
#include "internal/mcp/Server.hpp"

#include <stdexcept>

namespace corvane::tools::mcp {

namespace {

// Only Read states readOnlyHint; for the others it is left out, which the protocol takes as false.
Json annotations(Hints hints) {
    switch (hints) {
    case Hints::Read:
        return {{"readOnlyHint", true}, {"destructiveHint", false}, {"openWorldHint", false}};
    case Hints::Change:
        return {{"destructiveHint", false}, {"openWorldHint", false}};
    case Hints::Destroy:
        return {{"destructiveHint", true}, {"openWorldHint", false}};
    case Hints::Outside:
        return {{"destructiveHint", false}, {"openWorldHint", true}};
    }
    return Json::object();
}

} // namespace

// The order matters: an initialize that asks for an unknown version is answered with the newest,
// 2025-11-25. The stateless version is absent because it is not agreed on through initialize.
const std::vector<std::string>& legacyVersions() {
    static const std::vector<std::string> v = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return v;
}

// The stateless version and the four of legacyVersions(); a version added there has to be added
// here too.
const std::vector<std::string>& supportedVersions() {
    static const std::vector<std::string> v = {kModernVersion, "2025-11-25", "2025-06-18", "2025-03-26",
                                               "2024-11-05"};
    return v;
}

Server::Server(Implementation info, std::string instructions)
    : info_(std::move(info)), instructions_(std::move(instructions)) {}

void Server::addTool(Tool tool) {
    // A schema set by the caller is kept as it is, and the fields are then not consulted for it.
    if (tool.inputSchema.is_null()) {
        tool.inputSchema = deriveSchema(tool.fields);
    }
    // Copied before the tool is moved away, for the map key and for the message of the exception.
    const std::string name = tool.name;
    if (!tools_.emplace(name, std::move(tool)).second) {
        throw std::logic_error("mcp: the tool " + name + " is registered twice");
    }
}

// When the same template is registered again, the first entry stays.
void Server::addResourceTemplate(ResourceTemplate resource) {
    const std::string key = resource.uriTemplate;
    resources_.emplace(key, std::move(resource));
}

const Tool* Server::findTool(const std::string& name) const {
    auto it = tools_.find(name);
    return it == tools_.end() ? nullptr : &it->second;
}

// Tries the templates in key order and takes the first that fits; value is written only then.
const ResourceTemplate* Server::findResource(const std::string& uri, std::string& value) const {
    for (const auto& [key, r] : resources_) {
        if (auto v = r.match(uri)) {
            value = *v;
            return &r;
        }
    }
    return nullptr;
}

// Registrations do not change while serving, so no change notices are promised, and subscriptions
// are not offered.
Json Server::capabilities() {
    return {{"tools", {{"listChanged", false}}},
            {"resources", {{"subscribe", false}, {"listChanged", false}}}};
}

Json Server::toolList() const {
    Json list = Json::array();
    for (const auto& [name, t] : tools_) {
        Json entry = {{"name", name},
                      {"description", t.description},
                      {"inputSchema", t.inputSchema},
                      {"annotations", annotations(t.hints)}};
        list.push_back(std::move(entry));
    }
    return {{"tools", std::move(list)}};
}

Json Server::templateList() const {
    Json list = Json::array();
    for (const auto& [key, r] : resources_) {
        list.push_back({{"uriTemplate", r.uriTemplate},
                        {"name", r.name},
                        {"title", r.title},
                        {"description", r.description},
                        {"mimeType", r.mimeType}});
    }
    return {{"resourceTemplates", std::move(list)}};
}

} // namespace corvane::tools::mcp
