#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::fuzz {

// A private directory for the targets whose parsers read files by path: made once per process under
// $TMPDIR (else /tmp) with mode 0700, emptied by every Scratch, removed when the process exits.
const std::string& scratchDirectory();

// One input's files: the directory is emptied when the scratch is made and again when it goes, so
// nothing a parser wrote (a temporary, a ".bad" copy) survives into the next input.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The path of `name` inside the directory (no file is made).
    std::string path(std::string_view name) const;
    // Writes the bytes to `name` and returns its path; aborts when the write fails.
    std::string write(std::string_view name, const std::uint8_t* data, std::size_t size) const;
    std::string write(std::string_view name, std::string_view text) const;
};

// A file's whole contents, empty when it cannot be read.
std::string fileContents(const std::string& path);

// The input as text, for parsers that take a string.
std::string_view asText(const std::uint8_t* data, std::size_t size);

} // namespace corvane::fuzz
