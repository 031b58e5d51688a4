#pragma once

#include <memory>
#include <string>

#include "TempDir.hpp"
#include "TestProcess.hpp"

namespace corvane::server::testing {

// A session bus of the test's own in a temporary directory, and on request a gnome-keyring on it
// whose login keyring is unlocked, so no test ever reaches the user's keyring or bus. Installs the
// bus as this process's DBUS_SESSION_BUS_ADDRESS (GLib keeps its first connection, so one per
// process) and unsets DISPLAY. Both daemons are stopped by pid; the keyring outlives its bus.
class PrivateBus {
public:
    explicit PrivateBus(bool withKeyring);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    const std::string& directory() const { return dir_.path(); }
    // A shell command's standard output, run with this bus; empty when it fails.
    std::string run(const std::string& command) const;
    // Locks the login keyring through the service's own Lock call.
    void lockLogin() const;

private:
    corvane::testing::TempDir dir_{"corvane-bus"};
    std::string address_;
    std::unique_ptr<corvane::testing::TestProcess> bus_;
    std::unique_ptr<corvane::testing::TestProcess> keyring_;
};

} // namespace corvane::server::testing
