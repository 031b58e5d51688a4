#pragma once

#include "internal/mcp/Tool.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace corvane::tools::mcp {

// The implementation record announced to clients.
struct Implementation {
    std::string name;
    std::string title;
    std::string version;
};

// The protocol versions served: the legacy ones newest first, then the stateless one.
const std::vector<std::string>& legacyVersions();
inline constexpr const char* kModernVersion = "2026-07-28";
const std::vector<std::string>& supportedVersions();

// The tools and resource templates of one server, registered before serving and never changed
// after; any number of connections read it at once.
class Server {
public:
    Server(Implementation info, std::string instructions);

    // A tool with an empty input schema gets the one derived from its fields.
    void addTool(Tool tool);
    void addResourceTemplate(ResourceTemplate resource);

    const Implementation& info() const { return info_; }
    const std::string& instructions() const { return instructions_; }
    const Tool* findTool(const std::string& name) const;
    // The template a URI fits, with the variable's value; nullptr when none does.
    const ResourceTemplate* findResource(const std::string& uri, std::string& value) const;

    static Json capabilities();
    // The answers of tools/list and resources/templates/list, in byte order of name and template.
    Json toolList() const;
    Json templateList() const;

private:
    Implementation info_;
    std::string instructions_;
    std::map<std::string, Tool> tools_;
    std::map<std::string, ResourceTemplate> resources_;
};

} // namespace corvane::tools::mcp
