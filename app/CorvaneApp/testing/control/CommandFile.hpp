#pragma once

#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ControlCommand.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::app {

class Logger;

// commands.jsonl as the reader thread follows it: opened without following a link or blocking on a
// FIFO, read only while it is a regular file of this user that others cannot write, from the offset
// reached so far. Another inode or a shorter file starts a fresh reading from 0, said once under
// "control".
class CommandFile {
public:
    CommandFile(std::filesystem::path path, Logger& log);

    // Each line appended since the last call, parsed; an overlong line is one refusal without an id.
    std::vector<ControlCommand::Parsed> poll();

    // Why a file of that kind is not read; empty when it is read.
    static std::string problem(const struct stat& info);

private:
    void note(const std::string& words);
    void restart(const std::string& why);

    std::filesystem::path path_;
    Logger& log_;
    ControlLines lines_;
    uint64_t offset_ = 0;
    bool known_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::string noted_;
};

} // namespace corvane::app
