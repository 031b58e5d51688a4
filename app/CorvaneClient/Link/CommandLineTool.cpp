/*
 * Decides from the file system whether corv can be linked at a destination, and builds the command
 * that makes the link without running it. The destination's status feeds the preflight refusal, a
 * separate check looks at who could change the source, and the script repeats the link checks when
 * it runs, since the destination may change in between. Two smaller parts decide whether the
 * updater starts and which build line is shown.
 */
#include "CorvaneClient/Link/CommandLineTool.hpp"

#include "CorvaneClient/Link/Environment.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

namespace corvane::app {

namespace {

// None when readlink fails, be it for an absent path or for one that is no link, so callers also
// use it as the test for a symlink. The target comes back as stored: a relative one stays
// relative.
std::optional<std::string> linkTarget(const std::string& path) {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) {
        return std::nullopt;
    }
    // readlink writes no terminator and returns the byte count; without the cut, the trailing
    // zeros would make every comparison with a source fail.
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

bool existsFollowing(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
bool existsNotFollowing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// <prefix>/bin/corv of an install tree other than the source's.
bool otherInstallTree(const std::string& target) {
    const std::string tail = "/bin/corv";
    // For "/opt/x/bin/corv" the prefix is "/opt/x", and "/opt/x/share/corvane" must be a
    // directory. A bare "/bin/corv" would leave an empty prefix and is refused.
    if (target.size() <= tail.size() || target.compare(target.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string prefix = target.substr(0, target.size() - tail.size());
    return isDirectory(prefix + "/share/corvane");
}

} // namespace

std::string CommandLineTool::sourcePath(const std::string& executableDir) {
    return executableDir + "/corv";
}

CommandLineTool::Status CommandLineTool::status(const std::string& source, const std::string& destination) {
    if (!existsFollowing(source)) {
        return Status::unavailable;
    }
    if (auto target = linkTarget(destination)) {
        if (*target == source) {
            return Status::installed;
        }
        return otherInstallTree(*target) ? Status::replaceable : Status::conflict;
    }
    return existsNotFollowing(destination) ? Status::conflict : Status::missing;
}

std::optional<CommandLineTool::Refusal> CommandLineTool::preflight(const std::string& source,
                                                                   const std::string& destination) {
    // A missing source fails this check too, so it gets 72 before its status is asked for.
    if (::access(source.c_str(), X_OK) != 0) {
        return Refusal{72, "the bundled corv command is not executable"};
    }
    switch (status(source, destination)) {
    case Status::conflict:
        // Both kinds of conflict share one status; reading the link again picks the message.
        if (linkTarget(destination)) {
            return Refusal{73, "another symlink already uses /usr/local/bin/corv"};
        }
        return Refusal{73, "another file already uses /usr/local/bin/corv"};
    default:
        return std::nullopt;
    }
}

std::optional<std::string> CommandLineTool::unsafeSource(const std::string& source) {
    // Climbs from the file to the root: for /opt/x/corv it checks that file, /opt/x, /opt and /.
    // The directories count because whoever can write to one can swap the entry below it.
    std::filesystem::path p = std::filesystem::path(source).lexically_normal();
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) {
            return p.string() + " cannot be read, so /usr/local/bin/corv cannot be linked to it";
        }
        if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return "/usr/local/bin/corv would run " + source + " for every user and root, and " + p.string() +
                   " can be changed by someone other than root";
        }
        // The parent of "/" is "/" itself, which ends the climb; a relative path ends at its first
        // component.
        if (!p.has_parent_path() || p.parent_path() == p) {
            return std::nullopt;
        }
        p = p.parent_path();
    }
}

// With -n and -T, ln never takes a destination that links to a directory as the folder to put the
// link in. When the unforced ln fails, the second look tells a destination taken meanwhile (73)
// from another failure (1).
const char* const CommandLineTool::linkScript =
    "set -eu\n"
    "source=$1\n"
    "destination=$2\n"
    "[ -x \"$source\" ] || { echo 'the bundled corv command is not executable' >&2; exit 72; }\n"
    "if [ -L \"$destination\" ]; then\n"
    "  current=$(/usr/bin/readlink -- \"$destination\")\n"
    "  case \"$current\" in\n"
    "    \"$source\") ;;\n"
    "    */bin/corv) [ -d \"${current%/bin/corv}/share/corvane\" ] ||\n"
    "        { echo \"another symlink already uses $destination\" >&2; exit 73; } ;;\n"
    "    *) echo \"another symlink already uses $destination\" >&2; exit 73 ;;\n"
    "  esac\n"
    "  /bin/ln -sfnT -- \"$source\" \"$destination\"\n"
    "elif [ -e \"$destination\" ]; then\n"
    "  echo \"another file already uses $destination\" >&2; exit 73\n"
    "else\n"
    "  /bin/mkdir -p -- \"$(/usr/bin/dirname -- \"$destination\")\"\n"
    "  if ! /bin/ln -snT -- \"$source\" \"$destination\"; then\n"
    "    if [ -L \"$destination\" ] || [ -e \"$destination\" ]; then\n"
    "      echo \"another file already uses $destination\" >&2; exit 73\n"
    "    fi\n"
    "    exit 1\n"
    "  fi\n"
    "fi\n";

std::vector<std::string> CommandLineTool::installCommand(const std::string& source,
                                                         const std::string& destination, bool privileged) {
    std::vector<std::string> argv;
    if (privileged) {
        argv.push_back("pkexec");
    }
    // sh -c gives the first word after the script to $0, so "corv-link" fills that place and the
    // paths land in $1 and $2.
    argv.insert(argv.end(), {"/bin/sh", "-c", linkScript, "corv-link", source, destination});
    return argv;
}

bool AppUpdates::shouldStart(const std::string& executableDir, const std::optional<std::string>& publicKey,
                             const std::map<std::string, std::string>& environment) {
    std::filesystem::path dir = std::filesystem::path(executableDir).lexically_normal();
    // A trailing slash leaves an empty last component: "/usr/bin/" becomes "/usr/bin" here, so
    // that the prefix is "/usr" and not "/usr/bin".
    if (dir.filename().empty()) {
        dir = dir.parent_path();
    }
    const std::filesystem::path prefix = dir.parent_path();
    const bool installTree =
        isDirectory((prefix / "share" / "corvane").string()) && prefix.filename() != "stage";
    return installTree && publicKey && !publicKey->empty() && !hasNonEmpty(environment, "CORVANE_SOCKET") &&
           !hasNonEmpty(environment, "CORVANE_APP_STAGE");
}

std::optional<std::string> BuildInfo::aboutLine(const std::string& versionStamp) {
    const auto plus = versionStamp.find('+');
    if (plus == std::string::npos) {
        return std::nullopt;
    }
    const std::string build = versionStamp.substr(plus + 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "1.4+ab12" gives "Build ab12", "1.4+__X" gives none.
    if (build.empty() || build.rfind("__", 0) == 0) {
        return std::nullopt;
    }
    return "Build " + build;
}

} // namespace corvane::app
