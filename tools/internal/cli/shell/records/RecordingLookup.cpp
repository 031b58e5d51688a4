/*
 * Resolves what the user typed to a recording's job id and rewords the daemon's not-found error.
 * The forms that carry a full id are settled locally; only a prefix costs a request for the list
 * of recordings.
 */
#include "internal/cli/shell/records/RecordingLookup.hpp"

#include "internal/cli/shell/parser/Errors.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/RecordingReaders.hpp"

#include <vector>

namespace corvane::tools::cli {

Error recordingNotFound(const App& app, const std::string& reference, const Error& err) {
    if (Code(err) != "JOB_NOT_FOUND") {
        return err;
    }
    return Error::friendly("no recording called " + reference + ". " + app.ErrStyle.Cmd("corv recordings") +
                               " lists the ones the daemon has",
                           err);
}

Result<std::string> resolveRecordingID(const Context& ctx, Client& client, const std::string& reference) {
    if (const auto uri = ParseRecordingURI(reference)) {
        return uri->JobID;
    }
    // Thirty characters, "job_" and 26 more, count as a full id. It is returned without a check
    // that the recording exists.
    if (reference.rfind("job_", 0) == 0 && reference.size() == 30) {
        return reference;
    }
    auto all = client.ListRecordings(ctx);
    if (!all) {
        return all.error();
    }
    std::vector<std::string> ids;
    for (const auto& r : *all) {
        // rfind at position 0 tests for a prefix. An empty reference matches every recording, so
        // it resolves only when there is exactly one.
        if (r.originating_job_id().rfind(reference, 0) == 0) {
            ids.push_back(r.originating_job_id());
        }
    }
    if (ids.size() == 1) {
        return ids.front();
    }
    if (ids.empty()) {
        return Error::exit(kExitUsage, "no recording called " + reference + "; corv recordings lists them");
    }
    // An ambiguous prefix is refused with all its matches listed, rather than picking one.
    std::string joined;
    for (const auto& id : ids) {
        joined += (joined.empty() ? "" : ", ") + id;
    }
    return Error::exit(kExitUsage, reference + " names " + std::to_string(ids.size()) + " recordings (" +
                                       joined + "); give the whole id");
}

} // namespace corvane::tools::cli
