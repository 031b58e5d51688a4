/*
 * Gives a fuzzing process one temporary directory, created on first use and removed at normal
 * exit. Scratch objects empty it when they begin and end, so files from one input don't reach the
 * next. Failure to create the directory or write a file aborts the process.
 */
#include "FuzzScratch.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace corvane::fuzz {
namespace {

void emptyDirectory(const std::string& dir) {
    std::error_code ec;
    // If the directory can't be opened, the error code makes this an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
}

void removeDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(scratchDirectory(), ec);
}

} // namespace

const std::string& scratchDirectory() {
    // Never destroyed: the exit handler that removes the directory runs after static destructors.
    static const std::string& dir = *new std::string([] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/corvane-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzz: cannot make a scratch directory");
            std::abort();
        }
        // Registered inside the static's initializer, hence once, and after the directory exists.
        std::atexit(removeDirectory);
        return pattern;
    }());
    return dir;
}

Scratch::Scratch() {
    emptyDirectory(scratchDirectory());
}

// The directory is shared, so destroying one Scratch also deletes files written through another
// that is still alive.
Scratch::~Scratch() {
    emptyDirectory(scratchDirectory());
}

std::string Scratch::path(std::string_view name) const {
    return scratchDirectory() + "/" + std::string(name);
}

std::string Scratch::write(std::string_view name, const std::uint8_t* data, std::size_t size) const {
    return write(name, asText(data, size));
}

std::string Scratch::write(std::string_view name, std::string_view text) const {
    const std::string file = path(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing before the check flushes the buffer, so a late write error is caught as well as a
    // failed open.
    out.close();
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", file.c_str());
        std::abort();
    }
    return file;
}

// The view borrows data, which must outlive it; size 0 never touches the pointer, so null is fine
// then.
std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

// A file that can't be opened yields an empty string, the same as an empty file.
std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace corvane::fuzz
