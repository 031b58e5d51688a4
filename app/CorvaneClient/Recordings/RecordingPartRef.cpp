/*
 * Reads recording URIs back into a job id and part number. view splits the text in place, parse
 * copies its result into a value that owns the job id, and recordingID takes the bare form without
 * a part.
 */
#include "CorvaneClient/Recordings/RecordingPartRef.hpp"

#include "CorvaneClient/Recordings/Recordings.hpp"

namespace corvane::app {

// The returned job id points into the caller's characters and is valid for as long as they are.
std::optional<RecordingPartRef::View> RecordingPartRef::view(std::string_view uri) {
    if (uri.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    // One walk over the short rest, not a search call a piece.
    std::string_view pieces[2];
    size_t count = 0;
    const char* at = uri.data() + prefix.size();
    const char* const end = uri.data() + uri.size();
    while (at != end) {
        const char* const start = at;
        while (at != end && *at != '/')
            ++at;
        // An empty run between slashes is passed over, so a rest of "a//3/" gives "a" and 3.
        if (at != start) {
            if (count == 2)
                return std::nullopt;
            pieces[count++] = std::string_view(start, static_cast<size_t>(at - start));
        }
        if (at != end)
            ++at;
    }
    if (count != 2)
        return std::nullopt;
    const auto part = Recordings::decimal<int64_t>(pieces[1]);
    if (!part)
        return std::nullopt;
    return View{pieces[0], *part};
}

std::optional<RecordingPartRef> RecordingPartRef::parse(std::string_view uri) {
    const auto v = view(uri);
    if (!v)
        return std::nullopt;
    return RecordingPartRef{std::string(v->jobID), v->part};
}

std::optional<std::string> RecordingPartRef::recordingID(std::string_view uri) {
    if (uri.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view rest = uri.substr(prefix.size());
    // Stricter than view: even a trailing slash gives none here.
    if (rest.empty() || rest.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(rest);
}

} // namespace corvane::app
