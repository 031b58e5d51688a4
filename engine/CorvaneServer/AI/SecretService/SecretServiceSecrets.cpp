/*
 * Keeps provider keys as items in the desktop's Secret Service through libsecret, found by two
 * attributes, a fixed service and the provider as account. The blocking calls run under a
 * Deadline, whose helper thread cancels them when time is up, so a silent keyring does not hold
 * the caller without limit. After each call both the GError and the deadline are checked, and
 * failure() turns either into a logged SecretStoreError with a remedy where one is known.
 */
#include "CorvaneServer/AI/SecretService/SecretServiceSecrets.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "CorvaneServer/RepairedUtf8.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::server {

namespace {

constexpr const char* kService = "com.quenlo.corvane";
constexpr const char* kRemedyLocked = "unlock the login keyring, or start corvaned with --secrets file";
constexpr const char* kRemedyNoService = "start the desktop's keyring, or start corvaned with --secrets file";

// Matches on the attributes only, not the schema name, so items of other programs count too.
const SecretSchema* schema() {
    static const SecretSchema value = {kService,
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, {}}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// A GCancellable cancelled once the limit passes, unless the call it guards finished first.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : limit_(limit), cancellable_(g_cancellable_new()) {
        const auto failure = engine::threadStartFailure([&] {
            thread_ = engine::startThread({}, [this, limit] {
                std::unique_lock lock(mutex_);
                // The predicate covers wake-ups without cause and a done_ set before this thread
                // began to wait; false means the limit passed with done_ still unset.
                if (!changed_.wait_for(lock, limit, [&] { return done_; }))
                    g_cancellable_cancel(cancellable_);
            });
        });
        if (failure) {
            // The destructor does not run for an object whose constructor throws, so the reference
            // is given back here.
            g_object_unref(cancellable_);
            throw engine::EngineError::internalError("the secret service's time limit could not start: " +
                                                     *failure);
        }
    }
    ~Deadline() {
        {
            // done_ changes under the mutex, so the waiting thread cannot check it and then miss
            // the notification.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        // Joined before the unref, as the thread may still be using cancellable_.
        thread_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    // Stays true once set, even when the guarded call came back with a result at the last moment.
    bool expired() const { return g_cancellable_is_cancelled(cancellable_); }
    std::chrono::milliseconds limit() const { return limit_; }

private:
    std::chrono::milliseconds limit_;
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

// Builds and logs the error but leaves the throw to the caller. The deadline is tested first
// because a cancelled call carries a GError of its own, which would say only that it was
// cancelled.
SecretStoreError failure(const std::string& words, const GError* error, const Deadline& deadline) {
    std::string message = words;
    std::string remedy;
    if (deadline.expired()) {
        // Whole seconds, rounded down: a limit of 2500 ms reads as 2 s.
        message +=
            ": the Secret Service did not answer within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline.limit()).count()) + " s";
        remedy = kRemedyLocked;
    } else {
        message += ": ";
        message += error != nullptr && error->message != nullptr ? error->message : "no reason given";
        if (error != nullptr && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN))
            remedy = kRemedyNoService;
        else if (error != nullptr && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
            remedy = kRemedyLocked;
    }
    SecretStoreError result(message, remedy);
    engine::logger("corvane.ai")->error("{}", result.what());
    return result;
}

// Whether an item with the provider's attributes exists but sits in a locked collection: a lookup
// answers nothing for those, which must not read as "no key".
bool lockedItemExists(const std::string& provider, GError** error, const Deadline& deadline) {
    // Made without free functions, so the table only borrows the strings; they must live until the
    // search returns, and the casts do no more than fit the signature.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(provider.c_str()));
    // SECRET_SEARCH_ALL asks for every match, not just the first, and without the unlock flag a
    // locked item is reported as locked. On an error the list is null and the answer false, so the
    // caller must look at error first.
    GList* items = secret_service_search_sync(nullptr, schema(), attributes, SECRET_SEARCH_ALL,
                                              deadline.cancellable(), error);
    g_hash_table_unref(attributes);
    bool locked = false;
    for (GList* at = items; at != nullptr; at = at->next) {
        if (secret_item_get_locked(SECRET_ITEM(at->data)))
            locked = true;
    }
    g_list_free_full(items, g_object_unref);
    return locked;
}

// Deletes the provider's items; none there is no failure.
void clear(const std::string& provider, const std::string& words, std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    GError* raw = nullptr;
    // The result, whether anything was deleted, is not looked at, since only an error or a passed
    // limit counts as failure. The attribute list must end in nullptr.
    secret_password_clear_sync(schema(), deadline.cancellable(), &raw, "service", kService, "account",
                               provider.c_str(), nullptr);
    const ErrorHandle error(raw);
    if (error || deadline.expired())
        throw failure(words, error.get(), deadline);
}

} // namespace

SecretServiceSecrets::SecretServiceSecrets(std::chrono::milliseconds timeout) : timeout_(timeout) {}

void SecretServiceSecrets::set(const std::string& provider, const std::string& secret) {
    // A failed clear throws before anything is stored. Clear and store each have their own
    // deadline, so set() may take up to about twice timeout_.
    clear(provider, "cannot replace the " + provider + " key in the Secret Service", timeout_);
    const Deadline deadline(timeout_);
    GError* raw = nullptr;
    const std::string label = "Corvane: " + provider + " key";
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), deadline.cancellable(), &raw,
        "service", kService, "account", provider.c_str(), nullptr);
    const ErrorHandle error(raw);
    if (!stored || error || deadline.expired())
        throw failure("cannot store the " + provider + " key in the Secret Service", error.get(), deadline);
}

std::optional<std::string> SecretServiceSecrets::get(const std::string& provider) {
    const std::string words = "cannot read the " + provider + " key from the Secret Service";
    const Deadline deadline(timeout_);
    GError* raw = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &raw, "service",
                                                            kService, "account", provider.c_str(), nullptr);
    ErrorHandle error(raw);
    if (error || deadline.expired()) {
        // The value can have arrived just as the limit passed; it is released here because the
        // throw skips the release further down.
        if (value != nullptr)
            secret_value_unref(value);
        throw failure(words, error.get(), deadline);
    }
    if (value == nullptr) {
        GError* searchRaw = nullptr;
        // Shares the deadline of the lookup, so both together stay within one limit.
        const bool locked = lockedItemExists(provider, &searchRaw, deadline);
        const ErrorHandle searchError(searchRaw);
        if (searchError || deadline.expired())
            throw failure(words, searchError.get(), deadline);
        if (locked) {
            SecretStoreError result(words + ": the keyring that holds it is locked", kRemedyLocked);
            engine::logger("corvane.ai")->error("{}", result.what());
            throw result;
        }
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // bytes belongs to value, so the copy has to be made before the unref.
    std::string key = repairedUtf8(std::string_view(bytes, length));
    secret_value_unref(value);
    return key;
}

void SecretServiceSecrets::remove(const std::string& provider) {
    clear(provider, "cannot remove the " + provider + " key from the Secret Service", timeout_);
}

} // namespace corvane::server
