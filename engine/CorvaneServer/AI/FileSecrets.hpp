#pragma once

#include <map>
#include <optional>
#include <string>

#include "CorvaneServer/AI/SecretStore.hpp"

namespace corvane::server {

// The keys in one owner-only JSON object of provider name to key, `secrets/credentials.json` in the
// data directory (directory 0700, file 0600). Every call reads the file whole; a change writes it
// whole through writePrivateFile. No lock: its one caller, the credential store, runs one call at a
// time. A file that cannot be read or is not an object of strings fails every call and is never
// overwritten, so no other key is lost.
class FileSecrets final : public SecretStore {
public:
    explicit FileSecrets(std::string path);

    const std::string& path() const noexcept { return path_; }

    void set(const std::string& provider, const std::string& secret) override;
    std::optional<std::string> get(const std::string& provider) override;
    void remove(const std::string& provider) override;
    std::string location() const override { return path_; }

    // The members of a key file's text, none when it is not one JSON object of strings. Never quotes
    // what it read.
    static std::optional<std::map<std::string, std::string>> parse(const std::string& text);

private:
    std::map<std::string, std::string> load() const;
    void save(const std::map<std::string, std::string>& keys) const;

    std::string path_;
};

} // namespace corvane::server
