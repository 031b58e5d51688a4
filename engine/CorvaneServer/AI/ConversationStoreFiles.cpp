// The conversation store's files: loading at start, saving, private directories, removal and the
// retention of the newest conversations.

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

#include "CorvaneServer/AI/ConversationStore.hpp"
#include "CorvaneServer/AI/FileText.hpp"
#include "CorvaneServer/AI/PrivateFile.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kRetentionNs = 90LL * 24 * 3600 * 1'000'000'000LL;

// A conversation without a turn has last_turn_at_ns 0, so its start time stands in; with 0 it
// would sort as the oldest and fall behind the retention cutoff.
std::int64_t activity(const v1::Conversation& conversation) {
    return conversation.last_turn_at_ns() != 0 ? conversation.last_turn_at_ns()
                                               : conversation.started_at_ns();
}

// Into a string reserved at the file's size: a stream copy grows its buffer step by step, and in a
// load of many large records those steps cost more than the reading.
std::optional<std::string> readAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    struct stat info {};
    // The size only serves the reserve: if fstat fails, the text is still read, with the buffer
    // growing as it goes.
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        text.reserve(static_cast<std::size_t>(info.st_size));
    const int failure = readRemaining(fd, text);
    ::close(fd);
    if (failure != 0)
        return std::nullopt;
    return text;
}

// Why `path` may not be made private in place: chmod would follow a symbolic link, and another user's
// directory is not ours to take.
std::optional<std::string> privateDirectoryRefusal(const std::string& path) {
    struct stat info {};
    // Uses lstat because stat would report what a link points at, and the link check below could
    // then never match.
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt; // missing: it is created
    if (S_ISLNK(info.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(info.st_mode))
        return "it is not a directory";
    if (info.st_uid != ::geteuid())
        return "another user owns it";
    return std::nullopt;
}

} // namespace

std::optional<v1::Conversation> ConversationStore::parseRecord(const std::string& text,
                                                               const std::string& name) {
    v1::Conversation conversation;
    google::protobuf::util::JsonParseOptions options;
    // A record with fields this build does not know still loads, but those fields are dropped and
    // will be missing after the next save.
    options.ignore_unknown_fields = true;
    // The id must match the directory, because later saves and removals build their path from the
    // id: a directory copied under a second name would otherwise load as the first one and write
    // over it.
    if (!google::protobuf::util::JsonStringToMessage(text, &conversation, options).ok() ||
        conversation.conversation_id() != name)
        return std::nullopt;
    return conversation;
}

bool ConversationStore::ensurePrivateDirectory(const std::string& path) {
    if (auto refusal = privateDirectoryRefusal(path)) {
        log_->error("cannot create {}: {}", path, *refusal);
        return false;
    }
    std::error_code error;
    fs::create_directories(path, error);
    // Runs for a directory that already existed too, so one with wider permissions is narrowed to
    // its owner.
    if (!error && ::chmod(path.c_str(), 0700) != 0)
        error = std::error_code(errno, std::generic_category());
    if (error) {
        log_->error("cannot create {}: {}", path, error.message());
        return false;
    }
    return true;
}

void ConversationStore::save(const v1::Conversation& conversation) {
    const std::string folder = directoryOf(conversation.conversation_id());
    // The parent comes first, so no folder is made beneath a directory that was refused. A failure
    // here or below is logged and not reported to the caller, which goes on with the record in
    // memory.
    if (!ensurePrivateDirectory(directory_) || !ensurePrivateDirectory(folder))
        return;
    const std::string path = folder + "/conversation.json";
    std::string text;
    const auto status = google::protobuf::util::MessageToJsonString(conversation, &text);
    if (!status.ok()) {
        log_->error("cannot write {}: {}", path, std::string(status.message()));
        return;
    }
    text += "\n";
    try {
        writePrivateFile(text, path);
    } catch (const PrivateFileError& error) {
        log_->error("cannot write {}: {}", path, error.message());
    }
}

bool ConversationStore::queueSaveLocked(Entry& entry, ConversationPtr snapshot) {
    entry.savedSeq = snapshot->seq();
    // Replaces a snapshot still waiting: if 6 and then 7 are queued while 5 is being written, the
    // writer takes 7 next and 6 is never written.
    entry.unsaved = std::move(snapshot);
    if (entry.saving)
        return false; // the writer at work takes this one next
    entry.saving = true;
    return true;
}

void ConversationStore::writeSaves(const std::string& id) {
    Lock lock(mutex_);
    for (;;) {
        // The entry outlives its writer: removal waits for the writing to end.
        const auto found = entries_.find(id);
        if (found == entries_.end())
            return;
        Entry& entry = found->second;
        // Taking the snapshot out lets the next pass tell whether a newer one came during the
        // write. Finding none and clearing saving happen under one hold of the lock, so a snapshot
        // cannot be queued in between and left without a writer.
        const ConversationPtr next = std::exchange(entry.unsaved, nullptr);
        if (!next) {
            entry.saving = false;
            changed_.notify_all();
            return;
        }
        // Copied under the lock, since onSaving() may replace the member while the hook runs
        // unlocked.
        const Saving hook = saving_;
        lock.unlock();
        if (hook)
            hook(*next);
        save(*next);
        lock.lock();
    }
}

void ConversationStore::awaitSavesLocked(Lock& lock, const std::string& id) {
    // Also ends when the entry has gone, and the lock is released while waiting, so callers must
    // look the entry up again.
    changed_.wait(lock, [&] {
        const auto found = entries_.find(id);
        return found == entries_.end() || !found->second.saving;
    });
}

void ConversationStore::onSaving(Saving hook) {
    std::lock_guard lock(mutex_);
    saving_ = std::move(hook);
}

void ConversationStore::removeFiles(const std::string& id) {
    const std::string path = directoryOf(id);
    std::error_code error;
    // Asks about the path itself, so that a link whose target is missing still counts as present
    // and is removed.
    if (!fs::exists(fs::symlink_status(path, error)))
        return;
    fs::remove_all(path, error); // removes a symbolic link itself, never what it points at
    if (error)
        log_->error("cannot remove {}: {}", path, error.message());
}

void ConversationStore::load() {
    if (!ensurePrivateDirectory(directory_))
        return;
    std::vector<std::string> names;
    {
        std::error_code error;
        fs::directory_iterator listing(directory_, error);
        if (error)
            return;
        // The names are gathered before any record is handled, so the listing is not being walked
        // while directories are deleted below.
        for (const auto& item : listing)
            names.push_back(item.path().filename().string());
    }
    std::vector<v1::Conversation> found;
    for (const auto& name : names) {
        // start() gives its ids this prefix; whatever else lies in the directory is left
        // untouched.
        if (name.rfind("conv_", 0) != 0)
            continue;
        const std::string path = directory_ + "/" + name + "/conversation.json";
        sweepPrivateFileTemporaries(path);
        const auto text = readAll(path);
        // A record that cannot be read or parsed stays on disk and takes no place in the retention
        // count.
        if (!text) {
            log_->warn("{}/{} has no conversation.json; leaving it out", directory_, name);
            continue;
        }
        auto conversation = parseRecord(*text, name);
        if (!conversation) {
            log_->warn("{} is not a conversation; leaving it out", path);
            continue;
        }
        found.push_back(std::move(*conversation));
    }
    const std::int64_t cutoff = timing_.wallNow() - kRetentionNs;
    // Newest activity first, so that the index in the loop below is also the rank for the
    // retention.
    std::stable_sort(found.begin(), found.end(), [](const v1::Conversation& a, const v1::Conversation& b) {
        return activity(a) > activity(b);
    });
    std::size_t kept = 0;
    std::vector<v1::Conversation> closedNow;
    std::map<std::string, Entry> loaded;
    for (std::size_t i = 0; i < found.size(); ++i) {
        v1::Conversation& conversation = found[i];
        const std::string id = conversation.conversation_id();
        // Either limit is enough: index 99 is the hundredth and stays if it is recent, index 100
        // goes however recent it is.
        if (i >= kRetained || activity(conversation) < cutoff) {
            log_->info("{} is past the retention (the newest 100, none older than 90 days); deleting it", id);
            removeFiles(id);
            continue;
        }
        // A loaded entry has no worker that could finish the turn, so it is closed here. The seq
        // goes up because the record changed, and save() is called directly because the entry is
        // not in entries_ yet and has no writer.
        if (conversation.state() == v1::CONVERSATION_THINKING ||
            conversation.state() == v1::CONVERSATION_WAITING) {
            closeAfterRestart(conversation, engine::WallClock::nowNs());
            conversation.set_seq(conversation.seq() + 1);
            save(conversation);
            log_->info("{} was on a turn when the last daemon stopped; that turn is closed", id);
        }
        Entry entry(snapshots_);
        entry.savedSeq = conversation.seq();
        entry.conversation = std::move(conversation);
        loaded.emplace(id, std::move(entry));
        ++kept;
    }
    {
        // The lock covers only the move into entries_; the reading, saving and deleting above are
        // done without it.
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : loaded)
            entries_.insert_or_assign(id, std::move(entry));
    }
    if (kept == 1) {
        log_->info("loaded 1 conversation from {}", directory_);
    } else if (kept > 1) {
        log_->info("loaded {} conversations from {}", kept, directory_);
    }
}

// Deletes the least recently active conversations above kRetained. The victims are picked under
// one hold of the lock and then taken one by one, because waiting for a save releases the lock and
// the files are removed outside it. The age limit is not applied here, only in load().
void ConversationStore::trimToRetention() {
    std::vector<std::string> victims;
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() <= kRetained)
            return;
        std::vector<std::pair<std::int64_t, std::string>> candidates;
        for (const auto& [id, entry] : entries_) {
            // A conversation with a worker attached or starting is not a candidate, so the store
            // may stay above the limit: with 103 entries and 2 candidates, the surplus is the
            // smaller of 3 and 2, and 101 remain.
            if (!entry.worker && !entry.starting)
                candidates.emplace_back(activity(entry.conversation), id);
        }
        // Orders by activity, oldest first, and by id where the times are equal.
        std::sort(candidates.begin(), candidates.end());
        const std::size_t surplus = std::min(entries_.size() - kRetained, candidates.size());
        for (std::size_t i = 0; i < surplus; ++i)
            victims.push_back(candidates[i].second);
    }
    for (const auto& id : victims) {
        {
            Lock lock(mutex_);
            awaitSavesLocked(lock, id);
            const auto found = entries_.find(id);
            // Checked again because the lock was free since the choice: the conversation may have
            // been deleted or have got a worker, and is then left alone.
            if (found == entries_.end() || found->second.worker || found->second.starting)
                continue;
            log_->info("{} is older than the newest 100 conversations; deleting it", id);
            // Must come before the erase, as the entry holds the queues through which the watches
            // are ended.
            finishWatchersLocked(found->second);
            entries_.erase(found);
        }
        removeFiles(id); // no save can start for it any more
        if (forget_)
            forget_(id);
    }
}

} // namespace corvane::server
