#include "CorvaneServer/Jobs/KeptJobsFile.hpp"

#include <nlohmann/json.hpp>

namespace corvane::server {

namespace {

using nlohmann::json;

// nlohmann converts between JSON types silently; every member's type is checked by hand.
const json& member(const json& object, const char* key, json::value_t type, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end())
        throw KeptJobsError(where + " has no \"" + key + "\"");
    const bool ok =
        type == json::value_t::number_integer ? found->is_number_integer() : found->type() == type;
    if (!ok)
        throw KeptJobsError(where + "'s \"" + key + "\" is not " +
                            (type == json::value_t::string   ? "a string"
                             : type == json::value_t::object ? "an object"
                             : type == json::value_t::array  ? "an array"
                                                             : "a whole number"));
    return *found;
}

std::string text(const json& object, const char* key, const std::string& where) {
    return member(object, key, json::value_t::string, where).get<std::string>();
}

} // namespace

std::string encodeKeptJobs(const std::vector<KeptJob>& jobs) {
    json list = json::array();
    for (const KeptJob& job : jobs) {
        list.push_back({{"job_id", job.jobID},
                        {"created_at_ns", job.createdAtNs},
                        {"config", job.config},
                        {"created_by",
                         {{"client_id", job.createdBy.clientID},
                          {"kind", job.createdBy.kind},
                          {"label", job.createdBy.label}}}});
    }
    // nlohmann's object keeps its keys sorted; replacement keeps a bad byte from failing the write.
    return json{{"jobs", std::move(list)}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::vector<KeptJob> decodeKeptJobs(std::string_view text_) {
    json document;
    try {
        document = json::parse(text_.begin(), text_.end());
    } catch (const json::exception& error) {
        throw KeptJobsError(error.what());
    }
    if (!document.is_object())
        throw KeptJobsError("the document is not an object");
    const json& list = member(document, "jobs", json::value_t::array, "the document");
    std::vector<KeptJob> jobs;
    jobs.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& item = list[i];
        const std::string where = "job " + std::to_string(i + 1);
        if (!item.is_object())
            throw KeptJobsError(where + " is not an object");
        KeptJob job;
        job.jobID = text(item, "job_id", where);
        const json& created = member(item, "created_at_ns", json::value_t::number_integer, where);
        if (created.is_number_unsigned() &&
            created.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throw KeptJobsError(where + "'s \"created_at_ns\" is out of range");
        job.createdAtNs = created.get<std::int64_t>();
        job.config = text(item, "config", where);
        const json& by = member(item, "created_by", json::value_t::object, where);
        const std::string byWhere = where + "'s \"created_by\"";
        job.createdBy = {text(by, "client_id", byWhere), text(by, "kind", byWhere),
                         text(by, "label", byWhere)};
        jobs.push_back(std::move(job));
    }
    return jobs;
}

} // namespace corvane::server
