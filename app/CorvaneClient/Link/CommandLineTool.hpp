#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// Whether the corv that ships beside the app is linked at /usr/local/bin/corv, and how to link it.
struct CommandLineTool {
    static constexpr const char* destinationPath = "/usr/local/bin/corv";

    enum class Status { unavailable, missing, installed, replaceable, conflict };

    // <exe dir>/corv.
    static std::string sourcePath(const std::string& executableDir);

    // unavailable: no file at the source. A link at the destination: installed when its target is
    // the source (compared, not followed), replaceable when it is <prefix>/bin/corv of another
    // install tree (one with <prefix>/share/corvane/), else conflict. Anything else there: conflict.
    static Status status(const std::string& source, const std::string& destination);

    // What the link's checks refuse before any rights are asked for: 72 when the source is not
    // executable, 73 when another link or file holds the destination; none when it may go ahead.
    struct Refusal {
        int code;
        std::string message;
    };
    static std::optional<Refusal> preflight(const std::string& source, const std::string& destination);

    // The link may be made for every user only to a file this user cannot replace: the source and
    // every directory above it root-owned and neither group- nor world-writable. None when it may;
    // else why not, in words for the user.
    static std::optional<std::string> unsafeSource(const std::string& source);

    // The link's checks, made again where the link is made (as root for /usr/local/bin): "$1" is the
    // source, "$2" the destination, so no path is ever part of the script's text. Exits 72 when the
    // source is not executable, 73 when another link or file holds the destination, writing one line
    // without a final full stop to standard error; 0 with the link in place. A link is replaced only
    // when it is this source or another install tree's, and a free destination is never forced, so a
    // file that appears after the check is not overwritten.
    static const char* const linkScript;

    // /bin/sh -c <linkScript> corv-link <source> <destination>, behind pkexec when privileged.
    static std::vector<std::string> installCommand(const std::string& source, const std::string& destination,
                                                   bool privileged = true);

    // pkexec's status when the user dismissed the authentication dialog.
    static bool userDismissed(int exitStatus) { return exitStatus == 126; }
    // pkexec's status when it could not get permission.
    static bool notPermitted(int exitStatus) { return exitStatus == 127; }
};

// Whether the software updater may start.
struct AppUpdates {
    // Only from an install tree (<exe dir>/../share/corvane/ exists and the prefix is not a build's
    // stage), with an update-signing key, and with neither CORVANE_SOCKET nor CORVANE_APP_STAGE set.
    static bool shouldStart(const std::string& executableDir, const std::optional<std::string>& publicKey,
                            const std::map<std::string, std::string>& environment);
};

// The about panel's build line.
struct BuildInfo {
    // "Build " and what follows the first "+" of the version stamp; none for a clean version, an
    // empty build or an unfilled placeholder ("__…").
    static std::optional<std::string> aboutLine(const std::string& versionStamp);
};

} // namespace corvane::app
