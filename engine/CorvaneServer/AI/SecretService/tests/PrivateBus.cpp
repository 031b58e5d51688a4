/*
 * Starts a dbus-daemon in a temporary directory, points this process's environment at it, and on
 * request starts a keyring there and waits for it. The order matters: the config is written first,
 * the bus is launched, its address is read from a pipe, and that address is exported for the shell
 * commands that run later. The destructor stops the keyring while its bus is still up.
 */
#include "PrivateBus.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvane::server::testing {

namespace {

// Reads a byte at a time up to the newline, which is dropped. End of file or a read error also
// ends the line, so a daemon that dies before printing yields an empty or partial address.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

PrivateBus::PrivateBus(bool withKeyring) {
    const std::string& dir = dir_.path();
    // No <servicedir>: the stock session config would start an installed keyring on demand.
    std::ofstream(dir + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << dir
        << "/bus</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    bus_ = std::make_unique<corvane::testing::TestProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork",
                                 "--print-address=1"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, corvane::testing::ChildStreams{true, pipe[1], -1});
    ::close(pipe[1]);
    address_ = readLine(pipe[0]);
    ::close(pipe[0]);
    // The daemon may append more, such as a guid, so only the start is compared. An empty address
    // fails here too, before the environment is changed.
    if (address_.rfind("unix:path=" + dir + "/", 0) != 0)
        throw std::runtime_error("the private bus is not in " + dir + ": " + address_);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ::unsetenv("DISPLAY");
    if (!withKeyring)
        return;

    const std::string runtime = dir + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir((dir + "/home").c_str(), 0700);
    std::ofstream(dir + "/password") << "corvane-test";
    // The shell is there to feed the password file to stdin: "sh" becomes $0 and the path $1. exec
    // replaces the shell, so the process signalled in the destructor is the daemon itself.
    keyring_ = std::make_unique<corvane::testing::TestProcess>(
        std::vector<std::string>{
            "/bin/sh", "-c",
            "exec /usr/bin/gnome-keyring-daemon --foreground --unlock --components=secrets <\"$1\" "
            ">/dev/null",
            "sh", dir + "/password"},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir + "/home",
                                 "XDG_DATA_HOME=" + dir + "/home/data", "XDG_RUNTIME_DIR=" + runtime,
                                 "DBUS_SESSION_BUS_ADDRESS=" + address_});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 50 ms for up to 20 s until the secrets name has an owner; a dbus-send that fails
    // prints no match and counts as not yet.
    while (run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets")
               .find("boolean true") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("gnome-keyring-daemon did not come up on the private bus");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PrivateBus::~PrivateBus() {
    if (keyring_)
        keyring_->signal(SIGTERM), keyring_->wait(std::chrono::seconds(5));
    if (bus_)
        bus_->signal(SIGTERM), bus_->wait(std::chrono::seconds(5));
}

// Standard error is not captured and the exit status is dropped, so callers judge by the text.
std::string PrivateBus::run(const std::string& command) const {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

void PrivateBus::lockLogin() const {
    run("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
        "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login "
        ">/dev/null");
}

} // namespace corvane::server::testing
