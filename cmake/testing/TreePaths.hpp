#pragma once
// Where a test finds the checkout and the build tree it was built from. Both are read at run time from
// the program's own place (the build tree holds CMakeCache.txt, which names the checkout), so no compile
// carries the folder of one clone and a clone elsewhere reuses what the compiler cache holds.
// CMake turns each definition naming such a place into sourcePath("…") or buildPath("…").

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace corvane::trees {

struct TreeRoots {
    std::string source;
    std::string build;
};

inline const TreeRoots& treeRoots() {
    static const TreeRoots roots = [] {
        namespace fs = std::filesystem;
        TreeRoots found;
        std::error_code error;
        const fs::path exe = fs::read_symlink("/proc/self/exe", error);
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (fs::path dir = exe.parent_path(); !error && dir.has_relative_path(); dir = dir.parent_path()) {
            std::ifstream cache(dir / "CMakeCache.txt");
            if (!cache) {
                continue;
            }
            for (std::string line; std::getline(cache, line);) {
                if (line.rfind(key, 0) == 0) {
                    found = {line.substr(key.size()), dir.string()};
                    break;
                }
            }
            break;
        }
        if (found.source.empty()) {
            std::fprintf(
                stderr,
                "%s runs only from inside its build tree: no CMakeCache.txt above it names the checkout\n",
                exe.c_str());
            std::abort();
        }
        return found;
    }();
    return roots;
}

// Each path is kept for the program's life: a caller may hold the pointer as it held the literal before.
inline const char* treePath(const std::string& root, const char* relative) {
    static std::mutex lock;
    static std::set<std::string> kept;
    const std::lock_guard<std::mutex> guard(lock);
    return kept.insert(*relative == '\0' ? root : root + "/" + relative).first->c_str();
}

inline const char* sourcePath(const char* relative) {
    return treePath(treeRoots().source, relative);
}
inline const char* buildPath(const char* relative) {
    return treePath(treeRoots().build, relative);
}

} // namespace corvane::trees
