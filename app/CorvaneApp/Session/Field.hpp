/*
 * Names each observable piece of session state and packs any combination of them into a bit set,
 * so one change signal can carry several fields and a view can test it against those it shows. An
 * enumerator's value is its bit index in FieldSet, which ties the set's width to the enum.
 * notifiesAlways picks out the fields whose stores are announced even when the value is equal.
 */
#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>

namespace corvane::app {

// The session's observed fields, in declaration order. Views subscribe to the ones they show.
enum class Field : unsigned char {
    state,
    connection,
    socketPath,
    writes,
    startupError,
    daemon,
    mirror,
    running,
    agentStatus,
    engineUpdatePending,
    heldCapture,
    heldChannel,
    heldSink,
    selectedBandID,
    adopted,
    requestedHz,
    requestedExpiry,
    creatingChannel,
    lastPan,
    panCentre,
    bookmarks,
    bookmarkWatch,
    bookmarkWatchFD,
    maxHold,
    viewSpanHz,
    viewCentreHz,
    viewTunedHz,
    pointerHz,
    sweepFromHz,
    frequencyEntryShown,
    deviceMenuShown,
    inspectorShown,
    bookmarkSort,
    place,
    assistantShown,
    assistantDraft,
    selectedRecordingChannel,
    recordingsQuery,
    filterQuery,
    filterFocused,
    expandedBandID,
    outOfRangeExpanded,
    pickerBand,
    pickerQuery,
    pickerHighlight,
    notice,
    lastError,
    settingsNotice,
    conversation,
    assistantNotice,
    assistantSending,
    assistantLost,
    shownEmptyWords,
    shownOutOfCapture,
    failure,
    outOfCaptureHeld,
    busy,
    rejectionsSeen,
    recordings,
    recordSwitchPending,
    manifests,
    selectedPartURI,
    openedDays,
    levelGraphs,
    partPlayback,
    speechLines,
    speechTruncated,
    speechDecoder,
    selectedOver,
    transcribeAsk,
    transcribeAgainFor,
    listeningStopped,
    reading,
    editingBookmarkID,
    toneError,
    toneErrorID,
    toneErrorHz,
    tuningBookmark,
    sweep,
    retuneQuestion,
    audioOutputs,
};

// Counts from the last enumerator, so audioOutputs has to stay last: a field added after it would
// have no bit, and set() and test() on a std::bitset throw std::out_of_range for such an index.
inline constexpr std::size_t fieldCount = static_cast<std::size_t>(Field::audioOutputs) + 1;

// The link objects, the bookmark store and its watch, the sweep and the retune question tell their
// views on every store, equal or not.
constexpr bool notifiesAlways(Field f) {
    switch (f) {
    case Field::writes:
    case Field::daemon:
    case Field::mirror:
    case Field::bookmarks:
    case Field::bookmarkWatch:
    case Field::sweep:
    case Field::retuneQuestion:
        return true;
    default:
        // A new field lands here unless it is listed above.
        return false;
    }
}

// A set of fields, as one changed() signal carries them.
class FieldSet {
public:
    FieldSet() = default;
    FieldSet(std::initializer_list<Field> fields) {
        // Order and repeats make no difference: {state, daemon, state} has size 2.
        for (Field f : fields) {
            insert(f);
        }
    }
    void insert(Field f) { bits_.set(static_cast<std::size_t>(f)); }
    bool contains(Field f) const { return bits_.test(static_cast<std::size_t>(f)); }
    // One shared field is enough; an empty set intersects nothing, not even another empty one.
    bool intersects(const FieldSet& other) const { return (bits_ & other.bits_).any(); }
    bool empty() const { return bits_.none(); }
    std::size_t size() const { return bits_.count(); }
    void clear() { bits_.reset(); }

    friend bool operator==(const FieldSet&, const FieldSet&) = default;

private:
    std::bitset<fieldCount> bits_;
};

} // namespace corvane::app
