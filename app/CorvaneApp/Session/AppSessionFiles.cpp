/*
 * Deletes recordings, resolves their URIs to local paths and shows them in the desktop's file
 * manager. Each coroutine copies the shared handles it needs, runs the blocking call through
 * offThread, and checks the shared alive flag after the wait before it touches the session again.
 * Revealing one recording goes through localPath. Showing the whole folder takes the first listed
 * recording, resolves it and opens the parent folder, with a folder worked out from the
 * environment when that chain gives nothing usable.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "Session/AppSession.hpp"

#include <filesystem>

namespace corvane::app {

namespace {

// Where the daemon keeps recordings when it cannot be asked: its data folder under XDG_DATA_HOME.
std::string fallbackRecordingsFolder(const Environment& env) {
    // The division binds tighter than the conditional, so ".local/share" is added to HOME alone.
    // XDG_DATA_HOME=/data gives /data/Corvane/recordings, while HOME=/home/u without it gives
    // /home/u/.local/share/Corvane/recordings.
    const std::filesystem::path data = hasNonEmpty(env, "XDG_DATA_HOME")
                                           ? std::filesystem::path(env.at("XDG_DATA_HOME"))
                                           : std::filesystem::path(hasNonEmpty(env, "HOME") ? env.at("HOME") : "") /
                                                 ".local" / "share";
    return (data / "Corvane" / "recordings").string();
}

// The error_code overload does not throw on a file system error: a missing or unreadable path
// simply counts as no directory. Symbolic links are followed.
bool isDirectory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

} // namespace

// The result is true only when the daemon confirmed the deletion. No daemon, a failed call and a
// session that stopped during the wait all give false.
Task<bool> AppSession::deleteRecording(std::string uri) {
    auto daemon = f_.daemon;
    if (!daemon) {
        co_return false;
    }
    // The queue is emptied before the daemon is asked, so no queued part of this recording is left
    // to play while its files go. It stays empty if the deletion then fails.
    if (f_.partPlayback.queue.holds(uri)) {
        PartPlayback next = f_.partPlayback;
        next.queue.clear();
        store(Field::partPlayback, f_.partPlayback, std::move(next));
    }
    auto alive = alive_;
    auto call = offThread([daemon, uri](std::stop_token stop) {
        v1::ResourceRef ref;
        ref.set_uri(uri);
        return daemon->call(daemon->resources(), &v1::Resources::Stub::DeleteResource, ref, stop);
    });
    std::optional<v1::DeletedResource> deleted;
    std::optional<CorvaneError> failed;
    try {
        deleted = co_await call;
    } catch (...) {
        // The error is kept as a value and handled further down, because logging and notices use
        // the session, which must first be known to be alive.
        failed = CorvaneError::fromCurrentException();
    }
    if (!*alive) {
        co_return false;
    }
    if (failed) {
        log("record", uri + " not deleted: " + failed->code() + " " + failed->message());
        setNotice("Could not delete the recording: " + noticeReason(*failed));
        co_return false;
    }
    log("record", "deleted " + uri + ": " + std::to_string(deleted->freed_bytes()) + " bytes freed");
    // The selection is dropped only if its part belongs to the deleted recording; a selected part
    // of another recording stays.
    if (f_.selectedPartURI) {
        const auto part = RecordingPartRef::parse(*f_.selectedPartURI);
        if (part && part->recordingURI() == uri) {
            setSelectedPartURI(std::nullopt);
        }
    }
    reloadRecordings();
    co_return true;
}

// A failed call is logged and shown as a notice here, so callers just stop on an empty result and
// need no message of their own. The result is also empty, with no notice, when there is no daemon
// or the session has stopped.
Task<std::optional<std::string>> AppSession::localPath(std::string uri) {
    auto daemon = f_.daemon;
    if (!daemon) {
        co_return std::nullopt;
    }
    auto alive = alive_;
    auto call = offThread([daemon, uri](std::stop_token stop) {
        v1::ResourceRef ref;
        ref.set_uri(uri);
        return daemon->call(daemon->resources(), &v1::Resources::Stub::ResolveLocalPath, ref, stop).path();
    });
    std::optional<std::string> path;
    std::optional<CorvaneError> failed;
    try {
        path = co_await call;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (!*alive) {
        co_return std::nullopt;
    }
    if (failed) {
        log("record", uri + " not resolved: " + failed->code() + " " + failed->message());
        setNotice(noticeReason(*failed));
    }
    co_return path;
}

// Any recording will do, since the caller wants only the folder they share: the first one listed
// is taken. A failure is logged without a notice and looks the same to the caller as an empty
// list, so the caller can go on to its fallback folder.
Task<std::optional<std::string>> AppSession::anyRecordingURI() {
    auto daemon = f_.daemon;
    if (!daemon) {
        co_return std::nullopt;
    }
    auto alive = alive_;
    auto call = offThread([daemon](std::stop_token stop) -> std::optional<std::string> {
        v1::ListResourcesRequest request;
        request.set_kind(v1::RECORDING);
        const auto listed = daemon->call(daemon->resources(), &v1::Resources::Stub::ListResources, request, stop);
        if (listed.resources().empty()) {
            return std::nullopt;
        }
        return listed.resources(0).uri();
    });
    std::optional<std::string> uri;
    try {
        uri = co_await call;
    } catch (...) {
        if (*alive) {
            log("record", "recordings not listed: " + CorvaneError::fromCurrentException().description());
        }
    }
    co_return uri;
}

Task<> AppSession::revealInFinder(std::string uri) {
    auto alive = alive_;
    const std::optional<std::string> path = co_await localPath(uri);
    if (!*alive || !path) {
        co_return;
    }
    auto desktop = services_.desktop;
    if (!desktop) {
        co_return;
    }
    // An empty revealFailed means success and leaves the other two unset. Otherwise either folder
    // is set, with openFailed telling whether opening it worked, or openFailed alone says why no
    // folder was tried.
    struct Outcome {
        std::optional<std::string> revealFailed;
        std::optional<std::string> folder;
        std::optional<std::string> openFailed;
    };
    auto ask = offThread([desktop, file = *path](std::stop_token) {
        Outcome out;
        out.revealFailed = desktop->reveal(file);
        if (!out.revealFailed) {
            return out;
        }
        // The file manager would not select it: its folder, and never the file, is opened instead.
        const std::string folder = isDirectory(file) ? file : std::filesystem::path(file).parent_path().string();
        if (!isDirectory(folder)) {
            out.openFailed = folder + " is not a folder";
            return out;
        }
        out.folder = folder;
        out.openFailed = desktop->openFolder(folder);
        return out;
    });
    std::optional<Outcome> outcome;
    std::optional<CorvaneError> failed;
    try {
        outcome = co_await ask;
    } catch (...) {
        failed = CorvaneError::fromCurrentException();
    }
    if (!*alive) {
        co_return;
    }
    // An exception fills both failure fields and leaves the folder empty. The branch below that
    // reads the folder runs only without openFailed, so it never dereferences an empty one.
    if (failed) {
        outcome = Outcome{failed->description(), std::nullopt, failed->description()};
    }
    if (!outcome->revealFailed) {
        log("record", "revealed " + *path);
    } else if (!outcome->openFailed) {
        log("record", *path + " not revealed: " + *outcome->revealFailed + "; opened " + *outcome->folder);
    } else {
        log("record", *path + " not revealed: " + *outcome->revealFailed + "; " + *outcome->openFailed);
        setNotice("Could not show the file: " + *outcome->openFailed);
    }
}

Task<> AppSession::showRecordingsInFinder() {
    auto alive = alive_;
    std::optional<std::string> folder;
    const std::optional<std::string> uri = co_await anyRecordingURI();
    // The flag is tested again after each wait, since localPath uses the session and the session
    // may have stopped during the listing.
    if (uri && *alive) {
        const std::optional<std::string> path = co_await localPath(*uri);
        if (path && *alive) {
            // A recording's folder sits in the recordings folder.
            folder = std::filesystem::path(*path).parent_path().string();
        }
    }
    if (!*alive) {
        co_return;
    }
    // The daemon's answer is used only if it names a directory that exists here. If the listing or
    // the path lookup failed, or the folder is gone, the fallback is tried and must pass the same
    // test before anything is opened.
    if (!folder || !isDirectory(*folder)) {
        folder = fallbackRecordingsFolder(services_.environment);
        // A regular file there is not a folder of recordings, and xdg-open would run it.
        if (!isDirectory(*folder)) {
            setNotice("Nothing has been recorded yet. Record Transmissions (Ctrl+R) records the tuned channel.");
            co_return;
        }
    }
    auto desktop = services_.desktop;
    if (!desktop) {
        log("record", *folder + " could not be opened");
        co_return;
    }
    auto open = offThread([desktop, dir = *folder](std::stop_token) { return desktop->openFolder(dir); });
    std::optional<std::string> failed;
    try {
        failed = co_await open;
    } catch (...) {
        failed = CorvaneError::fromCurrentException().description();
    }
    if (!*alive) {
        co_return;
    }
    if (failed) {
        log("record", *folder + " could not be opened: " + *failed);
        setNotice("Could not open the recordings folder: " + *failed);
        co_return;
    }
    log("record", "opened " + *folder);
}

} // namespace corvane::app
