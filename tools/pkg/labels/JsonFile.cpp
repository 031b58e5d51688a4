/*
 * Passes JSON and file work on to the common helpers, turning the std::system_error that file
 * calls throw into the Result and Status values used here.
 */
#include "pkg/labels/JsonFile.hpp"

#include "common/DataFile.hpp"
#include "common/JsonText.hpp"

#include <system_error>

namespace corvane::tools::labels {

std::string escapeHTML(std::string text) {
    return common::escapeHTML(std::move(text));
}

std::string encodeDocument(const nlohmann::json& doc) {
    // The replace handler writes U+FFFD for invalid UTF-8, where dump would otherwise throw.
    // Escaping runs on the finished text, so it covers keys and values alike.
    return common::escapeHTML(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path) {
    try {
        return common::readFileIfExists(path);
    } catch (const std::system_error& e) {
        // Only std::system_error becomes an Error; other exceptions go on to the caller.
        return Error::text(e.what());
    }
}

Status writeFileAtomic(const std::string& path, const std::string& prefix, const std::string& contents) {
    try {
        common::writeFileAtomic(path, prefix, contents);
        return {};
    } catch (const std::system_error& e) {
        return Error::text(e.what());
    }
}

std::string dataFilePath(const std::function<std::optional<std::string>(const std::string&)>& lookup,
                         const std::string& fileName) {
    return common::dataFilePath(lookup, fileName);
}

std::string jsonErrorText(const std::string& what) {
    return common::jsonErrorText(what);
}

} // namespace corvane::tools::labels
