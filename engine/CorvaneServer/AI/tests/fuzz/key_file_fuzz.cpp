// secrets/credentials.json as it may be found: any bytes are either a key file, whose keys every
// call reads back and whose other keys survive a change, or refused on every call without the file
// changing by a byte. No error message quotes what the file held.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvaneServer/AI/FileSecrets.hpp"

using corvane::server::FileSecrets;
using corvane::server::SecretStoreError;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::fuzz::Scratch scratch;
    const std::string text(corvane::fuzz::asText(data, size));
    ::chmod(corvane::fuzz::scratchDirectory().c_str(), 0700);
    const std::string path = scratch.write("credentials.json", text);
    ::chmod(path.c_str(), 0600);

    FileSecrets secrets(path);
    const auto parsed = FileSecrets::parse(text);
    const std::string extra = "fuzz-provider-\x01";
    try {
        const auto first = secrets.get(extra);
        FUZZ_CHECK(parsed.has_value());
        secrets.set(extra, "k");
        for (const auto& [provider, key] : *parsed) {
            if (provider != extra)
                FUZZ_CHECK(secrets.get(provider) == key);
        }
        (void)first;
    } catch (const SecretStoreError& error) {
        FUZZ_CHECK(error.message() == path + " is not a key file" ||
                   error.message().rfind(path + " holds only UTF-8 text", 0) == 0);
        if (error.message() == path + " is not a key file")
            FUZZ_CHECK(corvane::fuzz::fileContents(path) == text);
    }
    return 0;
}
