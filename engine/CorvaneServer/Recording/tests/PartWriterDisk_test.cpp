// Write failures the file system gives: a full disk and a file-size limit. Each runs in a child
// process, which may take a mount namespace and a resource limit of its own.

#include <csignal>
#include <string>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/tests/ChildTestSupport.hpp"
#include "CorvaneServer/Recording/tests/PartWriterTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace testing;

// Writes 4 KiB blocks into an IQ part until the writer reports a failure, then closes the part (whose
// sidecar cannot be written either) and answers "<failure>|<outOfSpace>|<still open>".
std::string fillUntilFailure(const std::string& directory) {
    PartWriter writer(directory, iqManifest(newJobID()), "cap_1", 0);
    const std::vector<std::byte> block(4096, std::byte{1});
    writer.openPart(0);
    for (int i = 0; i < 100'000 && !writer.writeFailure(); ++i)
        writer.append(std::span<const std::byte>(block));
    const bool open = writer.isPartOpen();
    writer.closePart(1);
    return writer.writeFailure().value_or("<none>") + "|" + (writer.outOfSpace() ? "full" : "not full") +
           "|" + (open ? "open" : "closed");
}

TEST(PartWriterDisk, AFullFileSystemSetsOutOfSpaceAndKeepsTheFirstFailure) {
    TempDir dir;
    const auto mountPoint = dir.path();
    const auto result = inChild([&] {
        if (!mountSmallTmpfs(mountPoint, "size=256k"))
            return std::string("skip");
        return fillUntilFailure(mountPoint + "/rec");
    });
    if (result.status == skipStatus)
        GTEST_SKIP() << "no private mount namespace for a small tmpfs here";
    EXPECT_EQ(result.status, 0);
    const auto first = result.report.find('|');
    ASSERT_NE(first, std::string::npos) << result.report;
    const auto failure = result.report.substr(0, first);
    EXPECT_TRUE(failure.starts_with("could not write " + mountPoint + "/rec/")) << failure;
    EXPECT_TRUE(failure.ends_with(".cf32: No space left on device"))
        << failure << ": the sidecar's failure came later";
    EXPECT_EQ(result.report.substr(first), "|full|open");
}

TEST(PartWriterDisk, AFileSizeLimitFailsTheWriteWithoutKillingTheProcess) {
    TempDir dir;
    const auto result = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("skip");
        return fillUntilFailure(dir / "rec");
    });
    ASSERT_NE(result.status, skipStatus);
    EXPECT_EQ(result.status, 0) << "the limit's signal is ignored, the write fails";
    EXPECT_TRUE(result.report.starts_with("could not write " + dir.path() + "/rec/")) << result.report;
    EXPECT_TRUE(result.report.ends_with(".cf32: File too large|not full|open")) << result.report;
}

} // namespace
} // namespace corvane::server
