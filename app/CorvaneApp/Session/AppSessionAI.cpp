/*
 * Runs the session's calls to the daemon about AI provider keys and per-feature model choices, and
 * compares copies of assistant conversations. The key and model operations are coroutines that
 * build a request, hand it to settingsCall to run on a call pool, then log the reply and turn it
 * into a settings notice. settingsCall reports failures itself and returns an empty result, so its
 * callers only handle success. After an empty result the session may already be destroyed, and a
 * caller must return without touching a member.
 */
#include "Session/AppSession.hpp"

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "CorvaneClient/Assistant/ConversationEquality.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Text/TextCase.hpp"

#include <set>
#include <string>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

constexpr const char* kNothingWritten = "The daemon is not running, so nothing was written.";

std::string displayName(const std::string& provider) {
    return ProviderCatalog::name(provider, ProviderCatalog::all());
}

// The settings notice of a failed AI call; its "ai" line is logged here.
std::string aiFailed(const Services& services, std::string_view action, const CorvaneError& error) {
    // The log gets both code and message, while the returned notice shows the message alone, or
    // the code when the message is empty.
    if (services.log) {
        services.log->log("ai", "could not " + std::string(action) + ": " + error.code() + " " + error.message());
    }
    if (error.daemonUnreachable()) {
        return "Could not " + std::string(action) + ": the daemon is not running.";
    }
    return "Could not " + std::string(action) + ": " + (error.message().empty() ? error.code() : error.message());
}

} // namespace

// Two empty values are equal, and an empty one never equals a filled one. Both are dereferenced
// only once has_value() matches and a is filled, so neither can be empty there.
bool AppSession::sameValue(const std::optional<v1::Conversation>& a,
                           const std::optional<v1::Conversation>& b) {
    return a.has_value() == b.has_value() && (!a || sameConversation(*a, *b));
}

// Done whatever its outcome: a stopped delete may have removed the files, and a failed one may have
// found the recording already gone. A copy of another conversation counts all its done deletes.
bool AppSession::deletesRecording(const std::optional<v1::Conversation>& before,
                                  const std::optional<v1::Conversation>& after) {
    if (!after) {
        return false;
    }
    std::set<std::string> doneBefore;
    // With another conversation, or no earlier copy, the set stays empty and one done delete in
    // after is enough. In the same conversation, if c1 was done before, a later copy with c1 done
    // gives false, and one with c1 and c2 done gives true when c2 is a delete.
    if (before && before->conversation_id() == after->conversation_id()) {
        for (const v1::Turn& turn : before->turns()) {
            for (const v1::ToolCall& call : turn.tools()) {
                if (call.state() == v1::TOOL_CALL_DONE) {
                    doneBefore.insert(call.call_id());
                }
            }
        }
    }
    for (const v1::Turn& turn : after->turns()) {
        for (const v1::ToolCall& call : turn.tools()) {
            if (call.tool() == "delete_recording" && call.state() == v1::TOOL_CALL_DONE &&
                !doneBefore.contains(call.call_id())) {
                return true;
            }
        }
    }
    return false;
}

// Each operation makes one call off the GUI thread and leaves its outcome in settingsNotice only;
// the key list and choices come back through the mirror. The key itself goes into the request and
// nowhere else.
template <class Reply, class Call>
Task<std::optional<Reply>> AppSession::settingsCall(std::string action, Call call, CallPool* pool) {
    // The local shared_ptr, copied into the closure below, keeps this connection alive while the
    // call runs, even if the session goes away or f_.daemon is replaced.
    const std::shared_ptr<DaemonConnection> daemon = f_.daemon;
    if (!daemon) {
        setSettingsNotice(kNothingWritten);
        co_return std::nullopt;
    }
    auto run = [daemon, call = std::move(call)](std::stop_token stop) { return call(*daemon, stop); };
    // A null pool means the shared services_.calls; addKey and checkKey pass keyCalls_ instead.
    OffThread<decltype(run)> made(*services_.queue, pool ? *pool : *services_.calls, std::move(run));
    // The session may be gone by the time the call comes back.
    auto alive = alive_;
    std::optional<Reply> reply;
    try {
        reply = co_await made;
    } catch (const CallRefused&) {
        // A refused call ends quietly, with no log line and no notice.
        co_return std::nullopt;
    } catch (...) {
        if (*alive) {
            setSettingsNotice(aiFailed(services_, action, CorvaneError::fromCurrentException()));
        }
        co_return std::nullopt;
    }
    // A reply that arrives after the session has gone is dropped, so a filled result tells the
    // caller that its members were still there on return.
    if (!*alive) {
        co_return std::nullopt;
    }
    co_return reply;
}

Task<bool> AppSession::addKey(std::string provider, SecretText&& secret, std::string label,
                              std::string endpoint) {
    // Taken before the first wait: the caller's text may be gone by then.
    auto key = std::make_shared<SecretText>(std::move(secret));
    // Built before provider and endpoint are moved into the closure, which leaves them
    // unspecified.
    std::string action =
        "add the " + ProviderCatalog::name(provider, endpoint, ProviderCatalog::all()) + " key";
    auto call = settingsCall<v1::Credential>(
        std::move(action),
        [provider = std::move(provider), key, label = std::move(label),
         endpoint = std::move(endpoint)](const DaemonConnection& d, std::stop_token stop) {
            v1::SetCredentialRequest request;
            request.set_provider(provider);
            request.mutable_secret()->assign(key->view());
            request.set_label(label);
            request.set_endpoint(endpoint);
            // The request now holds the key, so the shared one is wiped before the call starts.
            // The closure can therefore send the key only once and can't be reused for a retry.
            key->wipe();
            // However the call ends, the request's copy goes too.
            struct Wipe {
                v1::SetCredentialRequest& r;
                ~Wipe() { SecretText::wipe(*r.mutable_secret()); }
            } wipe{request};
            return d.call(d.credentials(), &v1::Credentials::Stub::SetCredential, request, stop,
                          keyCallDeadline);
        },
        keyCalls_.get());
    const std::optional<v1::Credential> stored = co_await call;
    // Any failure notice has already been set, so false is all that is left to report.
    if (!stored) {
        co_return false;
    }
    log("ai", AISettings::keyWords(*stored) +
                  " added: " + std::string(AISettings::word(AISettings::outcome(*stored))));
    setSettingsNotice(AISettings::addedWords(*stored));
    co_return true;
}

Task<> AppSession::checkKey(std::string provider) {
    // The name is looked up first because provider is moved into the request next.
    std::string action = "check the " + displayName(provider) + " key";
    v1::CredentialRef ref;
    ref.set_provider(std::move(provider));
    auto call = settingsCall<v1::Credential>(
        std::move(action),
        [ref = std::move(ref)](const DaemonConnection& d, std::stop_token stop) {
            return d.call(d.credentials(), &v1::Credentials::Stub::CheckCredential, ref, stop,
                          keyCallDeadline);
        },
        keyCalls_.get());
    const std::optional<v1::Credential> checked = co_await call;
    if (!checked) {
        co_return;
    }
    log("ai", AISettings::keyWords(*checked) +
                  " checked: " + std::string(AISettings::word(AISettings::outcome(*checked))));
    setSettingsNotice(AISettings::checkedWords(*checked));
}

Task<bool> AppSession::removeKey(std::string provider, std::string keyWords) {
    const std::string name = displayName(provider);
    // An empty keyWords falls back to the provider's display name, so a name of "X" gives "X key
    // removed; ...".
    if (keyWords.empty()) {
        keyWords = name + " key";
    }
    v1::CredentialRef ref;
    // Copied, not moved, since the log line after the call still needs provider.
    ref.set_provider(provider);
    auto call = settingsCall<v1::Empty>(
        "remove the " + name + " key",
        [ref = std::move(ref)](const DaemonConnection& d, std::stop_token stop) {
            return d.call(d.credentials(), &v1::Credentials::Stub::DeleteCredential, ref, stop);
        });
    const std::optional<v1::Empty> removed = co_await call;
    if (!removed) {
        co_return false;
    }
    log("ai", provider + " key removed");
    setSettingsNotice(keyWords + " removed; anything that was using it has stopped.");
    co_return true;
}

Task<> AppSession::setFeatureModel(std::string feature, std::string provider, std::string model) {
    // The title must be read before feature is moved into the request.
    std::string action = "choose the " + lowerCased(AISettings::title(feature)) + " model";
    v1::FeatureModel choice;
    choice.set_feature(std::move(feature));
    choice.set_provider(std::move(provider));
    choice.set_model(std::move(model));
    auto call = settingsCall<v1::FeatureModel>(
        std::move(action), [choice = std::move(choice)](const DaemonConnection& d, std::stop_token stop) {
            return d.call(d.credentials(), &v1::Credentials::Stub::SetFeatureModel, choice, stop);
        });
    const std::optional<v1::FeatureModel> chosen = co_await call;
    if (!chosen) {
        co_return;
    }
    // Log and notice use the daemon's reply, so they show the choice it returned; the request's
    // strings have been moved away by now.
    log("ai", chosen->feature() + " now calls " + chosen->provider() + " " + chosen->model());
    setSettingsNotice(AISettings::nowCallsWords(*chosen));
}

} // namespace corvane::app
