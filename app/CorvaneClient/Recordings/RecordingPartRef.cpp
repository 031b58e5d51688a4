#include "CorvaneClient/Recordings/RecordingPartRef.hpp"

#include "CorvaneClient/Recordings/Recordings.hpp"

namespace corvane::app {

std::optional<RecordingPartRef> RecordingPartRef::parse(std::string_view uri) {
    if (uri.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    std::string_view rest = uri.substr(prefix.size());
    std::string_view pieces[2];
    size_t count = 0;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (!piece.empty()) {
            if (count == 2)
                return std::nullopt;
            pieces[count++] = piece;
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (count != 2)
        return std::nullopt;
    const auto part = Recordings::decimal<int64_t>(pieces[1]);
    if (!part)
        return std::nullopt;
    return RecordingPartRef{std::string(pieces[0]), *part};
}

std::optional<std::string> RecordingPartRef::recordingID(std::string_view uri) {
    if (uri.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view rest = uri.substr(prefix.size());
    if (rest.empty() || rest.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(rest);
}

} // namespace corvane::app
