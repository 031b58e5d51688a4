/*
 * Plays a recording with a program on this machine when the daemon has no audio device.
 * playThroughLocalPlayer first checks that the path exists here, then gets the program name from
 * playerCommand and hands both to startPlayer, which spawns the program without waiting. A failure
 * at either step becomes a message that tells the user where the file is or which command to run.
 */
#include "internal/cli/tune/LocalPlayer.hpp"

#include "internal/cli/shell/DetachedSpawn.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <spawn.h>
#include <sys/stat.h>

#include <csignal>
#include <ostream>
#include <vector>

extern char** environ;

namespace corvane::tools::cli {

std::string playerCommand(const App& app) {
    if (auto v = app.lookup("CORVANE_PLAYER")) {
        // A value of nothing but spaces trims to empty and falls through to xdg-open.
        const std::string program(TrimSpace(*v));
        if (!program.empty()) {
            return program;
        }
    }
    return "xdg-open";
}

MaybeError startPlayer(const std::string& program, const std::string& path) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // corv ignores SIGPIPE and catches SIGINT and SIGTERM; the player gets the usual dispositions.
    sigset_t def;
    sigemptyset(&def);
    // An ignored signal stays ignored across exec, so SIGPIPE in particular has to be reset here.
    for (int s : {SIGPIPE, SIGINT, SIGTERM}) {
        sigaddset(&def, s);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags the spawn ignores the two sets above.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // Not waited for: corv exits right after, and the player is then the init process's child.
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number as its result, so rc is what gets translated, not
    // errno.
    if (rc != 0) {
        return Error::text(systemReason(rc));
    }
    return std::nullopt;
}

Error playThroughLocalPlayer(const App& app, const std::string& where, const std::string& path) {
    struct stat st {};
    // A stat failure of whatever kind is taken to mean that the file is not on this machine.
    if (::stat(path.c_str(), &st) != 0) {
        return Error::friendly(where +
                               " is an audio recording, the daemon has no audio device, and the file is on "
                               "the daemon's machine rather than this one: " +
                               path);
    }
    const std::string program = playerCommand(app);
    if (MaybeError e = startPlayer(program, path)) {
        return Error::friendly(where + " is an audio recording, the daemon has no audio device, and " +
                               program + " could not open it (" + e->message() +
                               "). Play it with your own player: " + app.ErrStyle.Cmd(program + " " + path));
    }
    const ui::Style& style = app.ErrStyle;
    *app.Stderr << style.Label("Playing") << " " << where << " through " << program << "\n"
                << style.Muted("the daemon has no audio device, so this machine's player has it: " + path)
                << "\n";
    app.Stderr->flush();
    return errDone();
}

} // namespace corvane::tools::cli
