#include "pkg/labels/JsonFile.hpp"

#include "common/Paths.hpp"

#include "common/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvane::tools::labels {

namespace {

Error osError(const std::string& op, const std::string& path, int err) {
    return Error::text(op + " " + path + ": " + std::strerror(err));
}

std::string dirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

Status makeDirs(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? Status{} : Status{Error::text("mkdir " + dir + ": not a directory")};
    }
    const std::string parent = dirOf(dir);
    if (parent != dir) {
        if (Status s = makeDirs(parent); !s) {
            return s;
        }
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return osError("mkdir", dir, errno);
    }
    return {};
}

} // namespace

std::string escapeHTML(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string encodeDocument(const nlohmann::json& doc) {
    return escapeHTML(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>{};
        }
        return osError("open", path, errno);
    }
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            close(fd);
            return osError("read", path, err);
        }
        if (n == 0) {
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return std::optional<std::string>{std::move(data)};
}

Status writeFileAtomic(const std::string& path, const std::string& prefix, const std::string& contents) {
    const std::string dir = dirOf(path);
    if (Status s = makeDirs(dir); !s) {
        return s;
    }
    common::AtomicWriteOptions options;
    options.mode = 0600;
    options.temporaryPattern = dir + "/" + prefix + "XXXXXX.tmp";
    const auto failure = common::writeFileAtomically(path, contents, options);
    if (!failure) {
        return {};
    }
    switch (failure->step) {
    case common::AtomicWriteStep::create:
        return osError("create", options.temporaryPattern, failure->error);
    case common::AtomicWriteStep::write:
        return osError("write", failure->file, failure->error);
    case common::AtomicWriteStep::mode:
        return osError("chmod", failure->file, failure->error);
    case common::AtomicWriteStep::sync:
    case common::AtomicWriteStep::syncDirectory:
        return osError("fsync", failure->file, failure->error);
    case common::AtomicWriteStep::close:
        return osError("close", failure->file, failure->error);
    case common::AtomicWriteStep::rename:
        break;
    }
    return Error::text("rename " + failure->temporary + " " + path + ": " + std::strerror(failure->error));
}

std::string dataFilePath(const std::function<std::optional<std::string>(const std::string&)>& lookup,
                         const std::string& fileName) {
    // A relative XDG_DATA_HOME is ignored, as the XDG base-directory rules say.
    if (auto v = lookup("XDG_DATA_HOME"); v && common::UsableXdgBase(*v)) {
        return *v + "/Corvane/" + fileName;
    }
    std::string home;
    if (auto v = lookup("HOME"); v && !v->empty()) {
        home = *v;
    } else {
        home = common::HomeDirectory();
    }
    return home + "/.local/share/Corvane/" + fileName;
}

std::string jsonErrorText(const std::string& what) {
    if (!what.empty() && what.front() == '[') {
        if (const auto end = what.find("] "); end != std::string::npos) {
            return what.substr(end + 2);
        }
    }
    return what;
}

} // namespace corvane::tools::labels
