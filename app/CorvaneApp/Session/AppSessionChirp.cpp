#include "Session/AppSession.hpp"

#include "CorvaneClient/Plan/CHIRP.hpp"
#include "common/Utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <variant>

namespace corvane::app {

namespace {

// Why a chosen file was not read, in the words after "<file> could not be read: ".
struct Unreadable {
    std::string reason;
};

std::string errnoWords(int err) {
    std::string words = std::generic_category().message(err);
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') {
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    }
    return words;
}

bool isUTF8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const common::Utf8Step step = common::utf8StepAt(bytes, i);
        if (!step.valid) {
            return false;
        }
        i += step.length;
    }
    return true;
}

// The file's text, for a regular file of at most `limit` bytes only: a FIFO, a device or a file
// without end would hold the read forever. Opened without blocking, so a FIFO with no writer
// is refused instead of waited on.
std::variant<std::string, Unreadable> readExport(const std::string& path, uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return Unreadable{errnoWords(errno)};
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Unreadable{errnoWords(errno)};
    }
    if (!S_ISREG(st.st_mode)) {
        return Unreadable{"it is not a regular file"};
    }
    const std::string tooLarge = "it is larger than " + std::to_string(limit >> 20) + " MiB";
    if (static_cast<uint64_t>(st.st_size) > limit) {
        return Unreadable{tooLarge};
    }
    std::string text;
    text.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > limit) {
                return Unreadable{tooLarge};
            }
            text.resize(std::min<uint64_t>(text.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Unreadable{errnoWords(errno)};
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    if (!isUTF8(text)) {
        return Unreadable{"it is not UTF-8 text"};
    }
    return text;
}

// What the pool hands back: the parsed export, or why there is none.
struct ReadExport {
    std::optional<CHIRP::Parsed> parsed;
    std::optional<std::string> unreadable;
    bool noFrequencyColumn = false;
};

} // namespace

Task<> AppSession::importCHIRP(std::string path) {
    const std::filesystem::path chosen(path);
    const std::string file = chosen.filename().string();
    const std::string tag = chosen.stem().string();
    // Reading and parsing are pure and may be long; only the store changes on the GUI thread.
    auto read = offThread([path](std::stop_token) {
        ReadExport out;
        auto text = readExport(path, chirpFileLimit);
        if (const Unreadable* u = std::get_if<Unreadable>(&text)) {
            out.unreadable = u->reason;
            return out;
        }
        try {
            out.parsed = CHIRP::parse(std::get<std::string>(text));
        } catch (const CHIRPError&) {
            out.noFrequencyColumn = true;
        }
        return out;
    });
    // The session may be gone by the time the read comes back.
    auto alive = alive_;
    ReadExport got;
    try {
        got = co_await read;
    } catch (const CallRefused&) {
        co_return;
    }
    if (!*alive) {
        co_return;
    }
    if (got.unreadable) {
        setLastError(CorvaneError("CHIRP_UNREADABLE", file + " could not be read: " + *got.unreadable));
        co_return;
    }
    if (got.noFrequencyColumn) {
        setLastError(CorvaneError("CHIRP_NO_FREQUENCY", CHIRP::refusalWords(file)));
        co_return;
    }
    const CHIRP::Parsed& parsed = *got.parsed;

    // Work on a copy: a failed apply leaves the session's store as its file holds it.
    BookmarkStore updated = f_.bookmarks;
    CHIRP::Result result;
    try {
        if (updated.loaded() && updated.changedSinceLoad()) {
            updated.load();
        }
        result = CHIRP::apply(parsed.rows, updated, tag);
    } catch (...) {
        setLastError(CorvaneError::fromCurrentException());
        co_return;
    }
    try {
        updated.save();
    } catch (...) {
        const CorvaneError writeError = CorvaneError::fromCurrentException();
        BookmarkStore reloaded = f_.bookmarks;
        try {
            reloaded.load();
        } catch (...) {
            // The write error is the one to show; a store that does not reload refuses changes.
        }
        store(Field::bookmarks, f_.bookmarks, std::move(reloaded));
        setLastError(writeError);
        co_return;
    }
    store(Field::bookmarks, f_.bookmarks, std::move(updated));

    std::vector<CHIRP::Skipped> skipped = parsed.skipped;
    skipped.insert(skipped.end(), result.skipped.begin(), result.skipped.end());
    for (const auto* list : {&skipped, &result.warnings}) {
        for (const CHIRP::Skipped& s : *list) {
            log("bookmark", file + " line " + std::to_string(s.line) + ": " + s.reason);
        }
    }
    result.skipped = std::move(skipped);
    setNotice(CHIRP::summary(result, file));
}

} // namespace corvane::app
