/*
 * Reads CSV exports twice, once with Python's csv module and once with CHIRP::parse, and expects
 * the same memories in the same order. The Python side runs as a child process whose printed lines
 * are read back into structs, so python3 must be on the path. Each export's parsed rows are then
 * applied twice to one bookmark store, to show that a repeated import updates what the first one
 * added.
 */
#include "CHIRPExportCheck.hpp"

#include "CorvaneClient/Plan/CHIRP.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace corvane::app::testing {

namespace {

namespace fs = std::filesystem;

// What Python's own csv reader makes of each memory with a Frequency, by the line its record ends on:
// hz = round(MHz x 10^6), the duplex, the offset (a split's is its transmit frequency less hz) and the
// tone CHIRP's columns name.
struct PythonMemory {
    int line = 0;
    uint64_t hz = 0;
    std::string duplex;
    // Signed, since a "-" duplex or a split that transmits below hz gives a negative value:
    // receive 146.5 MHz with transmit 146.0 MHz gives -500000.
    int64_t offsetHz = 0;
    std::string tone;
};

// Returns an empty list when the child can't be started or prints nothing, which the caller treats
// as a failed check.
std::vector<PythonMemory> pythonMemories(const std::string& path) {
    // An empty duplex or tone is printed as "none" because the reader splits on blanks, and a
    // missing word would shift the ones after it. A DTCS code 23 with polarity "RN" prints as
    // D023I.
    const std::string script =
        "import csv,sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
        "    r = csv.DictReader(f)\n"
        "    for row in r:\n"
        "        g = lambda k: (row.get(k) or '').strip()\n"
        "        if not g('Frequency'):\n"
        "            continue\n"
        "        hz = round(float(g('Frequency')) * 1e6)\n"
        "        d = g('Duplex')\n"
        "        off = round(float(g('Offset') or 0) * 1e6)\n"
        "        offset = {'+': off, '-': -off, 'split': off - hz}.get(d, 0)\n"
        "        mode, cross = g('Tone'), g('CrossMode')\n"
        "        tone = 'none'\n"
        "        if mode == 'Tone' or (mode == 'Cross' and cross.startswith('Tone->')):\n"
        "            tone = g('rToneFreq')\n"
        "        elif mode == 'TSQL':\n"
        "            tone = g('cToneFreq')\n"
        "        elif mode == 'DTCS' or (mode == 'Cross' and cross.startswith('DTCS->')):\n"
        "            tone = 'D' + g('DtcsCode').zfill(3) + ('I' if g('DtcsPolarity').startswith('R') else "
        "'N')\n"
        "        print(r.line_num, hz, d or 'none', offset, tone)\n";
    // The process id keeps test processes running side by side from overwriting each other's
    // script.
    const std::string scriptPath = fs::temp_directory_path() / ("chirp-" + std::to_string(getpid()) + ".py");
    // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
    // closed before python3 opens it.
    std::ofstream(scriptPath) << script;
    std::vector<PythonMemory> out;
    FILE* p = popen(("python3 '" + scriptPath + "' '" + path + "'").c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) {
        std::istringstream line(buf);
        PythonMemory m;
        line >> m.line >> m.hz >> m.duplex >> m.offsetHz >> m.tone;
        if (m.duplex == "none") {
            m.duplex.clear();
        }
        if (m.tone == "none") {
            m.tone.clear();
        }
        out.push_back(m);
    }
    // Waits for the child to end, so the script is removed only after use.
    pclose(p);
    fs::remove(scriptPath);
    return out;
}

// A failed ASSERT returns from this function only, so the caller still goes on to the next export.
void expectExportReadAsPythonReadsIt(const fs::path& path, const std::string& scratchDir) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(text.empty());
    const auto memories = pythonMemories(path);
    ASSERT_FALSE(memories.empty()) << "python3 read nothing";

    const CHIRP::Parsed parsed = CHIRP::parse(text);
    // The streamed text is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(parsed.skipped.empty())
        << parsed.skipped.front().line << ": " << parsed.skipped.front().reason;
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(parsed.rows.size(), memories.size());
    for (size_t i = 0; i < memories.size(); ++i) {
        const CHIRP::Row& row = parsed.rows[i];
        const PythonMemory& m = memories[i];
        SCOPED_TRACE(row.name);
        // These records are one line each.
        EXPECT_EQ(row.line, m.line);
        EXPECT_EQ(row.hz, m.hz);
        EXPECT_EQ(row.duplex, m.duplex);
        EXPECT_EQ(row.offsetHz, m.offsetHz);
        EXPECT_EQ(row.tone, m.tone);
        EXPECT_TRUE(row.warnings.empty()) << row.warnings.front();
    }

    // On an empty store every memory is added, updated or skipped; a second import adds none and
    // keeps the ids.
    const std::string tag = path.stem().string();
    // Declared before the store, whose clock function holds a reference to it. Each call moves it
    // on by 1000, so no two readings are equal and every run sees the same ones.
    int64_t clock = 1'700'000'000'000'000'000;
    BookmarkStore store(scratchDir + "/" + tag + ".json");
    store.setClock([&clock] { return clock += 1000; });
    store.load();
    const CHIRP::Result first = CHIRP::apply(parsed.rows, store, tag);
    EXPECT_EQ(first.added.size() + first.updated.size() + first.skipped.size(), parsed.rows.size());
    EXPECT_EQ(first.added.size(), store.bookmarks().size());
    const CHIRP::Result second = CHIRP::apply(parsed.rows, store, tag);
    EXPECT_TRUE(second.added.empty());
    // Sets ignore order and repeats, so a bookmark updated by several rows counts once.
    std::set<std::string> firstIDs, secondIDs;
    for (const Bookmark& b : first.added) {
        firstIDs.insert(b.ID);
    }
    for (const Bookmark& b : second.updated) {
        secondIDs.insert(b.ID);
    }
    EXPECT_EQ(firstIDs, secondIDs);
}

} // namespace

void expectExportsReadAsPythonReadsThem(const std::string& dir, const std::string& scratchDir) {
    std::vector<fs::path> exports;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".csv") {
            exports.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes each run check the exports in the same order.
    std::sort(exports.begin(), exports.end());
    ASSERT_GE(exports.size(), 2u) << "too few exports in " << dir;
    for (const fs::path& path : exports) {
        expectExportReadAsPythonReadsIt(path, scratchDir);
    }
}

} // namespace corvane::app::testing
