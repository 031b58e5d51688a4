/*
 * Holds the provider entries and feature choices in memory as one protobuf message and mirrors
 * them to a JSON file, while the keys themselves go to the secret store. The first operation that
 * needs the list loads the file under the mutex, and later ones work on the copy in memory.
 * Changes edit that copy and end in changedLocked, which raises the version and rewrites the whole
 * file. Reads of a single entry go through readingTurn, so an entry and its key come from the same
 * locked stretch. Where a change touches both places, the secret store goes first, so its
 * exception leaves the list as it was.
 */
#include "CorvaneServer/AI/CredentialStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <google/protobuf/util/json_util.h>
#include <utf8proc.h>

#include "CorvaneServer/AI/FileText.hpp"
#include "CorvaneServer/AI/PrivateFile.hpp"
#include "CorvaneServer/AI/SecretStore.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"
#include "common/providers/Providers.hpp"

namespace corvane::server {

namespace {

using corvane::v1::AIState;
using corvane::v1::Credential;
using corvane::v1::FeatureModel;
using engine::EngineError;

// Elements with equal keys keep their relative order. The key function returns a reference to a
// string, compared byte by byte.
template <class List, class Key> void sortBy(List& list, Key key) {
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

// Runs when an entry is set, so a loaded list keeps the order of its file until then.
void sortCredentials(AIState& state) {
    sortBy(*state.mutable_credentials(),
           [](const Credential& c) -> const std::string& { return c.provider(); });
}

void sortFeatures(AIState& state) {
    sortBy(*state.mutable_features(),
           [](const FeatureModel& f) -> const std::string& { return f.feature(); });
}

// Takes out every match, not just the first, so duplicates in a hand-edited file collapse to the
// one entry added afterwards. The rest keep their order.
template <class List, class Match> void eraseIf(List& list, Match match) {
    list.erase(std::remove_if(list.begin(), list.end(), match), list.end());
}

// The whole file, or the error number of the read; ENOENT for a file that is not there.
std::pair<std::string, int> readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {{}, errno};
    std::string text;
    const int failure = readRemaining(fd, text);
    ::close(fd);
    // The text counts only when the number is 0; loadLocked does not parse it otherwise.
    return {std::move(text), failure};
}

} // namespace

CredentialStore::CredentialStore(std::string path, std::shared_ptr<SecretStore> secrets)
    : path_(std::move(path)), secrets_(std::move(secrets)), log_(engine::logger("corvane.ai")) {}

std::optional<AIState> CredentialStore::parse(const std::string& text) {
    AIState state;
    google::protobuf::util::JsonParseOptions options;
    // Fields this schema lacks do not make the file damaged. They are not kept in the message
    // either, so the next write leaves them out.
    options.ignore_unknown_fields = true;
    if (!google::protobuf::util::JsonStringToMessage(text, &state, options).ok())
        return std::nullopt;
    return state;
}

std::string CredentialStore::encode(const AIState& state) {
    std::string text;
    (void)google::protobuf::util::MessageToJsonString(state, &text);
    return text + "\n";
}

// Records the byte offset where each character starts, then cuts at the fourth offset from the
// end. For "abcdé" the offsets are 0, 1, 2, 3 and 4, so the cut is at 1 and the result is "bcdé",
// five bytes long. "abcd" has only four and gives an empty string, so a short key is never shown
// whole.
std::string CredentialStore::lastFour(std::string_view secret) {
    // Where each user-perceived character starts, so an emoji sequence or a letter with its accents
    // counts once.
    std::vector<std::size_t> starts;
    // Negative means no character came before, so the first one always opens a new start.
    utf8proc_int32_t previous = -1;
    // Carried from call to call: whether some sequences break, such as joined emoji or flag pairs,
    // depends on more than the two neighbouring code points.
    utf8proc_int32_t state = 0;
    std::size_t at = 0;
    while (at < secret.size()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(secret.data() + at),
                                        static_cast<utf8proc_ssize_t>(secret.size() - at), &cp);
        // Bytes that are not valid UTF-8 are stepped over one at a time and treated as U+FFFD.
        // Without the step of 1 the loop would stand still on them.
        const std::size_t step = n > 0 ? static_cast<std::size_t>(n) : 1;
        if (n <= 0)
            cp = 0xFFFD;
        if (previous < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state))
            starts.push_back(at);
        previous = cp;
        at += step;
    }
    if (starts.size() <= 4)
        return {};
    return std::string(secret.substr(starts[starts.size() - 4]));
}

void CredentialStore::loadLocked() {
    if (loaded_)
        return;
    // Set before the read, so the file is tried once per run whatever the outcome. A later load
    // would overwrite changes already made in memory.
    loaded_ = true;
    auto [text, failure] = readWhole(path_);
    // A missing file is the normal first start: the state stays empty and writable, and the first
    // change creates the file.
    if (failure == ENOENT)
        return;
    if (failure == 0) {
        if (auto state = parse(text)) {
            state_ = std::move(*state);
            return;
        }
    }
    // A damaged list still names every stored key: it is kept aside rather than overwritten, so the
    // keys stay reachable by hand.
    const std::string what =
        failure == 0 ? path_ + " is not a key list" : "cannot read " + path_ + ": " + std::strerror(failure);
    const std::string aside = path_ + ".bad";
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
        log_->warn("{}; kept it as {} and starting with none", what, aside);
    } else {
        // From here on changes live only in memory, because writing would replace the damaged file
        // that could not be moved.
        writable_ = false;
        log_->warn("{}; cannot keep it as {}: {}; starting with none and leaving {} alone this run", what,
                   aside, std::strerror(errno), path_);
    }
}

// Needs mutex_ held and state_ already changed. The version rises even when nothing can be
// written, since it numbers the state in memory. A failed write is logged and not thrown, so the
// caller's change stands, and the next change writes the full state again.
void CredentialStore::changedLocked() {
    ++version_;
    if (!writable_)
        return;
    try {
        // A path that is a bare file name has an empty parent, and then there is no directory to
        // create.
        const std::filesystem::path directory = std::filesystem::path(path_).parent_path();
        if (!directory.empty())
            std::filesystem::create_directories(directory);
        writePrivateFile(encode(state_), path_);
    } catch (const std::filesystem::filesystem_error& error) {
        log_->error("cannot write {}: {}", path_, error.code().message());
    } catch (const PrivateFileError& error) {
        log_->error("cannot write {}: {}", path_, error.message());
    }
}

std::uint64_t CredentialStore::version() {
    std::lock_guard lock(mutex_);
    loadLocked();
    // Loading does not count as a change, so this is 0 until the first one.
    return version_;
}

AIState CredentialStore::snapshot() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return state_;
}

CredentialStore::Versioned CredentialStore::versioned() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return {state_, version_};
}

// The body's result is returned by value, so it must not be a pointer into state_, which another
// thread may change once the lock is gone.
template <class Body> auto CredentialStore::readingTurn(Body body) {
    std::function<void()> hook;
    auto read = [&] {
        std::lock_guard lock(mutex_);
        loadLocked();
        auto result = body();
        // Taking the hook out under the lock makes it run once. If the body throws, this line is
        // not reached and the hook waits for the next turn.
        hook = std::exchange(afterReading_, {});
        return result;
    }();
    // The mutex is not recursive, so a hook that calls back into the store would deadlock if it
    // ran inside the lambda above.
    if (hook)
        hook();
    return read;
}

void CredentialStore::afterReading(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    // Replaces a hook that has not run yet; an empty function cancels it.
    afterReading_ = std::move(hook);
}

std::optional<Credential> CredentialStore::credential(const std::string& provider) {
    return readingTurn([&]() -> std::optional<Credential> {
        if (const Credential* entry = entryLocked(provider))
            return *entry;
        return std::nullopt;
    });
}

Credential CredentialStore::set(const std::string& provider, const std::string& secret,
                                const std::string& label, const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    loadLocked();
    // Before any edit of state_, so a throw here leaves list, version and file untouched.
    secrets_->set(provider, secret);
    Credential entry;
    entry.set_provider(provider);
    entry.set_label(label);
    entry.set_last_four(lastFour(secret));
    entry.set_endpoint(endpoint);
    // This stamp also identifies the stored key: recordCheck compares it to tell this key from an
    // earlier one.
    entry.set_added_at_ns(engine::WallClock::nowNs());
    auto& list = *state_.mutable_credentials();
    eraseIf(list, [&](const Credential& c) { return c.provider() == provider; });
    *list.Add() = entry;
    sortCredentials(state_);
    changedLocked();
    return entry;
}

const Credential* CredentialStore::entryLocked(const std::string& provider) const {
    for (const Credential& entry : state_.credentials()) {
        if (entry.provider() == provider)
            return &entry;
    }
    return nullptr;
}

std::optional<std::string> CredentialStore::secret(const std::string& provider) {
    const auto found = keyed(provider);
    return found ? found->secret : std::nullopt;
}

std::optional<CredentialStore::Keyed> CredentialStore::keyed(const std::string& provider) {
    return readingTurn([&]() -> std::optional<Keyed> {
        const Credential* entry = entryLocked(provider);
        if (entry == nullptr)
            return std::nullopt;
        // The entry is copied while the lock still protects the pointer, and the key is fetched
        // under the same lock.
        return Keyed{*entry, secrets_->get(provider)};
    });
}

// Turns every failure into one error kind. The secret store's error is caught first, because it is
// the one whose remedy is handed on.
corvane::v1::SetCredentialRequest CredentialStore::pluginCredential(const std::string& provider) {
    std::optional<Keyed> found;
    try {
        found = keyed(provider);
    } catch (const SecretStoreError& error) {
        throw EngineError::credentialMissing(provider, error.message(), error.remedy());
    } catch (const EngineError& error) {
        throw EngineError::credentialMissing(provider, error.message());
    } catch (const std::exception& error) {
        throw EngineError::credentialMissing(provider, error.what());
    }
    // No entry and an entry without a key end the same way here.
    if (!found || !found->secret)
        throw EngineError::credentialMissing(provider);
    corvane::v1::SetCredentialRequest request;
    request.set_provider(provider);
    request.set_secret(*found->secret);
    request.set_endpoint(found->entry.endpoint());
    return request;
}

std::optional<Credential> CredentialStore::recordCheck(const std::string& provider, std::int64_t addedAtNs,
                                                       const corvane::v1::CredentialCheck& check) {
    std::lock_guard lock(mutex_);
    loadLocked();
    for (Credential& entry : *state_.mutable_credentials()) {
        // A check may finish after its key was replaced. If it began for the key added at 100 and
        // the entry now says 200, nothing matches and the old result is dropped.
        if (entry.provider() == provider && entry.added_at_ns() == addedAtNs) {
            *entry.mutable_last_check() = check;
            changedLocked();
            return entry;
        }
    }
    return std::nullopt;
}

bool CredentialStore::markUsed(const std::string& provider, std::int64_t atNs) {
    std::lock_guard lock(mutex_);
    loadLocked();
    for (Credential& entry : *state_.mutable_credentials()) {
        if (entry.provider() == provider) {
            entry.set_last_used_at_ns(atNs);
            changedLocked();
            return true;
        }
    }
    return false;
}

bool CredentialStore::remove(const std::string& provider) {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto& list = *state_.mutable_credentials();
    if (std::none_of(list.begin(), list.end(), [&](const Credential& c) { return c.provider() == provider; }))
        return false;
    // If this throws, the entry is still listed, so the removal can be tried again.
    secrets_->remove(provider);
    eraseIf(list, [&](const Credential& c) { return c.provider() == provider; });
    changedLocked();
    return true;
}

FeatureModel CredentialStore::setFeature(const FeatureModel& choice) {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto& list = *state_.mutable_features();
    eraseIf(list, [&](const FeatureModel& f) { return f.feature() == choice.feature(); });
    // A choice with just one of the two set is still stored. Only when both are empty does the
    // erase above stand alone as a clear.
    if (!choice.provider().empty() || !choice.model().empty()) {
        *list.Add() = choice;
        sortFeatures(state_);
    }
    changedLocked();
    return choice;
}

std::vector<FeatureModel> CredentialStore::setDefaults(const std::string& provider) {
    std::lock_guard lock(mutex_);
    loadLocked();
    std::vector<FeatureModel> set;
    auto& list = *state_.mutable_features();
    // If the provider serves assistant and speech and assistant already names a provider, only
    // speech is filled and returned.
    for (const std::string& feature : tools::TableFeatures(provider)) {
        const bool chosen = std::any_of(list.begin(), list.end(), [&](const FeatureModel& f) {
            return f.feature() == feature && !f.provider().empty();
        });
        if (chosen)
            continue;
        // An entry that has a model but no provider does not count as chosen, and must go before
        // the new one is added, or the feature would be listed twice.
        eraseIf(list, [&](const FeatureModel& f) { return f.feature() == feature; });
        FeatureModel choice;
        choice.set_feature(feature);
        choice.set_provider(provider);
        choice.set_model(tools::DefaultModel(provider, feature));
        *list.Add() = choice;
        set.push_back(choice);
    }
    // Nothing was filled, so neither the version nor the file changes.
    if (set.empty())
        return set;
    sortFeatures(state_);
    changedLocked();
    return set;
}

} // namespace corvane::server
