// Daemon log bytes as corv daemon logs relays them: any line splits into its parts or passes as text,
// and with colour off nothing printed needs sanitising, so no byte of the log acts on the terminal,
// whether the bytes come line by line or from a file read in chunks.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "internal/cli/daemon/LogReader.hpp"
#include "internal/ui/Sanitize.hpp"
#include "internal/ui/Style.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

using namespace corvane::tools;

namespace {

// Every line of the relayed text is safe for a terminal.
bool printable(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (ui::needsSanitize(text.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = corvane::fuzz::asText(data, size);
    const ui::Style plain;

    std::ostringstream unused;
    cli::LogRelay relay(plain, unused);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view raw = text.substr(start, end - start);
        cli::LogLine line;
        if (cli::parseLogLine(raw, line)) {
            FUZZ_CHECK(!line.level.empty());
            FUZZ_CHECK(line.subsys == cli::lastSegment(line.label));
        }
        FUZZ_CHECK(printable(relay.line(raw)));
        start = end + 1;
    }

    const corvane::fuzz::Scratch scratch;
    const std::string path = scratch.write("corvaned.log", text);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::ostringstream out;
    cli::LogRelay fromFile(plain, out);
    FUZZ_CHECK(!fromFile.copy(fd));
    ::close(fd);
    FUZZ_CHECK(printable(out.str()));
    return 0;
}
