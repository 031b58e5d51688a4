/*
 * Turns the AI state reported over the protocol into names and sentences for the settings pages.
 * The catalog part maps provider ids to display names, and the rest reads a credential's last
 * check as one outcome and builds its wording from that. The sentence functions build on each
 * other: the added and checked texts join the key's words with the outcome's words, so a change in
 * either shows in both. Nothing here keeps state apart from the fixed provider list.
 */
#include "CorvaneClient/Assistant/AISettings.hpp"

#include "pkg/bookmarkfile/TagSet.hpp"

#include <algorithm>

namespace corvane::app {

namespace v1 = corvane::v1;

const std::vector<AIProvider>& ProviderCatalog::all() {
    static const std::vector<AIProvider> providers = {
        {"anthropic", "Anthropic", AIProvider::Reach::cloud},
        {"openai", "OpenAI", AIProvider::Reach::cloud},
    };
    return providers;
}

// Returns a pointer into the given list, so it is valid only while that list lives and is not
// changed. An unknown id gives null.
const AIProvider* ProviderCatalog::provider(std::string_view id, const std::vector<AIProvider>& providers) {
    for (const AIProvider& p : providers) {
        if (p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

// An unknown id is shown as it is, so the name is blank only when the id or the listed name is.
std::string ProviderCatalog::name(std::string_view id, const std::vector<AIProvider>& providers) {
    const AIProvider* p = provider(id, providers);
    return p ? p->name : std::string(id);
}

std::string ProviderCatalog::name(std::string_view id, std::string_view endpoint,
                                  const std::vector<AIProvider>& providers) {
    // A custom endpoint replaces the name for "openai" and for ids not in the list. Another listed
    // provider, such as "anthropic", keeps its own name even with an endpoint.
    if (!endpoint.empty() && (id == "openai" || provider(id, providers) == nullptr)) {
        return std::string(openAICompatibleName);
    }
    return name(id, providers);
}

// Any stored credential counts, even a rejected one. Without one, a feature must use a listed
// provider that runs on the device; an unlisted provider does not count.
bool AISettings::hasAnyAI(const corvane::v1::AIState& state, const std::vector<AIProvider>& providers) {
    if (state.credentials_size() > 0) {
        return true;
    }
    for (const auto& feature : state.features()) {
        auto found = std::find_if(providers.begin(), providers.end(),
                                  [&](const AIProvider& p) { return p.id == feature.provider(); });
        if (found != providers.end() && found->reach == AIProvider::Reach::onDevice) {
            return true;
        }
    }
    return false;
}

KeyOutcome AISettings::outcome(const v1::Credential& credential) {
    // A check with time 0 counts as never run, whatever outcome it carries.
    if (!credential.has_last_check() || credential.last_check().at_ns() == 0) {
        return KeyOutcome::unchecked;
    }
    switch (credential.last_check().outcome()) {
    case v1::CredentialCheck::ACCEPTED:
        return KeyOutcome::accepted;
    case v1::CredentialCheck::REJECTED:
        return KeyOutcome::rejected;
    case v1::CredentialCheck::UNAVAILABLE:
        return KeyOutcome::unavailable;
    default:
        return KeyOutcome::unchecked;
    }
}

std::string_view AISettings::word(KeyOutcome outcome) {
    switch (outcome) {
    case KeyOutcome::accepted:
        return "accepted";
    case KeyOutcome::rejected:
        return "rejected";
    case KeyOutcome::unavailable:
        return "unavailable";
    case KeyOutcome::unchecked:
        break;
    }
    return "not checked";
}

// Shows a dash when the last characters are unknown; "ab12" becomes an ellipsis followed by ab12.
std::string AISettings::maskedKey(std::string_view lastFour) {
    return lastFour.empty() ? std::string("\u2014") : "\u2026" + std::string(lastFour);
}

// Folds each run of white space into one space. The gap is written only before a following
// character, so spaces at either end vanish: "  a \n b " gives "a b".
std::string AISettings::oneLine(std::string_view text) {
    std::string out;
    bool gap = false;
    while (!text.empty()) {
        if (const size_t n = tools::bookmarks::spaceAt(text)) {
            gap = true;
            text.remove_prefix(n);
            continue;
        }
        if (gap && !out.empty()) {
            out.push_back(' ');
        }
        gap = false;
        out.push_back(text.front());
        text.remove_prefix(1);
    }
    return out;
}

std::string AISettings::title(std::string_view feature) {
    if (feature == "assistant") {
        return "Assistant";
    }
    if (feature == "speech") {
        return "Speech to text";
    }
    return std::string(feature);
}

std::string AISettings::keyWords(const v1::Credential& credential) {
    std::string words =
        ProviderCatalog::name(credential.provider(), credential.endpoint(), ProviderCatalog::all()) + " key";
    // Skipped when empty, so the sentence does not end in the dash that maskedKey would give.
    if (!credential.last_four().empty()) {
        words.append(" ").append(maskedKey(credential.last_four()));
    }
    return words;
}

std::string AISettings::outcomeWords(const v1::Credential& credential) {
    std::string message = credential.has_last_check() ? oneLine(credential.last_check().message()) : std::string();
    if (message.empty()) {
        message = "no reason given";
    }
    switch (outcome(credential)) {
    case KeyOutcome::accepted:
        return "the provider accepted it.";
    case KeyOutcome::rejected:
        return "the provider rejected it: " + message + ". Paste a working key.";
    // A key never checked gets the same sentence as a check that failed to run, since both are
    // answered by pressing Check.
    case KeyOutcome::unavailable:
    case KeyOutcome::unchecked:
        break;
    }
    return "the check could not run: " + message + ". Press Check to try it again.";
}

std::string AISettings::addedWords(const v1::Credential& credential) {
    return keyWords(credential) + " added; " + outcomeWords(credential);
}

std::string AISettings::checkedWords(const v1::Credential& credential) {
    return keyWords(credential) + ": " + outcomeWords(credential);
}

std::string AISettings::nowCallsWords(const v1::FeatureModel& choice) {
    return title(choice.feature()) + " now calls " + ProviderCatalog::name(choice.provider(), ProviderCatalog::all()) +
           " " + choice.model() + ".";
}

} // namespace corvane::app
