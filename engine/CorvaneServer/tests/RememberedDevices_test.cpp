/*
 * Pins down the list of remembered rtl_tcp endpoints: how "host:port" is parsed, the exact JSON
 * text on disk, and when the file is read, written or set aside. A RememberedDevices object
 * answers from memory once it has read its file, and remember and forget write only when they
 * change the list. The tests therefore look at two sides: list() on the same object shows memory,
 * while a fresh object or the raw text shows the disk. Damaged and unwritable files are logged,
 * not thrown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "CorvaneServer/RememberedDevices.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/Logging.hpp"

namespace {

using corvane::engine::ScopedLogCapture;
using corvane::server::RememberedDevices;
using Endpoint = corvane::server::RememberedEndpoint;
namespace fs = std::filesystem;

TEST(RememberedEndpoint, ReadsHostColonPort) {
    struct Case {
        const char* serial;
        std::optional<Endpoint> expected;
    };
    // The last colon separates the port, so "::1:1234" gives the host "::1". The port must lie in
    // 1 to 65535; one plus sign and leading zeros are accepted, blanks and trailing letters are
    // not. The final row is ten times 2^64, so it overflows a 64-bit integer and must be rejected
    // rather than wrapped.
    const std::vector<Case> cases = {
        {"alpha:1234", Endpoint{"alpha", 1234}},
        {"::1:1234", Endpoint{"::1", 1234}},
        {"alpha:+80", Endpoint{"alpha", 80}},
        {"alpha:00080", Endpoint{"alpha", 80}},
        {"alpha:65535", Endpoint{"alpha", 65535}},
        {":1234", std::nullopt},
        {"alpha:", std::nullopt},
        {"alpha", std::nullopt},
        {"alpha:0", std::nullopt},
        {"alpha:65536", std::nullopt},
        {"alpha:12x", std::nullopt},
        {"alpha:+", std::nullopt},
        {"alpha:-1", std::nullopt},
        {"alpha: 80", std::nullopt},
        {"alpha:184467440737095516160", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Endpoint::fromSerial(c.serial), c.expected) << c.serial;
}

class RememberedDevicesTest : public ::testing::Test {
protected:
    // A missing file gives no value, which keeps it distinct from an empty file.
    static std::optional<std::string> read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Creates the parent directory itself, because the fixture leaves it absent for the tests that
    // watch it being made.
    void put(const std::string& text) {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream(path_, std::ios::binary) << text;
    }

    // Must stay first: members are initialised in declaration order, and root_ and path_ are built
    // from it.
    corvane::engine::testing::TempDir temp_;
    const std::string root_ = temp_.path();
    const std::string path_ = root_ + "/data/devices.json";
};

TEST_F(RememberedDevicesTest, NothingIsWrittenUntilTheFirstChange) {
    RememberedDevices devices(path_);
    EXPECT_TRUE(devices.list().empty());
    // Constructing and listing leave no trace on disk, not even the directory.
    EXPECT_FALSE(fs::exists(fs::path(path_).parent_path()));

    devices.remember({"alpha", 1234});
    EXPECT_EQ(
        read(path_),
        "{\n  \"rtl_tcp\": [\n    {\n      \"host\": \"alpha\",\n      \"port\": 1234\n    }\n  ]\n}\n");
    struct stat info {};
    ASSERT_EQ(::stat(fs::path(path_).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(RememberedDevices(path_).list(), (std::vector<Endpoint>{{"alpha", 1234}}));
}

TEST_F(RememberedDevicesTest, RememberAddsOnlyWhatIsAbsent) {
    RememberedDevices devices(path_);
    devices.remember({"alpha", 1234});
    devices.remember({"alpha", 1235});
    // Host names are compared with case, so "ALPHA" and "alpha" on the same port are two entries.
    devices.remember({"ALPHA", 1234});
    EXPECT_EQ(devices.list(), (std::vector<Endpoint>{{"alpha", 1234}, {"alpha", 1235}, {"ALPHA", 1234}}));

    // Remembering a present endpoint writes nothing: a removed file stays removed.
    fs::remove(path_);
    devices.remember({"alpha", 1235});
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RememberedDevicesTest, ForgetRemovesEveryEqualEntry) {
    put(R"({"rtl_tcp":[{"host":"a","port":1},{"host":"b","port":2},{"host":"a","port":1}],"note":"x"})");
    RememberedDevices devices(path_);
    // Duplicates already in the file are kept on reading; remember alone avoids adding them.
    EXPECT_EQ(devices.list(), (std::vector<Endpoint>{{"a", 1}, {"b", 2}, {"a", 1}}));

    devices.forget({"a", 1});
    EXPECT_EQ(devices.list(), (std::vector<Endpoint>{{"b", 2}}));
    EXPECT_EQ(RememberedDevices(path_).list(), (std::vector<Endpoint>{{"b", 2}}));

    // With the file gone, any write would show as a new file.
    fs::remove(path_);
    devices.forget({"c", 3}); // absent: nothing written
    EXPECT_FALSE(fs::exists(path_));

    devices.forget({"b", 2});
    // Forgetting the last entry writes an empty list rather than removing the file. The "note" key
    // from the original text is gone, as the file is rewritten from the endpoints alone.
    EXPECT_EQ(read(path_), "{\n  \"rtl_tcp\": []\n}\n");
}

TEST_F(RememberedDevicesTest, TheFileIsReadOnce) {
    put(R"({"rtl_tcp":[{"host":"a","port":1}]})");
    RememberedDevices devices(path_);
    EXPECT_EQ(devices.list().size(), 1u);
    // Changes the file behind the object's back; the old count below shows that the list comes
    // from memory.
    put(R"({"rtl_tcp":[]})");
    EXPECT_EQ(devices.list().size(), 1u);
}

// The file is more lenient than fromSerial: port 0 is accepted here. A port written as 80.0 counts
// as whole, whereas 1.5 makes the file damaged in the next test.
TEST_F(RememberedDevicesTest, ReadingAcceptsEveryWholePortAndIgnoresOtherKeys) {
    put(R"({"rtl_tcp":[{"host":"a","port":0,"x":1},{"host":"b","port":65535},{"host":"c","port":80.0}],"v":2})");
    EXPECT_EQ(RememberedDevices(path_).list(), (std::vector<Endpoint>{{"a", 0}, {"b", 65535}, {"c", 80}}));
}

TEST_F(RememberedDevicesTest, ADamagedFileIsReportedAndKeptAsBadBeforeItIsReplaced) {
    // The rows range from text that is not JSON, through wrong shapes and missing or mistyped
    // members, to ports outside 0 to 65535 or with a fraction.
    const std::vector<std::string> damaged = {
        "not json",
        "[]",
        R"({"devices":[]})",
        R"({"rtl_tcp":{}})",
        R"({"rtl_tcp":["a:1"]})",
        R"({"rtl_tcp":[{"host":1,"port":1}]})",
        R"({"rtl_tcp":[{"port":1}]})",
        R"({"rtl_tcp":[{"host":"a"}]})",
        R"({"rtl_tcp":[{"host":"a","port":65536}]})",
        R"({"rtl_tcp":[{"host":"a","port":-1}]})",
        R"({"rtl_tcp":[{"host":"a","port":1.5}]})",
        R"({"rtl_tcp":[{"host":"a","port":"1"}]})",
    };
    for (const std::string& text : damaged) {
        put(text);
        // An older .bad file is already in place, so setting the damaged one aside has to replace
        // it.
        std::ofstream(path_ + ".bad") << "an older damaged file";
        // Capture starts before the object exists, so the warning is caught whether the file is
        // read on construction or on the first list().
        ScopedLogCapture log(spdlog::level::info);
        RememberedDevices devices(path_);
        EXPECT_TRUE(devices.list().empty()) << text;
        EXPECT_EQ(log.messages(spdlog::level::warn),
                  (std::vector<std::string>{path_ + " is not a device list; starting with none"}))
            << text;
        EXPECT_EQ(read(path_), text) << "nothing is written before a change";

        devices.remember({"new", 7});
        EXPECT_EQ(RememberedDevices(path_).list(), (std::vector<Endpoint>{{"new", 7}})) << text;
        EXPECT_EQ(read(path_ + ".bad"), text);
        EXPECT_EQ(log.messages(spdlog::level::info),
                  (std::vector<std::string>{"kept the damaged " + path_ + " as " + path_ + ".bad"}))
            << text;

        // Only the first write sets the damaged file aside.
        devices.remember({"newer", 8});
        // Had the second write set the file aside again, .bad would now hold the valid list with
        // "new" instead of the damaged text.
        EXPECT_EQ(read(path_ + ".bad"), text);
        fs::remove(path_ + ".bad");
    }
}

TEST_F(RememberedDevicesTest, AFailedWriteKeepsTheChangeForTheNextOne) {
    // A regular file where the directory belongs makes the write fail with "Not a directory".
    // remember still returns normally and keeps the endpoint in memory.
    std::ofstream(root_ + "/data") << "a file where the directory should be";
    ScopedLogCapture log(spdlog::level::err);
    RememberedDevices devices(path_);
    devices.remember({"alpha", 1});
    EXPECT_EQ(log.messages(spdlog::level::err),
              (std::vector<std::string>{"cannot write " + path_ + ": Not a directory"}));
    EXPECT_EQ(devices.list(), (std::vector<Endpoint>{{"alpha", 1}}));

    fs::remove(root_ + "/data");
    // Each write stores the whole list, so once the obstacle is gone this change carries "alpha"
    // to disk along with "beta".
    devices.remember({"beta", 2});
    EXPECT_EQ(RememberedDevices(path_).list(), (std::vector<Endpoint>{{"alpha", 1}, {"beta", 2}}));
}

} // namespace
