/*
 * Tails a growing command file. Each poll() opens it anew, checks it, and reads only the bytes
 * past offset_ up to the size seen at that moment. Those bytes pass through lines_, which lives on
 * between polls, and come out as parsed commands or refusals. The device and inode kept from the
 * last accepted file tell a replaced file from a grown one. The same problem is logged once, until
 * it changes or a poll gets past the checks.
 */
#include "testing/control/CommandFile.hpp"

#include "Session/Logger.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::app {

CommandFile::CommandFile(std::filesystem::path path, Logger& log) : path_(std::move(path)), log_(log) {}

std::string CommandFile::problem(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return "commands.jsonl is not a regular file; it is not read";
    }
    if (info.st_uid != ::geteuid()) {
        return "commands.jsonl belongs to another user; it is not read";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "commands.jsonl can be written by its group or by others; it is not read";
    }
    return {};
}

void CommandFile::note(const std::string& words) {
    if (words != noted_) {
        noted_ = words;
        log_.log("control", words);
    }
}

void CommandFile::restart(const std::string& why) {
    log_.log("control", why);
    // A fresh ControlLines drops whatever was held of the old file, so it cannot be joined to the
    // first line of the new one.
    lines_ = ControlLines{};
    offset_ = 0;
}

std::vector<ControlCommand::Parsed> CommandFile::poll() {
    std::vector<ControlCommand::Parsed> out;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist gives an empty result without a log line.
        if (errno != ENOENT) {
            note("commands.jsonl cannot be opened: " + std::string(std::strerror(errno)));
        }
        return out;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // The descriptor is examined, not the path, so the file judged here is the one read below.
    if (::fstat(fd, &info) != 0) {
        note("commands.jsonl cannot be read: " + std::string(std::strerror(errno)));
        return out;
    }
    if (const std::string why = problem(info); !why.empty()) {
        note(why);
        return out;
    }
    noted_.clear();
    // With offset_ at 300, a size of 200 restarts from 0, while a size of 450 reads the 150 new
    // bytes.
    const auto size = static_cast<uint64_t>(info.st_size);
    if (known_ && (info.st_dev != device_ || info.st_ino != inode_)) {
        restart("commands.jsonl was replaced; reading it from its start");
    } else if (size < offset_) {
        restart("commands.jsonl shrank; reading it from its start");
    }
    known_ = true;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    char buffer[65536];
    while (offset_ < size) {
        const ssize_t n = ::pread(fd, buffer, std::min<uint64_t>(sizeof buffer, size - offset_),
                                  static_cast<off_t>(offset_));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes means the file shrank after fstat; the next poll compares the sizes again.
        if (n <= 0) {
            break;
        }
        offset_ += static_cast<uint64_t>(n);
        for (const std::string& line : lines_.append(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            out.push_back(ControlCommand::parse(line));
        }
        for (std::size_t i = lines_.takeOverlong(); i > 0; --i) {
            out.push_back(ControlCommand::Refused{std::nullopt, ControlLines::overlongReason});
        }
    }
    return out;
}

} // namespace corvane::app
