// ai.json as it may be found: any bytes load (an empty list for a damaged file, which is kept aside
// byte for byte as "<path>.bad"), and the list a change writes reads back the same.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <google/protobuf/util/message_differencer.h>

#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/SecretStore.hpp"
#include "EngineCore/Logging.hpp"

namespace {

// Keeps nothing and finds nothing: the store needs a SecretStore to be built, but this target
// exercises only the list file.
class NoSecrets final : public corvane::server::SecretStore {
public:
    void set(const std::string&, const std::string&) override {}
    std::optional<std::string> get(const std::string&) override { return std::nullopt; }
    void remove(const std::string&) override {}
    std::string location() const override { return "nowhere"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initialiser runs once per process, so logging is turned off at the first input and
    // stays off for the rest.
    static const bool quiet = (corvane::engine::setLogLevel(spdlog::level::off), true);
    (void)quiet;
    using corvane::server::CredentialStore;
    const corvane::fuzz::Scratch scratch;
    const std::string text(corvane::fuzz::asText(data, size));
    const std::string path = scratch.write("ai.json", text);

    // parse() serves as the reference: whether it accepts the text decides which result the store
    // must show after loading the same bytes.
    const auto parsed = CredentialStore::parse(text);
    CredentialStore store(path, std::make_shared<NoSecrets>());
    const auto first = store.snapshot();
    if (parsed) {
        FUZZ_CHECK(google::protobuf::util::MessageDifferencer::Equals(first, *parsed));
    } else {
        FUZZ_CHECK(first.credentials_size() == 0 && first.features_size() == 0);
        FUZZ_CHECK(corvane::fuzz::fileContents(path + ".bad") == text);
    }
    // Names a feature and sets nothing else, which is enough of a change to make the store write
    // its file, even after a damaged one was put aside.
    corvane::v1::FeatureModel clear;
    clear.set_feature("fuzz");
    store.setFeature(clear);
    // Read from the disk and not from the store, so that the comparison covers what was really
    // written.
    const auto again = CredentialStore::parse(corvane::fuzz::fileContents(path));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(google::protobuf::util::MessageDifferencer::Equals(*again, store.snapshot()));
    return 0;
}
