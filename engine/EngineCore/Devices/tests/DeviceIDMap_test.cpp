/*
 * Checks the JSON text form of a map from device keys to dev_ identifiers, and the file wrapper
 * that loads and saves it. The map tests run encode and decode in memory: exact output, tolerated
 * input, and the code and message of each rejection. The file tests work in a temporary directory
 * and compare what write leaves on disk with what a later read returns. A missing or undecodable
 * file must read as an empty map, and only a write may change what is on disk.
 */
#include "EngineCore/Devices/DeviceIDMap.hpp"
#include "EngineCore/Devices/DeviceIDMapFile.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "IQTestSupport.hpp"

namespace corvane::engine {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A well-formed identifier: dev_ and 26 characters. The rejection table puts the same 26
// characters behind cap_, so there the prefix alone is wrong.
const std::string validID = "dev_01HZX3Y8M1Q7T6V5W4R3P2N0KA";

TEST(DeviceIDMap, EncodesSortedIndentedAndDecodesBack) {
    DeviceIDMap map;
    DeviceID first, second;
    // The key that sorts last goes in first, so the expected text can only come from ordering by
    // key, not by insertion.
    map.ids.emplace("zz|hackrf", first);
    map.ids.emplace("00000001|Realtek|RTL2838UHIDIR", second);
    std::string text = map.encode();
    EXPECT_EQ(text, "{\n  \"ids\": {\n    \"00000001|Realtek|RTL2838UHIDIR\": \"" + second.string() +
                        "\",\n    \"zz|hackrf\": \"" + first.string() + "\"\n  }\n}\n");
    EXPECT_EQ(DeviceIDMap::decode(text), map);
}

TEST(DeviceIDMap, IgnoresOtherMembersAndWhitespace) {
    auto map = DeviceIDMap::decode(" { \"version\": 3, \"ids\" : { \"k\" :\"" + validID + "\" } } ");
    ASSERT_EQ(map.ids.size(), 1u);
    EXPECT_EQ(map.ids.at("k").string(), validID);
}

TEST(DeviceIDMap, RejectsWholeFilesThatDoNotDecode) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Runs from broken JSON through wrong shapes to bad values. 1e400 is past a double's largest
    // value, about 1.8e308, and the second huge number sits in "version", which decode otherwise
    // ignores, so a range error counts outside "ids" too. Where entry a is valid and b is 5, the
    // good entry does not save the map.
    const Case cases[] = {
        {"", "device-ID map is not valid JSON"},
        {"{\"ids\": {", "device-ID map is not valid JSON"},
        {"[]", "device-ID map is not a JSON object"},
        {"{}", "device-ID map has no \"ids\" object"},
        {"{\"ids\": []}", "device-ID map has no \"ids\" object"},
        {"{\"ids\": {\"a\": 1e400}}", "device-ID map holds a number too large to read"},
        {"{\"version\": -34e60000001, \"ids\": {}}", "device-ID map holds a number too large to read"},
        {"{\"ids\": {\"a\": \"" + validID + "\", \"b\": 5}}",
         "device-ID map entry b is not a dev_ identifier"},
        {"{\"ids\": {\"b\": \"dev_nope\"}}", "device-ID map entry b is not a dev_ identifier"},
        {"{\"ids\": {\"b\": \"cap_01HZX3Y8M1Q7T6V5W4R3P2N0KA\"}}",
         "device-ID map entry b is not a dev_ identifier"},
    };
    for (const auto& c : cases) {
        try {
            DeviceIDMap::decode(c.text);
            // Reached only when decode returns instead of throwing; the failure is recorded and
            // the remaining cases still run.
            ADD_FAILURE() << "decoded: " << c.text;
        } catch (const EngineError& error) {
            EXPECT_EQ(error.code(), EngineError::Code::invalidArgument) << c.text;
            EXPECT_EQ(error.message(), c.message) << c.text;
        }
    }
}

TEST(DeviceIDMapFile, AMissingFileReadsEmptyAndTheFirstWriteCreatesItsDirectories) {
    TempDir directory;
    fs::path path = directory / "a/b/devices-ids.json";
    DeviceIDMapFile file(path.string());
    EXPECT_TRUE(file.read().ids.empty());

    DeviceIDMap map;
    map.ids.emplace("k|hackrf", DeviceID());
    ASSERT_TRUE(file.write(map));
    EXPECT_EQ(DeviceIDMap::decode(readFile(path.string())), map);
    // A fresh object has to load from disk, so it cannot answer from anything the first one
    // remembers.
    EXPECT_EQ(DeviceIDMapFile(path.string()).read(), map);
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        EXPECT_EQ(entry.path(), path) << "temporary file left behind";
}

// The map names the user's radios: every directory its first write makes is private, whatever the
// umask, and a directory already there keeps its mode.
TEST(DeviceIDMapFile, TheDirectoriesItMakesArePrivateWhateverTheUmask) {
    // Mask 0 removes no permission bits, so 0700 must then come from the mode the code asks for;
    // 022 and 077 show that a stricter mask gives the same result.
    for (const ::mode_t mask : {::mode_t(0), ::mode_t(022), ::mode_t(077)}) {
        SCOPED_TRACE(mask);
        TempDir directory;
        // Sets a mode other than 0700, so the last check can tell an untouched directory from a
        // tightened one.
        ASSERT_EQ(::chmod(directory.path().c_str(), 0755), 0);
        const fs::path path = directory / "a/b/devices-ids.json";
        DeviceIDMap map;
        map.ids.emplace("k|hackrf", DeviceID());
        // The umask belongs to the whole process, so it is put back before any assertion can
        // return early; the result waits in a variable until then.
        const ::mode_t saved = ::umask(mask);
        const bool written = DeviceIDMapFile(path.string()).write(map);
        ::umask(saved);
        ASSERT_TRUE(written);
        for (const fs::path made : {directory / "a", directory / "a/b"}) {
            struct stat status {};
            ASSERT_EQ(::stat(made.c_str(), &status), 0) << made;
            EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
        }
        struct stat status {};
        ASSERT_EQ(::stat(directory.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0755u) << "the existing folder is left as it was";
    }
}

TEST(DeviceIDMapFile, ABadFileIsKeptAsBadWithOneWarningBeforeTheFirstWrite) {
    struct Case {
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"{\"ids\": {\"a\": \"not an id\"}}", "device-ID map entry a is not a dev_ identifier"},
        // A number past a double's range before the text stops being JSON: the parser's range error.
        {"{\"ids\": 34e60000001\": \"" + validID + "\"}}", "device-ID map holds a number too large to read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir directory;
        fs::path path = directory / "ids.json";
        writeFile(path.string(), c.text);

        // Captures from trace level up, so even a low-level line logged during the read breaks the
        // silence check.
        ScopedLogCapture log(spdlog::level::trace);
        DeviceIDMapFile file(path.string());
        EXPECT_TRUE(file.read().ids.empty());
        EXPECT_TRUE(log.lines().empty()) << "reading stays silent";
        EXPECT_EQ(readFile(path.string()), c.text) << "nothing changes before a write";

        DeviceIDMap map;
        map.ids.emplace("k|hackrf", DeviceID());
        ASSERT_TRUE(file.write(map));
        // The second write must neither warn again nor set the file aside again: that would
        // replace the original text in .bad with the first map's JSON.
        map.ids.emplace("j|hackrf", DeviceID());
        ASSERT_TRUE(file.write(map));

        EXPECT_EQ(readFile(path.string() + ".bad"), c.text);
        EXPECT_EQ(DeviceIDMap::decode(readFile(path.string())), map);
        auto warnings = log.messages(spdlog::level::warn);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "device-ID map " + path.string() + " does not decode (" + c.reason +
                                   "); kept it as " + path.string() + ".bad and started a new map");
    }
}

TEST(DeviceIDMapFile, AMapThatCannotBeEncodedWritesNothing) {
    TempDir directory;
    fs::path path = directory / "ids.json";
    DeviceIDMapFile file(path.string());
    DeviceIDMap map;
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so the key cannot become a JSON string.
    // The write must answer false and create no file.
    map.ids.emplace("\xff\xfe|hackrf", DeviceID());
    EXPECT_FALSE(file.write(map));
    EXPECT_FALSE(fs::exists(path));
}

TEST(DeviceIDMapFile, AnUnwritableDirectoryFailsQuietly) {
    // The kernel refuses new directories under /proc even to root, so the failure does not depend
    // on who runs the tests.
    DeviceIDMapFile file("/proc/corvane-no-such-dir/ids.json");
    DeviceIDMap map;
    map.ids.emplace("k|hackrf", DeviceID());
    EXPECT_FALSE(file.write(map));
}

} // namespace
} // namespace corvane::engine
