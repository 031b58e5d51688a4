/*
 * Keeps all keys in one JSON object, provider to key, in a file of its own. Nothing is cached:
 * each operation loads the whole file, and a change edits the loaded map and saves it all back. No
 * lock is taken here, so changes must come one at a time, as they do under CredentialStore's
 * mutex. Loading throws on anything but a missing file, which stops a change before it could
 * overwrite keys it failed to read.
 */
#include "CorvaneServer/AI/FileSecrets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "CorvaneServer/AI/FileText.hpp"
#include "CorvaneServer/AI/PrivateFile.hpp"
#include "CorvaneServer/PrivateDirectory.hpp"

namespace corvane::server {

namespace {

std::string systemError(int code) {
    return std::strerror(code);
}

// A symbolic link or another user's directory would let someone else read or swap the keys.
void refuseForeignDirectory(const std::string& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) {
        // A directory not made yet passes: load then finds no file, and save creates the directory
        // before asking again.
        if (errno == ENOENT)
            return;
        throw SecretStoreError("cannot inspect " + directory + ": " + systemError(errno));
    }
    if (S_ISLNK(info.st_mode))
        throw SecretStoreError(directory + " is a symbolic link; the keys are kept only in a real directory");
    if (!S_ISDIR(info.st_mode))
        throw SecretStoreError(directory + " is not a directory");
    if (info.st_uid != ::geteuid())
        throw SecretStoreError(directory +
                               " belongs to another user; the keys are kept only in a directory of "
                               "this user's");
}

} // namespace

FileSecrets::FileSecrets(std::string path) : path_(std::move(path)) {}

std::optional<std::map<std::string, std::string>> FileSecrets::parse(const std::string& text) {
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // falls out at the next test.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    std::map<std::string, std::string> keys;
    for (const auto& [provider, secret] : document.items()) {
        // One value that is not a string rejects the whole file. Skipping it would make the next
        // save drop it.
        if (!secret.is_string())
            return std::nullopt;
        keys.emplace(provider, secret.get<std::string>());
    }
    return keys;
}

std::map<std::string, std::string> FileSecrets::load() const {
    sweepPrivateFileTemporaries(path_);
    refuseForeignDirectory(parentDirectory(path_));
    // O_NOFOLLOW makes a link in the last path component fail with ELOOP, and O_NONBLOCK keeps the
    // open from waiting on a pipe that has no writer.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Copied at once, since building the messages below may change errno.
        const int code = errno;
        if (code == ENOENT)
            return {};
        if (code == ELOOP)
            throw SecretStoreError(path_ + " is a symbolic link; the keys are kept only in a real file");
        // Only a missing file is empty: treating an unreadable one as empty would let the next change
        // write a file holding that one key alone.
        throw SecretStoreError("cannot read " + path_ + ": " + systemError(code));
    }
    std::string text;
    struct stat info {};
    int failure = 0;
    // Asks about the open descriptor, not the path, so the file inspected is the very one that is
    // read.
    if (::fstat(fd, &info) != 0) {
        failure = errno;
    } else if (S_ISDIR(info.st_mode)) {
        failure = EISDIR;
    } else if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        throw SecretStoreError(path_ + " is not a file of this user's; the keys are kept only in one");
    } else {
        failure = readRemaining(fd, text);
    }
    ::close(fd);
    if (failure != 0)
        throw SecretStoreError("cannot read " + path_ + ": " + systemError(failure));
    // An empty file is not valid JSON, so it is an error and not an empty set of keys.
    auto keys = parse(text);
    if (!keys)
        throw SecretStoreError(path_ + " is not a key file");
    return std::move(*keys);
}

void FileSecrets::save(const std::map<std::string, std::string>& keys) const {
    const std::string directory = parentDirectory(path_);
    if (auto error = createPrivateDirectories(directory))
        throw SecretStoreError("cannot create " + directory + ": " + error.message());
    // Checked again because load accepts a missing directory, and one may have appeared since.
    refuseForeignDirectory(directory);
    // A directory that already existed may have a wider mode; this narrows it to its owner.
    if (::chmod(directory.c_str(), 0700) != 0)
        throw SecretStoreError("cannot create " + directory + ": " + systemError(errno));
    std::string text;
    try {
        // dump throws on text that is not UTF-8. That happens before the file is touched, so the
        // stored keys stay as they were.
        text = nlohmann::json(keys).dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        throw SecretStoreError(path_ + " holds only UTF-8 text, and the key or its provider is not");
    }
    try {
        writePrivateFile(text, path_);
    } catch (const PrivateFileError& error) {
        throw SecretStoreError(error.message());
    }
}

void FileSecrets::set(const std::string& provider, const std::string& secret) {
    auto keys = load();
    keys[provider] = secret;
    save(keys);
}

std::optional<std::string> FileSecrets::get(const std::string& provider) {
    const auto keys = load();
    const auto found = keys.find(provider);
    if (found == keys.end())
        return std::nullopt;
    return found->second;
}

void FileSecrets::remove(const std::string& provider) {
    auto keys = load();
    // An unknown provider is no error, and the file is not rewritten for it.
    if (keys.erase(provider) == 0)
        return;
    save(keys);
}

} // namespace corvane::server
