/*
 * Keeps the window's state in f_ and tells the views about changes in batches. Setters hand store
 * a field, its new value and, where more has to happen, a follow-up that gets the old value while
 * f_ already holds the new one. Changed fields collect in pending_, and one flush posted to the
 * queue emits them as a single set. Between holdChanges and releaseChanges nothing is emitted, and
 * the outermost release posts what has gathered.
 */
#include "Session/AppSession.hpp"

#include "CorvaneClient/Link/SocketPath.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Text/TextCase.hpp"

namespace corvane::app {

std::string_view rawValue(WindowPlace place) {
    return place == WindowPlace::library ? "library" : "radio";
}

// The fields are filled directly, without store, so building a session signals no change.
// services_.preferences must not be null, as it is dereferenced unchecked, while audioOutputs and
// the logger may be. The parameter has been moved from, so the body reads services_ instead.
AppSession::AppSession(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    const Environment& env = services_.environment;
    f_.socketPath = hasNonEmpty(env, "CORVANE_SOCKET") ? env.at("CORVANE_SOCKET") : SocketPath::defaultPath();
    f_.bands = Bands::plain();
    f_.sidebarRows = Bands::sidebar(Bands::builtIn());
    f_.bookmarks = BookmarkStore(BookmarkStore::defaultPath(env));
    const FeedServices feeds{services_.queue, services_.calls, services_.log, services_.now,
                             services_.feedStreams};
    f_.spectrum = std::make_unique<SpectrumFeed>(feeds);
    f_.telemetry = std::make_unique<ChannelTelemetryFeed>(feeds);
    f_.captureLevel = std::make_unique<CaptureLevelFeed>(feeds);
    f_.audioLevels = std::make_unique<AudioLevelsFeed>(feeds);
    if (services_.audioOutputs) {
        services_.audioOutputs->arrived = [this] {
            store(Field::audioOutputs, f_.audioOutputs, services_.audioOutputs->outputs());
        };
    }
    const Preferences& prefs = *services_.preferences;
    f_.inspectorShown = AppPreferences::readInspectorShown(prefs);
    f_.bookmarkSort = AppPreferences::sortsByName(prefs) ? BookmarkSort::name : BookmarkSort::frequency;
    f_.place = AppPreferences::showsLibrary(prefs) ? WindowPlace::library : WindowPlace::radio;
    f_.assistantShown = AppPreferences::readAssistantShown(prefs);
}

// The alive flag goes down first, so a flush still waiting in the queue finds it false and does
// nothing. The audio outputs' callback captures this and is cleared because the service may
// outlive the session.
AppSession::~AppSession() {
    *alive_ = false;
    if (services_.audioOutputs) {
        services_.audioOutputs->arrived = nullptr;
    }
    // Tasks asleep wake through the queue, find the session gone and end: none is left on a timer.
    for (const Task<>& task : background_) {
        task.cancel();
    }
    if (f_.requestedExpiry) {
        f_.requestedExpiry->cancel();
    }
}

// States at seq 7 and 8 that are otherwise equal count as the same value. The copy is made only
// when the numbers differ.
bool AppSession::sameValue(const MirrorState& a, const MirrorState& b) {
    if (a.seq == b.seq) {
        return a == b;
    }
    // An event that only moved the sequence on changes nothing a view shows.
    MirrorState resequenced = b;
    resequenced.seq = a.seq;
    return a == resequenced;
}

// Marking notice, lastError and notice again before the queue runs posts one flush and leaves two
// fields in the set.
void AppSession::mark(Field field) {
    pending_.insert(field);
    if (!flushPosted_ && changeHolds_ == 0) {
        postFlush();
    }
}

void AppSession::postFlush() {
    flushPosted_ = true;
    services_.queue->post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto a = alive.lock(); a && *a) {
            flush();
        }
    });
}

void AppSession::holdChanges() {
    ++changeHolds_;
}

void AppSession::releaseChanges() {
    // Holds nest, so two holds need two releases before anything is posted, and a release without
    // a hold is ignored. No second flush is posted while one is on its way.
    if (changeHolds_ > 0 && --changeHolds_ == 0 && !pending_.empty() && !flushPosted_) {
        postFlush();
    }
}

void AppSession::flush() {
    // Cleared before the hold check: if a hold began after the flush was posted, this run leaves
    // pending_ alone and the last release has to be able to post another.
    flushPosted_ = false;
    if (changeHolds_ > 0) {
        return;
    }
    // The set is emptied before the signal goes out, so a field marked by a receiver lands in a
    // new set and gets its own flush.
    const FieldSet fields = std::exchange(pending_, FieldSet());
    if (!fields.empty()) {
        Q_EMIT changed(fields);
    }
}

void AppSession::log(std::string_view category, std::string_view message) const {
    if (services_.log) {
        services_.log->log(category, message);
    }
}

// Returns a copy, so the caller's value stays as it was when the session's state moves on;
// heldChannel gives a pointer instead, null when there is no channel.
std::optional<corvane::v1::Channel> AppSession::channel() const {
    const auto* ch = heldChannel();
    return ch ? std::optional(*ch) : std::nullopt;
}

std::optional<corvane::v1::Capture> AppSession::capture() const {
    const auto* cap = heldCapture();
    return cap ? std::optional(*cap) : std::nullopt;
}

const corvane::v1::Channel* AppSession::heldChannel() const {
    return f_.heldChannel.currentIn([this](const std::string& id) { return f_.state.findChannel(id); });
}

const corvane::v1::Capture* AppSession::heldCapture() const {
    return f_.heldCapture.currentIn([this](const std::string& id) { return f_.state.findCapture(id); });
}

std::optional<uint64_t> AppSession::tunedHz() const {
    const auto* ch = heldChannel();
    if (ch == nullptr) {
        return std::nullopt;
    }
    return f_.state.frequencyHz(*ch);
}

void AppSession::setPlace(WindowPlace place) {
    store(Field::place, f_.place, place, [this](WindowPlace old) {
        services_.preferences->setText(AppPreferences::place, std::string(rawValue(f_.place)));
        // The preference is written before this check, but the log line, the channel selection and
        // the feeds wait for a real change.
        if (old == f_.place) {
            return;
        }
        log("session", "place: " + std::string(rawValue(f_.place)));
        if (f_.place == WindowPlace::library) {
            selectFirstChannel();
        }
        followPage();
        followAudioLevels();
    });
}

void AppSession::setInspectorShown(bool shown) {
    store(Field::inspectorShown, f_.inspectorShown, shown, [this](bool) {
        services_.preferences->setBoolean(AppPreferences::inspectorShown, f_.inspectorShown);
        // The audio level feed depends on the inspector as well as the place, so both setters call
        // this.
        followAudioLevels();
    });
}

void AppSession::setAssistantShown(bool shown) {
    store(Field::assistantShown, f_.assistantShown, shown, [this](bool) {
        services_.preferences->setBoolean(AppPreferences::assistantShown, f_.assistantShown);
    });
}

void AppSession::setBookmarkSort(BookmarkSort sort) {
    store(Field::bookmarkSort, f_.bookmarkSort, sort, [this](BookmarkSort) {
        services_.preferences->setText(AppPreferences::bookmarkSort, std::string(f_.bookmarkSort.rawValue()));
    });
}

void AppSession::toggleBookmarkSort() {
    // Set first, so that the log line names the new order.
    setBookmarkSort(f_.bookmarkSort.next());
    log("sidebar", "bookmarks " + lowerCased(f_.bookmarkSort.words()));
}

void AppSession::setMaxHold(bool on) {
    store(Field::maxHold, f_.maxHold, on);
}

void AppSession::setPointerHz(std::optional<uint64_t> hz) {
    store(Field::pointerHz, f_.pointerHz, hz);
}

void AppSession::setFrequencyEntryShown(bool shown) {
    store(Field::frequencyEntryShown, f_.frequencyEntryShown, shown);
}

void AppSession::setDeviceMenuShown(bool shown) {
    store(Field::deviceMenuShown, f_.deviceMenuShown, shown);
}

void AppSession::setDeviceMenuAskedAt(std::optional<SessionFields::Clock::time_point> at) {
    // Written without store, so no change is signalled to the views.
    f_.deviceMenuAskedAt = at;
}

void AppSession::setFilterQuery(std::string query) {
    store(Field::filterQuery, f_.filterQuery, std::move(query));
}

void AppSession::setFilterFocused(bool focused) {
    store(Field::filterFocused, f_.filterFocused, focused);
}

void AppSession::setOutOfRangeExpanded(bool expanded) {
    store(Field::outOfRangeExpanded, f_.outOfRangeExpanded, expanded);
}

void AppSession::setPickerBand(std::optional<Band> band) {
    store(Field::pickerBand, f_.pickerBand, std::move(band), [this](const std::optional<Band>& old) {
        const auto idOf = [](const std::optional<Band>& b) {
            return b ? std::optional(b->id()) : std::nullopt;
        };
        // Bands are compared by id, so setting the same band again keeps the query and highlight
        // the user has.
        if (idOf(old) == idOf(f_.pickerBand)) {
            return;
        }
        // The query is cleared before the tuned channel is looked up, because a changed query
        // sends the highlight back to 0 and would undo the row found. A tuned channel in the
        // band's fourth row gives highlight 3; if it isn't in the band, the highlight stays at 0.
        setPickerQuery(std::string());
        if (f_.pickerHighlight != 0) {
            setPickerHighlight(0);
        }
        const auto hz = tunedHz();
        if (!f_.pickerBand || !hz) {
            return;
        }
        const std::vector<Band>& plan = Bands::builtIn();
        const auto tuned = Plans::channel(*hz, plan);
        if (!tuned) {
            return;
        }
        const std::vector<PlanChannel>& rows = f_.pickerBand->plan(plan);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == *tuned->channel) {
                if (static_cast<int>(i) != f_.pickerHighlight) {
                    setPickerHighlight(static_cast<int>(i));
                }
                return;
            }
        }
    });
}

void AppSession::setPickerQuery(std::string query) {
    store(Field::pickerQuery, f_.pickerQuery, std::move(query), [this](const std::string& old) {
        // The highlight is a row number, and a new query can put another channel on that row, so
        // it returns to the top. Setting the same query again leaves it alone.
        if (old != f_.pickerQuery && f_.pickerHighlight != 0) {
            setPickerHighlight(0);
        }
    });
}

void AppSession::setPickerHighlight(int row) {
    store(Field::pickerHighlight, f_.pickerHighlight, row);
}

void AppSession::setNotice(std::optional<std::string> notice) {
    store(Field::notice, f_.notice, std::move(notice), [this](const std::optional<std::string>& old) {
        // Clearing a notice or repeating the same words logs nothing. The setters for the error
        // and the other notices follow the same rule.
        if (f_.notice && f_.notice != old) {
            log("shown", "notice: " + *f_.notice);
        }
    });
}

void AppSession::setLastError(std::optional<CorvaneError> error) {
    store(Field::lastError, f_.lastError, std::move(error), [this](const std::optional<CorvaneError>& old) {
        if (f_.lastError && f_.lastError != old) {
            log("shown", "error: " + f_.lastError->code() + " " + f_.lastError->message());
        }
    });
}

void AppSession::setSettingsNotice(std::optional<std::string> notice) {
    store(Field::settingsNotice, f_.settingsNotice, std::move(notice),
          [this](const std::optional<std::string>& old) {
              if (f_.settingsNotice && f_.settingsNotice != old) {
                  log("shown", "settings: " + *f_.settingsNotice);
              }
          });
}

void AppSession::setAssistantNotice(std::optional<AssistantNotice> notice) {
    store(Field::assistantNotice, f_.assistantNotice, std::move(notice),
          [this](const std::optional<AssistantNotice>& old) {
              if (f_.assistantNotice && f_.assistantNotice != old) {
                  log("shown", "assistant: " + f_.assistantNotice->text);
              }
          });
}

void AppSession::setAssistantDraft(std::string draft) {
    store(Field::assistantDraft, f_.assistantDraft, std::move(draft));
}

void AppSession::setEditingBookmarkID(std::optional<std::string> id) {
    store(Field::editingBookmarkID, f_.editingBookmarkID, std::move(id));
}

void AppSession::setRecordingsQuery(std::string query) {
    store(Field::recordingsQuery, f_.recordingsQuery, std::move(query));
}

void AppSession::setTranscribeAgainFor(std::optional<std::string> id) {
    store(Field::transcribeAgainFor, f_.transcribeAgainFor, std::move(id));
}

void AppSession::followAudioLevels() {
    const auto ch = channel();
    const auto cap = capture();
    // The levels show only in the radio's inspector, so either half turning false tells the feed
    // they are hidden. Without a capture the sample rate is passed as 0.
    const bool shown = f_.inspectorShown && f_.place == WindowPlace::radio;
    f_.audioLevels->follow(ch, cap ? cap->sample_rate() : 0, shown, f_.daemon);
}

} // namespace corvane::app
