#include "Session/AppSession.hpp"

#include "CorvaneClient/Plan/CHIRP.hpp"
#include "common/Utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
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

// What the file-writes pool hands back: the store to hold (none when the apply failed) and the
// failure to show.
struct ImportWritten {
    std::optional<BookmarkStore> store;
    CHIRP::Result result;
    std::exception_ptr error;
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
        setLastError(CorvaneError("CHIRP_UNREADABLE", file + " could not be read: " + *got.unreadable, path));
        co_return;
    }
    if (got.noFrequencyColumn) {
        setLastError(CorvaneError("CHIRP_NO_FREQUENCY", CHIRP::refusalWords(file), path));
        co_return;
    }
    std::vector<CHIRP::Skipped> parseSkipped = std::move(got.parsed->skipped);

    // Applied and saved on the file-writes pool, in turn with the session's other saves, on a copy:
    // a failed apply leaves the session's store as its file holds it, and a failed save brings back
    // the file's own version so nothing of the import stays in memory.
    const uint64_t mine = ++f_.bookmarkSaves;
    auto write =
        offFileWrites([before = f_.bookmarks, rows = std::move(got.parsed->rows), tag](std::stop_token) {
            ImportWritten out;
            BookmarkStore updated = before;
            try {
                if (updated.loaded() && updated.changedSinceLoad()) {
                    updated.load();
                }
                out.result = CHIRP::apply(rows, updated, tag);
            } catch (...) {
                out.error = std::current_exception();
                return out;
            }
            try {
                updated.save();
                out.store = std::move(updated);
            } catch (...) {
                out.error = std::current_exception();
                BookmarkStore reloaded = before;
                try {
                    reloaded.load();
                } catch (...) {
                    // The write error is the one to show; a store that does not reload refuses changes.
                }
                out.store = std::move(reloaded);
            }
            return out;
        });
    ImportWritten written;
    try {
        written = co_await write;
    } catch (const CallRefused&) {
        co_return;
    }
    if (!*alive) {
        co_return;
    }
    // A later edit is on its way to the file and brings the newer store.
    if (written.store && mine == f_.bookmarkSaves) {
        store(Field::bookmarks, f_.bookmarks, std::move(*written.store));
    }
    if (written.error) {
        setLastError(bookmarkWriteError(written.error));
        co_return;
    }

    CHIRP::Result& result = written.result;
    std::vector<CHIRP::Skipped> skipped = CHIRP::skippedInOrder(std::move(parseSkipped), result.skipped);
    for (const auto* list : {&skipped, &result.warnings}) {
        for (const CHIRP::Skipped& s : *list) {
            log("bookmark", file + " line " + std::to_string(s.line) + ": " + s.reason);
        }
    }
    result.skipped = std::move(skipped);
    setNotice(CHIRP::summary(result, file));
}

} // namespace corvane::app
