/*
 * Serves the calls that store, delete and check provider keys and pick the model behind each AI
 * feature. Storing a key runs the longest path: save it, publish, check it through the worker
 * process, record and publish the result, then fill in default models unless the key was rejected.
 * Each successful change to the credential store is followed by publish, which sends the whole
 * current state rather than the change. Client text such as provider names goes through loggable
 * on its way to the log.
 */
#include "CorvaneServer/Services/CredentialsService.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/SecretStore.hpp"
#include "CorvaneServer/DaemonEnvironment.hpp"
#include "CorvaneServer/Mapping/RPCError.hpp"
#include "CorvaneServer/Services/HandlerWrapper.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "common/providers/Providers.hpp"

namespace corvane::server {

namespace {

using corvane::v1::Credential;
using corvane::v1::CredentialCheck;
using engine::EngineError;

// Shared by the calls that need a key's name. SetFeatureModel trims for itself, because an empty
// provider is allowed there.
std::string provider(const std::string& text) {
    const std::string_view name = trimmedWhitespace(text);
    if (name.empty())
        throw EngineError::invalidArgument("name the provider the key is for, such as anthropic", "provider");
    // Copied, since the trimmed view still points into the request's text.
    return std::string(name);
}

// Client text in a log line, its control characters escaped: a newline in a provider name would
// otherwise start a forged line of the daemon's log.
std::string loggable(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text) {
        // Unsigned, because a negative char would pass the control test below and index hex out of
        // bounds. Bytes from 0x80 up are copied as they are, which keeps UTF-8 names readable.
        const auto c = static_cast<unsigned char>(ch);
        // Doubled so that a backslash typed by the client can't be mistaken for an escape written
        // here.
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            // High half first, then low: a newline, 0x0A, becomes \x0a.
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string outcomeWord(CredentialCheck::Outcome outcome) {
    switch (outcome) {
    case CredentialCheck::ACCEPTED:
        return "accepted";
    case CredentialCheck::REJECTED:
        return "rejected";
    // Takes in an unset outcome and numbers this build does not name, so a log line always gets a
    // word.
    default:
        return "unavailable";
    }
}

// Exact match: neither case nor surrounding blanks are forgiven.
bool isFeature(const std::string& name) {
    return std::find(CredentialStore::features.begin(), CredentialStore::features.end(), name) !=
           CredentialStore::features.end();
}

} // namespace

// Both hooks may be empty, so they are tested before each call; calling an empty std::function
// throws.
CredentialsService::CredentialsService(std::shared_ptr<CredentialStore> credentials, WorkerProcess worker,
                                       std::shared_ptr<SessionStore> store, DecodersHook decoders,
                                       EndJobsHook endJobs)
    : credentials_(std::move(credentials)), worker_(std::move(worker)), store_(std::move(store)),
      decoders_(std::move(decoders)), endJobs_(std::move(endJobs)), log_(engine::logger("corvane.ai")) {}

void CredentialsService::publish(const ClientContext& by) {
    // State and change number come from one call. Read separately, a change in between could pair
    // an old state with a newer number.
    const auto keys = credentials_->versioned();
    store_->publishAI(keys.state, keys.version, by);
}

// Asks the worker about the key, then tries to attach the result to the stored entry. Returns the
// entry with its result either way, but publishes only if the store took it.
Credential CredentialsService::check(const Credential& entry, const std::string& secret,
                                     const ClientContext& by) {
    CredentialCheck result;
    try {
        result = worker_.check(entry.provider(), entry.endpoint(), secret);
    } catch (const CheckCancelled&) {
        // The key keeps its last check: this one said nothing about the key.
        log_->info("the check of the {} key was cancelled: the daemon is stopping",
                   loggable(entry.provider()));
        // The call fails although the key stays stored. In SetCredential this also skips the
        // default models.
        throw RPCError{grpc::StatusCode::CANCELLED,
                       "the daemon is stopping: the " + entry.provider() +
                           " key is stored, its check was cancelled",
                       std::nullopt};
    }
    log_->info("checked the {} key: {}", loggable(entry.provider()), outcomeWord(result.outcome()));
    // The time of adding tells this key from a later one under the same provider: if the key added
    // at 100 is replaced at 200 during the check, the result for 100 is not recorded on the new
    // key.
    if (auto recorded = credentials_->recordCheck(entry.provider(), entry.added_at_ns(), result)) {
        publish(by);
        return std::move(*recorded);
    }
    // Replaced or deleted while it was checked: the check belongs to no stored key.
    Credential checked = entry;
    *checked.mutable_last_check() = result;
    return checked;
}

void CredentialsService::setDefaults(const Credential& entry, const ClientContext& by) {
    // Only a rejection stops here. A check that could not reach a verdict still lets the defaults
    // be set.
    if (entry.has_last_check() && entry.last_check().outcome() == CredentialCheck::REJECTED)
        return;
    if (!entry.endpoint().empty())
        return; // an OpenAI-compatible server has no default models
    const auto set = credentials_->setDefaults(entry.provider());
    // Empty means no feature was given a model, so there is nothing to log or publish.
    if (set.empty())
        return;
    std::string words;
    for (const auto& choice : set) {
        if (!words.empty())
            words += ", ";
        words += choice.feature() + " now calls " + loggable(choice.provider()) + " " + choice.model();
    }
    // Passed as an argument, not as the format, so braces in a name are not read as placeholders.
    log_->info("{}", words);
    publish(by);
}

grpc::Status CredentialsService::SetCredential(grpc::ServerContext* context,
                                               const corvane::v1::SetCredentialRequest* request,
                                               Credential* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        const std::string name = provider(request->provider());
        const std::string secret(trimmedWhitespace(request->secret()));
        // Tested after trimming, so a secret of blanks alone is refused before it can replace a
        // stored key.
        if (secret.empty())
            throw EngineError::invalidArgument("the " + name + " key is empty", name);
        const std::string endpoint(trimmedBlanks(request->endpoint()));
        Credential entry;
        try {
            entry = credentials_->set(name, secret, request->label(), endpoint);
        } catch (const SecretStoreError& error) {
            // Only secret store failures are reworded here; other exceptions pass on to runUnary
            // unchanged.
            throw EngineError::internalError("the " + name + " key could not be stored: " + error.what(),
                                             name);
        }
        log_->info("stored a key for {} for {} {}", loggable(name), loggable(client.kind),
                   loggable(client.label));
        // Published before the check, so other clients see the new key without waiting for the
        // worker's answer. The recorded result follows as a second event.
        publish(client);
        // The entry must be the one set returned, as its time of adding is what check matches
        // against.
        const Credential checked = check(entry, secret, client);
        setDefaults(checked, client);
        *response = checked;
    });
}

grpc::Status CredentialsService::DeleteCredential(grpc::ServerContext* context,
                                                  const corvane::v1::CredentialRef* request,
                                                  corvane::v1::Empty*) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        const std::string name = provider(request->provider());
        bool removed = false;
        try {
            removed = credentials_->remove(name);
        } catch (const SecretStoreError& error) {
            throw EngineError::internalError("the " + name + " key could not be removed: " + error.what(),
                                             name);
        }
        // No such key: the call fails without an event and without ending jobs.
        if (!removed)
            throw EngineError::credentialMissing(name);
        log_->info("deleted the key for {} for {} {}", loggable(name), loggable(client.kind),
                   loggable(client.label));
        publish(client);
        // Comes last, after the key is gone and the new state is out. A failed removal therefore
        // leaves running jobs alone.
        if (endJobs_)
            endJobs_(name);
    });
}

grpc::Status CredentialsService::CheckCredential(grpc::ServerContext* context,
                                                 const corvane::v1::CredentialRef* request,
                                                 Credential* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        const std::string name = provider(request->provider());
        // The key is checked against the endpoint it was stored with, read in one turn.
        std::optional<CredentialStore::Keyed> found;
        try {
            found = credentials_->keyed(name);
        } catch (const SecretStoreError& error) {
            // A secret that can't be read is reported as a missing key, with the secret store's
            // own message and remedy, where storing and deleting report an internal error.
            throw EngineError::credentialMissing(name, error.message(), error.remedy());
        }
        if (!found)
            throw EngineError::credentialMissing(name);
        // The list entry and the secret can part ways, so an entry without its secret gets a
        // message of its own.
        if (!found->secret)
            throw EngineError::credentialMissing(name, "the key list names a " + name +
                                                           " key but the key itself is gone");
        *response = check(found->entry, *found->secret, client);
    });
}

grpc::Status CredentialsService::GetAIState(grpc::ServerContext* context,
                                            const corvane::v1::GetAIStateRequest*,
                                            corvane::v1::AIState* response) {
    // A plain read: nothing is published, and the change number is not part of the answer.
    return runUnary(*store_, context, [&](const ClientContext&) { *response = credentials_->snapshot(); });
}

grpc::Status CredentialsService::SetFeatureModel(grpc::ServerContext* context,
                                                 const corvane::v1::FeatureModel* request,
                                                 corvane::v1::FeatureModel* response) {
    return runUnary(*store_, context, [&](const ClientContext& client) {
        if (!isFeature(request->feature()))
            throw EngineError::invalidArgument("there is no feature called \"" + request->feature() +
                                                   "\"; it is assistant or speech",
                                               request->feature());
        corvane::v1::FeatureModel choice = *request;
        // Trimmed as key names are, or " openai" could never find its key; empty still clears.
        choice.set_provider(std::string(trimmedWhitespace(request->provider())));
        // Only a choice with both fields empty skips the check, as it clears the feature. A
        // provider without a model, or the reverse, still has to pass.
        if (!choice.provider().empty() || !choice.model().empty()) {
            const auto decoders = decoders_ ? decoders_() : std::vector<corvane::v1::DecoderManifest>{};
            // May find nothing. The refusal rule then gets a null pointer and decides whether that
            // provider can do without a key.
            const auto key = credentials_->credential(choice.provider());
            if (auto refused =
                    tools::refusal(choice.feature(), choice.provider(), key ? &*key : nullptr, decoders))
                throw EngineError::invalidArgument(*refused, choice.provider());
        }
        *response = credentials_->setFeature(choice);
        // Reached only once the choice is stored; a refused one throws above and sends no event.
        publish(client);
    });
}

} // namespace corvane::server
