#pragma once

#include "CorvaneClient/Assistant/AppViewTools.hpp"
#include "CorvaneClient/Assistant/AssistantNotice.hpp"
#include "CorvaneClient/Assistant/ViewToolPerformer.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Link/DaemonAgent.hpp"
#include "CorvaneClient/Link/HeldObject.hpp"
#include "CorvaneClient/Link/MessageEquality.hpp"
#include "CorvaneClient/Link/MirrorConnection.hpp"
#include "CorvaneClient/Link/MirrorState.hpp"
#include "CorvaneClient/Link/Task.hpp"
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/BookmarkSort.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Plan/SubAudibleTone.hpp"
#include "CorvaneClient/Readings/ChangeNote.hpp"
#include "CorvaneClient/Readings/ChannelFollow.hpp"
#include "CorvaneClient/Readings/ChannelReading.hpp"
#include "CorvaneClient/Readings/Clipping.hpp"
#include "CorvaneClient/Readings/RetuneQueue.hpp"
#include "CorvaneClient/Readings/SampleClock.hpp"
#include "CorvaneClient/Readings/ViewWindow.hpp"
#include "CorvaneClient/Recordings/RecordingLibrary.hpp"
#include "CorvaneClient/Text/SecretText.hpp"
#include "Feeds/LiveFeeds.hpp"
#include "Session/Field.hpp"
#include "Session/Services.hpp"
#include "Session/SessionTypes.hpp"

#include <corvane/v1/ai.pb.h>
#include <corvane/v1/decode.pb.h>
#include <corvane/v1/jobs.pb.h>
#include <google/protobuf/message.h>

#include <QObject>

#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace grpc {
class ClientContext;
class Status;
} // namespace grpc

namespace corvane::app {

class DaemonConnection;
class DaemonMirror;
class WriteCoalescer;
class BookmarkWatch;
class AssistantCalls;
class AssistantController;

// What a notice says of a failure: its message, else its code.
inline std::string noticeReason(const CorvaneError& error) {
    return error.message().empty() ? error.code() : error.message();
}

// Every field of the session, readable by the views; written only through AppSession.
struct SessionFields {
    using Clock = std::chrono::steady_clock;

    // Daemon link and mirror.
    MirrorState state;
    MirrorConnection connection = MirrorConnection::idle();
    std::string socketPath;
    std::shared_ptr<WriteCoalescer> writes;
    std::optional<CorvaneError> startupError;
    std::shared_ptr<DaemonConnection> daemon;
    // The system's audio outputs as last found; none until the first list arrives.
    std::optional<AudioOutputList> audioOutputs;
    std::shared_ptr<DaemonMirror> mirror;
    std::optional<Task<>> running;
    std::optional<DaemonAgent::Status> agentStatus;
    bool engineUpdatePending = false;
    bool engineRestarted = false;
    int64_t snapshotsSeen = 0;
    int64_t rejectionsSeen = 0;
    bool adopted = false;

    // Held capture, channel and sink.
    HeldObject<corvane::v1::Capture> heldCapture;
    HeldObject<corvane::v1::Channel> heldChannel;
    ChannelFollow follow;
    HeldObject<corvane::v1::Sink> heldSink;
    double volume = 1.0;
    bool muted = false;
    bool attachingSink = false;
    std::set<std::string> detachingSinks;
    bool listeningStopped = false;
    bool creatingChannel = false;

    // Tuning and view.
    std::optional<std::string> selectedBandID;
    std::optional<uint64_t> requestedHz;
    std::optional<Task<>> requestedExpiry;
    RetuneQueue retunes;
    Clock::time_point lastPan = Clock::time_point::min();
    std::optional<int64_t> panCentre;
    std::vector<Band> bands;
    std::vector<Band> sidebarRows;
    bool maxHold = true;
    std::optional<uint64_t> viewSpanHz;
    std::optional<uint64_t> viewCentreHz;
    std::optional<uint64_t> viewTunedHz;
    std::optional<uint64_t> pointerHz;
    std::optional<uint64_t> sweepFromHz;
    bool busy = false;
    bool tuningBookmark = false;
    std::optional<FailureState> failure;
    FailureHold failureHold;
    std::optional<std::string> outOfCaptureHeld;
    std::optional<std::pair<std::string, Task<>>> outOfCaptureWait;
    ChannelReading reading;
    std::optional<std::string> loggedOnAirEntry;
    std::optional<std::string> shownEmptyWords;
    std::optional<std::string> shownOutOfCapture;

    // Live feeds: made once, re-pointed, never replaced.
    std::unique_ptr<SpectrumFeed> spectrum;
    std::unique_ptr<ChannelTelemetryFeed> telemetry;
    std::unique_ptr<CaptureLevelFeed> captureLevel;
    std::unique_ptr<AudioLevelsFeed> audioLevels;

    // Window layout and preferences.
    bool inspectorShown = true;
    BookmarkSort bookmarkSort = BookmarkSort::frequency;
    WindowPlace place = WindowPlace::radio;
    bool assistantShown = false;
    bool frequencyEntryShown = false;
    bool deviceMenuShown = false;
    std::optional<Clock::time_point> deviceMenuAskedAt;

    // Sidebar, bookmarks and plan picker.
    BookmarkStore bookmarks{std::string()};
    std::shared_ptr<BookmarkWatch> bookmarkWatch;
    int bookmarkWatchFD = -1;
    std::string filterQuery;
    bool filterFocused = false;
    std::optional<std::string> expandedBandID;
    bool outOfRangeExpanded = false;
    std::optional<Band> pickerBand;
    std::string pickerQuery;
    int pickerHighlight = 0;
    std::optional<std::string> editingBookmarkID;
    std::optional<std::string> toneError;
    std::optional<std::string> toneErrorID;
    std::optional<uint64_t> toneErrorHz;
    // Bookmark saves asked for: only the newest one's store is taken back.
    uint64_t bookmarkSaves = 0;

    // Notices and errors.
    std::optional<std::string> notice;
    std::optional<CorvaneError> lastError;
    std::optional<std::string> settingsNotice;

    // Assistant.
    std::shared_ptr<AssistantController> assistant;
    std::optional<corvane::v1::Conversation> conversation;
    std::optional<AssistantNotice> assistantNotice;
    bool assistantSending = false;
    bool assistantLost = false;
    std::string assistantDraft;

    // Recordings library and speech.
    std::vector<RecordingSummary> recordings;
    std::map<std::string, RecordingManifest> manifests;
    std::map<std::string, std::vector<SpeechLine>> speechLines;
    // Prepared for display; dropped when the manifest or speech lines behind an entry change.
    std::map<std::string, RecordingSpeech> speechCache;
    std::optional<std::string> selectedRecordingChannel;
    std::string recordingsQuery;
    std::set<std::string> staleManifests;
    std::set<std::string> failedManifests;
    std::optional<std::string> selectedPartURI;
    std::set<std::string> openedDays;
    std::map<std::string, std::vector<float>> levelGraphs;
    std::set<std::string> levelGraphLoads;
    std::set<std::string> speechTruncated;
    std::set<std::string> failedSpeech;
    std::set<std::string> staleSpeech;
    std::vector<corvane::v1::Job> transcriptionsSeen;
    // The token of the speech load in flight, by recording.
    std::map<std::string, uint64_t> speechLoads;
    uint64_t speechTokens = 0;
    // Speech queries waiting for one of the two places in flight, in order.
    struct SpeechQuery {
        corvane::v1::RecordQuery query;
        std::function<void(std::variant<corvane::v1::RecordPage, CorvaneError>)> answer;
    };
    std::deque<SpeechQuery> speechQueries;
    size_t speechQueriesRunning = 0;
    std::optional<corvane::v1::DecoderManifest> speechDecoder;
    bool speechDecoderRead = false;
    std::optional<int> selectedOver;
    std::optional<TranscribeAsk> transcribeAsk;
    std::optional<std::string> transcribeAgainFor;
    PartPlayback partPlayback;
    std::optional<Task<>> recordingsLoad;
    // A job change came while a listing was in flight: one more listing follows it.
    bool recordingsAgain = false;
    std::map<std::string, Task<>> manifestLoads;
    // Counts part playback starts and stops: an answer to an older start is stopped on arrival.
    uint64_t playbackGeneration = 0;
    // The window's playback as the mirror last listed it, and the last one this window asked to stop.
    std::optional<corvane::v1::Playback> playbackListed;
    std::optional<std::string> playbackStopAsked;
    // The last of the window's playbacks that ended on its own at its end: neither stopped by this
    // window nor gone from the list with more than a second of its own length left.
    std::optional<std::string> playbackPlayedOut;

    // Record switch.
    std::vector<corvane::v1::Job> recordJobsSeen;
    // The jobs list as the record jobs were last followed from.
    SharedList<corvane::v1::Job> jobsFollowed;
    std::optional<std::string> recordSwitchLogged;
    std::set<std::string> switchStartedJobs;
    std::optional<RecordSwitchClick> recordSwitchPending;
    std::optional<Task<>> recordSwitchExpiry;
    // The tuned log's key and the record job running on it at the last mirror change.
    std::optional<std::pair<TransmissionLogs::Key, std::optional<std::string>>> recordMarkSeen;

    // Band sweep and retune question.
    std::optional<SweepState> sweep;
    std::function<void()> afterSweep;
    std::optional<RetuneQuestion> retuneQuestion;

    // Radio choice: the device menu's pick, kept while that radio is there.
    std::optional<std::string> chosenDeviceID;
};

// The desktop app's one model object, on the GUI thread without locks. Every observed field is
// written through store(), which marks it; one queued flush per turn of the event loop emits
// changed() with the fields stored since, so no view redraws in the middle of a reconciliation.
class AppSession : public QObject, public ViewToolPerformer {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds heldDropAfter{3};

    // Reads the environment and four preferences; starts nothing and runs no reaction.
    explicit AppSession(Services services, QObject* parent = nullptr);
    ~AppSession() override;

    const SessionFields& fields() const { return f_; }
    const Services& services() const { return services_; }

    // The held channel and its capture: the mirror's copies, else the ones still pending.
    // Reads heldChannel, heldCapture, state.
    std::optional<corvane::v1::Channel> channel() const;
    std::optional<corvane::v1::Capture> capture() const;
    // The capture's centre plus the channel's offset; none without both or below 0 Hz.
    // Reads heldChannel, state.
    std::optional<uint64_t> tunedHz() const;

    // The readings and measures of the held channel, afresh on every read. Each reads state and
    // the held objects it names; the live measures also read the telemetry and spectrum feeds.
    // Reads heldCapture, state.
    std::optional<corvane::v1::DeviceDescriptor> device() const;
    // The window's own sink, only while it plays the held channel. Reads heldSink, heldChannel, state.
    std::optional<corvane::v1::Sink> sink() const;
    // "The audio plays through another …" when only other clients' sinks play it. Reads heldChannel,
    // heldSink, state, daemon.
    std::optional<std::string> audioElsewhere() const;
    bool isMuted() const;
    // requestedHz, else tunedHz, else a running sweep's paused frequency. Reads requestedHz,
    // heldChannel, state, sweep.
    std::optional<uint64_t> displayHz() const;
    // A sweep is running until the radio is given back. Reads sweep.
    bool sweeping() const;
    // The reading, only when it is the held channel's. Reads reading, heldChannel, state.
    std::optional<ChannelReading> channelReading() const;
    std::optional<SubAudibleTone> heardTone() const;
    std::optional<double> timeOnAirSeconds() const;
    // The bookmark at the tuned frequency whose tone is on air. Reads bookmarks, heldChannel, state.
    std::optional<Bookmark> onAirEntry() const;
    std::optional<double> channelFloorDB() const;
    double squelchOverNoiseDB() const;
    std::optional<float> squelchPerBinDB() const;
    std::optional<SampleClock::WallTime> wallTime(const corvane::v1::SampleTime& time) const;
    std::optional<double> secondsAgo(const corvane::v1::SampleTime& time) const;
    std::vector<corvane::v1::GainWrite> preferredGains(const corvane::v1::DeviceDescriptor& device) const;
    uint64_t preferredSampleRate(const corvane::v1::DeviceDescriptor& device) const;

    // Where the tuned frequency sits in the band plan and in the window, afresh on every read.
    // The ranges the radio can tune: the held capture's device, else the first one connected; its
    // captures' spans follow its own ranges. Reads state, heldCapture.
    google::protobuf::RepeatedPtrField<corvane::v1::FrequencyRange> radioRanges() const;
    // Places in fields().bands, which is set once when the session is made. Reads bands, state,
    // heldCapture.
    std::vector<const Band*> tunableBands() const;
    // The selected band while it holds the tuned frequency, else the plan's band holding it.
    // Reads selectedBandID, bands, heldChannel, state.
    std::optional<Band> band() const;
    // The sidebar row holding band(). Reads what band() reads.
    std::optional<Band> tunedRow() const;
    // Reads expandedBandID, sweep and what band() reads.
    bool isExpanded(const Band& row) const;
    // Reads pickerBand, pickerQuery.
    std::vector<PlanChannel> pickerRows() const;
    // The tuned channel's mode or width differ from the bookmark at its frequency.
    // Reads bookmarks, heldChannel, state.
    bool bookmarkModified() const;
    // The spectrum's window. Reads heldCapture, heldChannel, state, selectedBandID, bands,
    // viewSpanHz, viewCentreHz.
    std::optional<HzRange> visibleRange() const;
    // The band rail: the band, else the capture's span. Reads what visibleRange() reads.
    std::optional<HzRange> railRange() const;
    std::optional<HzRange> railThumb() const;
    std::optional<std::string> edgeMarkerWords() const;
    bool canZoomIn() const;
    bool canZoomOut() const;
    // Why the daemon cannot be reached, when that empties the window. Reads startupError,
    // connection, agentStatus.
    std::optional<DaemonAgent::Unreachable> emptyUnreachable() const;
    // Headline and detail of the empty radio window; none when it shows the radio. Reads
    // startupError, connection, socketPath, agentStatus, state, heldCapture.
    std::optional<std::pair<std::string, std::string>> emptyWords() const;

    // Opens or closes a sidebar row; the tuned row stays open.
    void toggleExpanded(const Band& row);
    // Closes the rows the user opened and drops a finished sweep of another band than the one tuned.
    void closeOpenedRows(const std::optional<Band>& tuning);
    void setExpandedBandID(std::optional<std::string> id);

    // At quit: cancels the tasks and the mirror, ends the open calls, joins the call threads within
    // a second and flushes the log, so nothing posts into a session being destroyed.
    void stop();

    // Restarts the unit's daemon onto this build, once automatically per run; a failure is shown
    // as RESTART_FAILED.
    Task<> restartEngine();

    // One meter of the tuned channel into the stored reading.
    void foldReading(const corvane::v1::Meter& meter, double atSeconds);

    // The stores views and menus make.
    void setPlace(WindowPlace place);
    void setInspectorShown(bool shown);
    void setAssistantShown(bool shown);
    void setBookmarkSort(BookmarkSort sort);
    void toggleBookmarkSort();
    void setMaxHold(bool on);
    void setPointerHz(std::optional<uint64_t> hz);

    // The spectrum and waterfall's own operations (AppSessionDisplay.cpp).
    // Empties the spectrum's max hold and says so.
    void clearMaxHold();
    // Tunes to the loudest bin of the newest row 15 dB above its median, else says there is none.
    void centreOnStrongest();
    // The view's centre; below 0 Hz is 0.
    void moveView(int64_t centreHz);
    // Centres the view on the tuned frequency; nothing without one.
    void showTuned();
    // The loaded manifests of the tuned channel's recordings, in their order. Reads manifests and
    // what tunedRecordingIDs() reads.
    std::vector<RecordingManifest> tunedManifests() const;
    // Their parts, one after another.
    std::vector<RecordingPart> keptParts() const;
    void setFrequencyEntryShown(bool shown);
    void setDeviceMenuShown(bool shown);
    // When the chip was clicked to open the menu; unobserved, so stamping it redraws nothing.
    void setDeviceMenuAskedAt(std::optional<SessionFields::Clock::time_point> at);
    void setFilterQuery(std::string query);
    void setFilterFocused(bool focused);
    void setOutOfRangeExpanded(bool expanded);
    void setPickerBand(std::optional<Band> band);
    void setPickerQuery(std::string query);
    void setPickerHighlight(int row);
    void setNotice(std::optional<std::string> notice);
    void setLastError(std::optional<CorvaneError> error);
    void setSettingsNotice(std::optional<std::string> notice);
    void setAssistantNotice(std::optional<AssistantNotice> notice);
    void setAssistantDraft(std::string draft);
    void setEditingBookmarkID(std::optional<std::string> id);
    void setRecordingsQuery(std::string query);
    void setTranscribeAgainFor(std::optional<std::string> id);

    // Points the audio-levels feed at the window's channel while the inspector shows on the radio.
    void followAudioLevels();

    // The library's channels: running ones first, then by latest activity, named by bookmarks. Reads
    // recordings, bookmarks, state.
    std::vector<RecordingChannel> recordingChannels() const;
    // Reads recordings, selectedRecordingChannel.
    std::optional<RecordingChannel> selectedChannel() const;
    // The library shows a channel's page. Reads place, selectedRecordingChannel.
    bool recordingsPageShown() const;

    // The library's selections, each clearing the ones below it when it moves, and what the reads
    // from disk bring back; a changed manifest or speech list drops its recording's prepared speech.
    void setSelectedRecordingChannel(std::optional<std::string> id);
    void setSelectedPartURI(std::optional<std::string> uri);
    void setSelectedOver(std::optional<int> over);
    void setRecordings(std::vector<RecordingSummary> recordings);
    void setManifests(std::map<std::string, RecordingManifest> manifests);
    void setSpeechLines(std::map<std::string, std::vector<SpeechLine>> lines);

    // A valid channel selection stays; otherwise the first channel, or none, is selected.
    void selectFirstChannel();
    // Asks for the manifests and speech the shown channel page needs.
    void followPage();

    // The library's reads (AppSessionManifests.cpp): a manifest is read again when stale, else once
    // unless cached, failed or in flight; a read resolves the recording's folder through the daemon
    // and parses it on the files pool.
    void readManifestIfNeeded(const std::string& recordingID);
    void loadManifest(const std::string& recordingID);
    // Forgets what belongs to recordings no longer listed (the tuned channel's running one stays).
    void prunePage();
    // A part row's level graph, read once; an empty graph marks one that failed.
    void loadLevelGraph(const PartRow& row);
    void toggleOpened(const std::string& day);
    // The part the part inspector shows: the selected part, else the playing one, in the library.
    struct InspectedPart {
        RecordingManifest manifest;
        RecordingPart part;
        RecordingGroup group;
    };
    std::optional<InspectedPart> inspectedPart() const;
    std::vector<DayRows> pageDays(const RecordingChannel& channel) const;
    // The tuned frequency's name: its bookmarks, else the plan's channel, else the frequency in words.
    std::optional<std::string> listeningName() const;
    // The wall clock and the user's calendar ($TZ, else the system's zone).
    RecordingTime wallNow() const;
    Calendar calendar() const;

    // Adoption and channel following, run by the mirror reconciliation: after a (re)connection the
    // window takes over a capture and channel or opens its last band; it takes back or detaches its
    // own sinks, follows what other clients do to its channel and replaces a lost channel with one
    // of its own like it.
    void adopt();
    // Adopts when the link is live and nothing has been adopted yet; an adoption put off while a
    // channel was being made runs once that ends, not only at the next mirror change.
    void adoptIfDue();
    void followOwnSinks();
    void followOtherClients();
    Task<> listenOnOwn(corvane::v1::Channel like);
    // Forgets a pending tuning request.
    void clearRequested();
    // Logs and carries out a follow step.
    void perform(const ChannelFollow::Step& step, std::shared_ptr<DaemonConnection> daemon, const std::string& why);
    // The window's client id on the daemon link; empty without one.
    std::string selfClientID() const;

    // The plain session operations the followers call. Their calls to the daemon run off the GUI
    // thread and wait for its answer however long it takes.
    // Some device is connected. Reads state.
    bool hasRadio() const;
    Task<> detachSink(std::string sinkID);
    Task<> destroyChannel(std::string channelID);
    void setView(std::optional<uint64_t> spanHz, std::optional<uint64_t> centreHz);

    // Job, playback and version following: what the mirror reconciliation runs once the held
    // objects are settled, and what the live feeds' hooks run. Each does the least work that keeps
    // the window right and logs only when what it logs changes.
    void followRecordJobs();
    // Reloads the recordings when a record job came, went or changed; marks its manifest stale.
    void followRecordJobList();
    // Lists the recordings anew: one listing in flight, and one more after it when asked meanwhile.
    void reloadRecordings();
    void applyListing(const corvane::v1::ListResourcesResponse& listed);
    void followScanJob();
    void followPlayback();
    // After each connection: restarts or flags a daemon of another build than the app's.
    void followUpdate();
    void markClippedRows();
    void nameFailure();
    void logOnAirEntry();
    void logShownWords();

    // The record switch and record jobs (AppSessionRecord.cpp). A click shows as the switch's
    // position for up to 3 s on the steady clock, until the mirror's jobs agree or a failure lets go.
    // The tuned channel's switch; on asks the daemon for a squelch-gated record job of it.
    Task<> setRecording(bool on);
    // A library channel page's switch.
    Task<> setRecording(bool on, RecordingChannel channel);
    Task<> startRecording();
    Task<> stopRecording(std::optional<std::string> jobID, uint64_t frequencyHz, corvane::v1::DemodMode mode);
    // The held click on that channel, else whether a job was given.
    bool switchOn(std::optional<uint64_t> frequencyHz, corvane::v1::DemodMode mode,
                  const std::optional<corvane::v1::Job>& job) const;
    void holdRecordSwitch(bool on, uint64_t frequencyHz, corvane::v1::DemodMode mode);
    // StartJob off the GUI thread for the switch: the job, kept as one the switch started; none
    // when the session went or the daemon refused, which lets go of the switch, is logged as
    // "refused at <where>" and shown.
    Task<std::optional<corvane::v1::Job>> startSwitchJob(corvane::v1::StartJobRequest request, std::string where);
    // Lets go of the pending click when no frequency is given or the click names it.
    void letGoRecordSwitch(std::optional<uint64_t> frequencyHz, corvane::v1::DemodMode mode, const std::string& reason);
    void settleRecordSwitch();
    void noticeFailedRecordJobs();
    void markRecordToggles();
    void markRecordToggle(Transmission::Marker marker, const std::optional<std::string>& job);
    void logRecordSwitch();
    // The running record job of the tuned frequency and held channel's mode.
    std::optional<corvane::v1::Job> recordingJob() const;
    // The tuned channel's recordings, the running one first. Reads recordings, heldChannel, state.
    std::vector<std::string> tunedRecordingIDs() const;
    // The loaded manifest of recordingJob.
    std::optional<RecordingManifest> recording() const;
    // The window's part playback as the mirror lists it.
    std::optional<corvane::v1::Playback> playback() const;
    // How far the playing part has played, 0 to 1.
    std::optional<double> playbackProgress() const;
    std::string activeRecordJobsWords() const;

    // Playback of recorded parts through the daemon (AppSessionPlayback.cpp). The window's live sink
    // is detached for the clips and attached again when the last queued part ends or a start fails.
    // A range is capture samples within the part; none plays it whole.
    Task<> startPlayback(std::string uri, std::optional<corvane::v1::SampleTime> row, std::optional<int> over,
                         std::optional<std::pair<uint64_t, uint64_t>> range);
    Task<> play(std::string partURI, std::optional<corvane::v1::SampleTime> row);
    Task<> playAll(RecordingGroup group);
    Task<> playDay(DayRows day);
    Task<> pausePlayback(bool paused);
    // Empties the queue and stops the window's playback; a start in flight is stopped when answered.
    Task<> stopPlayback();
    // The daemon's playback is gone: the next queued part plays, or the live sink comes back.
    void endPlayback(const std::string& playbackID);
    Task<> attachAfterPlayback();
    // The part the player bar shows: the playing one, else the selected one, else the page's first.
    struct PlayerPart {
        std::string uri;
        // The session's own, not a copy (a position tick asks for it): holds until the manifests
        // next change.
        const RecordingManifest& manifest;
        RecordingPart part;
    };
    std::optional<PlayerPart> player() const;
    std::optional<RecordingManifest> manifestOfJob(const std::string& recordingID) const;
    std::string channelTitle(const RecordingManifest& manifest) const;
    Task<> stepPart(int direction);
    Task<> togglePlayer();
    // A part row's click: selects it, then plays, pauses or resumes it.
    Task<> clickRow(std::string partURI);
    // The page header's Tune: back to the radio on the channel's frequency, mode and width.
    void tune(const RecordingChannel& channel);
    // The recording files (AppSessionFiles.cpp), named by URI and resolved by the daemon. The file
    // manager is handed a file only to select it and xdg-open only a directory.
    // Deletes it through the daemon; its queued parts and its selection go, and the library lists again.
    // True once the daemon has deleted it; a failure is the notice's.
    Task<bool> deleteRecording(std::string uri);
    // Selects the part's file, or the recording's folder, in the file manager; its folder when that fails.
    Task<> revealInFinder(std::string uri);
    // Opens the recordings folder: the daemon's, else the data folder, or says nothing was recorded.
    Task<> showRecordingsInFinder();
    Task<std::optional<std::string>> localPath(std::string uri);
    Task<std::optional<std::string>> anyRecordingURI();
    // Speech records and transcription (AppSessionSpeech.cpp). Each recording has at most one load
    // in flight, named by a token; an answer lands only where its token still stands.
    // The recording's lines placed on its parts, built once per change; none until loaded.
    const RecordingSpeech* speech(const std::string& recordingID);
    // Loads one recording again, or once more after the load in flight.
    void loadSpeech(const std::string& recordingID);
    // One query for those listed recordings that are neither loading nor failed.
    void loadSpeech(std::vector<std::string> recordingIDs);
    void landSpeech(std::variant<corvane::v1::RecordPage, CorvaneError> outcome, const std::vector<std::string>& ids,
                    uint64_t token);
    void readSpeechDecoderIfNeeded();
    std::optional<std::pair<corvane::v1::Job, std::string>> transcriptionStatus(const std::string& recordingID);
    // The recording has an over to transcribe.
    bool isGated(const std::string& recordingID) const;
    // Asks the user first; only the confirmation's Transcribe calls transcribe(), so nothing leaves
    // the computer before that.
    void askTranscribe(const std::string& recordingID, const std::string& model);
    void cancelTranscribe();
    // An empty model keeps the current choice. True once the daemon has started the job.
    Task<bool> transcribe(std::string recordingID, std::string model);
    void followTranscriptions();

    // Transcript exports, overs and the library's search (AppSessionTranscripts.cpp).
    // Writes the transcript whole to path in the ordered file queue; a failed write keeps the old file.
    // True once the file is written; a failure is the notice's.
    Task<bool> exportSpeech(std::string recordingID, SpeechExportFormat format, std::string path);
    // Plays one over from its pre-roll to its hang, or pauses or resumes it when it is the one playing.
    Task<> play(std::string partURI, int over);
    // Loads the missing speech of every channel, one query a channel, when the search is not blank.
    void searchSpeech();
    std::optional<SpeechHit> speechHit(const RecordingChannel& channel);
    void select(const SpeechHit& hit, const RecordingChannel& channel);
    // Opens the earlier day of the selected channel that holds the part.
    void openDay(const std::string& partURI);

    // Bookmark edits (AppSessionBookmarks.cpp). Each changes the store in memory at once, then writes
    // the file in the ordered file queue; a file another program wrote since it was read is read first
    // and the edit made again on it. Failures go to lastError, an invalid tone beside its field.
    using BookmarkChange = std::function<void(BookmarkStore&)>;
    struct BookmarkTone {
        std::string text;
    };
    struct BookmarkNote {
        std::string text;
    };
    void bookmarkCurrent();
    void rename(const Bookmark& bookmark, const std::string& to);
    void saveTunedBookmark();
    void replace(const Bookmark& bookmark);
    void revertToTunedBookmark();
    void renameTuned(const std::string& to);
    void editBookmark(const std::string& id, BookmarkTone tone);
    void editBookmark(const std::string& id, BookmarkNote note);
    // The inspector's tone field threw its draft away: no refused tone is shown any more.
    void clearToneError();
    void remove(const Bookmark& bookmark);
    // The first read at start and the watch's reload, on the ordered file queue: the file only when
    // it is not the one last loaded or saved. A failure is shown as BOOKMARKS_UNREADABLE.
    Task<> reloadBookmarks();
    std::string defaultBookmarkName(uint64_t hz) const;

    // The recorded mode, else the band's (its sideband when the band names none), else NFM.
    static corvane::v1::DemodMode tuneMode(uint64_t hz, corvane::v1::DemodMode recorded, const std::vector<Band>& bands);

    // Mirror reconciliation: the one place the daemon's state is copied into the session, on every
    // snapshot, event and change of the link, running the followers in their fixed order.
    void mirrorChanged(const DaemonMirror& mirror);
    void reconcile(const MirrorState& state, const MirrorConnection& connection, int64_t snapshots);
    // Keeps the view on the tuned frequency.
    void keepView();
    // Forgets the held capture, the adoption and the held channel.
    void dropCapture();
    void dropChannel();
    // Shows a channel out of its capture only once it has stayed out for a second.
    void holdOutOfCapture();
    static constexpr std::chrono::seconds outOfCaptureAfter{1};

    // Start-up and the daemon link: the unit decision, the feed hooks, the bookmark file and its
    // watch, the last band, then one dial whose mirror runs until the app ends. A second call while
    // it runs returns at once; after a failed dial a later call dials again, without registering or
    // watching a second time.
    Task<> start();
    Task<> prepareAgent();
    // Watches the bookmark file's directory (made when missing); every batch of events reloads.
    void watchBookmarks();
    // The mirror's back-off between attempts, and the assistant controller's.
    static std::vector<std::chrono::steady_clock::duration> mirrorBackoff();
    static std::vector<std::chrono::steady_clock::duration> assistantBackoff();
    // Copies the controller's conversation, notice, sending and lost flags, each when it differs;
    // lists the recordings again once a step of it that deletes one is done.
    void assistantChanged(const AssistantController& controller);
    // A delete_recording call done in `after` that was not done in `before` (AppSessionAI.cpp).
    static bool deletesRecording(const std::optional<corvane::v1::Conversation>& before,
                                 const std::optional<corvane::v1::Conversation>& after);
    static constexpr std::chrono::milliseconds writeTick{16};

    // The operations the menus and the plain keys call (AppSessionOperations.cpp).
    // One band step up (direction > 0) or down from displayHz, never below 0 Hz: coarse snaps down to
    // the band's step first (12.5 kHz without one), fine is a tenth of it (1 kHz without a band).
    void step(int direction, bool fine);
    // The plain arrow and space keys: the radio tunes and mutes; the library steps through parts
    // and plays, unless a library text field being edited takes the key.
    void pressArrow(int direction);
    void pressSpace();
    // Detaches the window's own sink, or attaches one again; failures become lastError.
    Task<> toggleMute();
    void toggleInspector();
    void toggleAssistant();
    // A zoom step: the current span, the capture's sample rate and the bin count give the new span.
    using ZoomStep = std::function<uint64_t(uint64_t spanHz, uint64_t sampleRate, int64_t bins)>;
    void stepZoom(const ZoomStep& zoom);
    static uint64_t zoomIn(uint64_t spanHz, uint64_t sampleRate, int64_t bins);
    static uint64_t zoomOut(uint64_t spanHz, uint64_t sampleRate, int64_t bins);
    // Clears the pending retune question and runs its proceed (true) or cancel action.
    void answerRetune(bool moveAnyway);
    // The strips' and the empty card's actions: the engine-update strip goes (announced only when it
    // showed); the card's button restarts the engine, or does nothing for a unit only the user can start.
    void dismissEngineUpdate();
    void runEmptyAction(DaemonAgent::Unreachable why);
    // Operations of later work: each logs that it is not built yet.
    // Given by the shell: a library text field being edited takes the key (true) or leaves it.
    enum class TextKey { left, right, space };
    std::function<bool(TextKey key)> textFieldKeys;
    // CHIRP import. Reads the chosen CSV export off the GUI thread (a regular file of at most
    // chirpFileLimit bytes, UTF-8 text, else CHIRP_UNREADABLE), adds or refreshes its memories as
    // bookmarks tagged with the file's name, saves the store, logs each skipped line and warning
    // and shows the summary as the notice. A file with no Frequency column is CHIRP_NO_FREQUENCY.
    static constexpr uint64_t chirpFileLimit = uint64_t{4} << 20;
    Task<> importCHIRP(std::string path);

    // AI keys and feature choices, kept by the daemon: one call each, its outcome in settingsNotice
    // and one "ai" log line; without a daemon link nothing is sent. addKey is true when the daemon
    // stored the key, which goes into the request, built on the call's thread, and is wiped there
    // after the call. The daemon checks a new key with the provider for up to 30 s, so adding and
    // checking wait keyCallDeadline, on a thread of their own.
    static constexpr std::chrono::seconds keyCallDeadline{45};
    Task<bool> addKey(std::string provider, SecretText&& secret, std::string label, std::string endpoint);
    Task<> checkKey(std::string provider);
    // keyWords names the key in the outcome as its row does ("OpenAI-compatible key …9xyz"); empty,
    // the provider's name and "key".
    // True once the daemon has removed it; a failure is the notice's.
    Task<bool> removeKey(std::string provider, std::string keyWords = {});
    Task<> setFeatureModel(std::string feature, std::string provider, std::string model);

    // The assistant's view tools, performed on the window: a range on the waterfall (the radio is
    // never retuned), a recording in the Library, or a place. A refusal is an answer, never a throw.
    static constexpr int64_t viewToolBins = 2048;
    Task<ViewToolAnswer> perform(AppViewTools::Request request);
    // The assistant controller's way in: the same, its answer handed on when it is ready.
    void perform(AppViewTools::Request request, std::function<void(ViewToolAnswer)> answered) override;
    // Shows the library channel holding the recording, and the part when given; false when no
    // channel holds it.
    bool selectRecording(const std::string& id, std::optional<int64_t> part);
    // The holding channel's bookmark name, else its frequency in MHz to four decimals. Reads
    // recordings, bookmarks.
    std::optional<std::string> recordingTitle(const std::string& id) const;
    // A provider is chosen for the assistant feature; its model is not looked at.
    bool hasAssistantModel() const;
    // The running recording that keeps the tuned channel, with the words the radio shows for it.
    std::optional<ChannelFollow::KeptRecording> keptRecording() const;
    // The newest change another client made to the held channel or its capture.
    std::optional<ChangeNote> changeNote() const;

    // co_await in the session's tasks.
    SleepFor sleepFor(MainQueue::Duration delay) { return SleepFor(*services_.queue, delay); }
    template <class Fn> OffThread<Fn> offThread(Fn fn) {
        return OffThread<Fn>(*services_.queue, *services_.calls, std::move(fn));
    }
    // A call that waits for the daemon without a deadline, on a thread of its own: however many a
    // stalled daemon holds, the bounded calls and the feeds keep the call pool. A thread that cannot
    // start fails the call (CallUnstarted).
    template <class Fn> OffThread<Fn> offWaiting(Fn fn) {
        return OffThread<Fn>(*services_.queue, *waits_, std::move(fn));
    }
    // File work on the files pool.
    template <class Fn> OffThread<Fn> offFiles(Fn fn) {
        return OffThread<Fn>(*services_.queue, services_.files ? *services_.files : *services_.calls, std::move(fn));
    }
    // File writes one after another, in the order they were asked for.
    template <class Fn> OffThread<Fn> offFileWrites(Fn fn) {
        return OffThread<Fn>(*services_.queue, services_.fileWrites ? *services_.fileWrites
                                               : services_.files    ? *services_.files
                                                                    : *services_.calls,
                             std::move(fn));
    }

    // ---- Tuning, bands and radio. Every daemon call here runs off the GUI thread, with the link's
    // 10 s deadline unless it makes, starts or ends something (objectCall); every task ends, with no
    // write and no line, once stop() has run. ----

    // Tuning (AppSessionTuning.cpp). The one road to a frequency: an offset write inside the usable
    // part of the capture, else a centre move through the retune queue; a drag pans at most every
    // 0.3 s. A target above the radio's reach is refused with a notice. During a sweep it waits.
    void tune(uint64_t hz, bool dragging);
    // Shows hz as asked for until the daemon confirms it, or for 2 s.
    void request(uint64_t hz);
    // The first channel on the held capture, in the band's mode and width, the centre moved first
    // when hz does not fit; then the sink and the squelch. A failure is shown in lastError.
    Task<> tuneCreating(uint64_t hz);
    // A drag over a chart reached hz: the channel follows quietly, the capture pans at the edges.
    void chartDrag(uint64_t hz, bool ended);
    // The badge over the charts: the frequency and the level, or how far the drag has swept.
    std::string pointerWords(uint64_t hz, float levelDB) const;
    // The band rail moves the capture's centre; the station keeps its frequency where it can.
    void pan(int64_t centreTo, bool ended, bool askedFirst);
    // "Outside the radio's <span> around <centre>" once the channel has stayed out for a second.
    std::optional<std::string> outOfCaptureWords() const;
    // Re-centres the capture around the tuned channel.
    void tuneInside();

    // Capture, channel, sink and radio (AppSessionRadio.cpp). Without a daemon or writer the
    // ensure operations throw UNAVAILABLE "The daemon is not dialled".
    Task<corvane::v1::Capture> ensureCapture(corvane::v1::DeviceDescriptor on, uint64_t centerHz, uint64_t sampleRate);
    // The window's channel in that capture with those settings: the held one moved, else a new one.
    Task<corvane::v1::Channel> ensureChannel(corvane::v1::Capture in, int64_t offsetHz, corvane::v1::DemodMode mode,
                                             uint32_t bandwidthHz);
    // A system-audio sink on the channel unless one plays it already or an attach is in flight.
    Task<> ensureSink(corvane::v1::Channel on);
    // Sets the channel's automatic squelch 10 dB over the spectrum's floor once two fresh rows came.
    Task<> measureSquelch(corvane::v1::Channel channel, uint64_t sampleRate, uint32_t bandwidthHz);
    // Ends the window's channel and, when nobody else needs it, its capture.
    Task<> stopListening();
    // The held capture's radio, else the one chosen in the device menu while free, else the first
    // free one, else the first in use. Throws DEVICE_NOT_FOUND "No radio is plugged in".
    corvane::v1::DeviceDescriptor pickDevice() const;
    std::optional<corvane::v1::Capture> movableCapture(const corvane::v1::DeviceDescriptor& on) const;
    uint64_t captureCentre(const Band& band, uint64_t at, uint64_t rate) const;
    int64_t clampCentre(int64_t centre, int64_t span) const;
    int64_t placedCentre(const corvane::v1::Channel& channel, uint64_t at, uint64_t rate) const;
    // Which running recordings a capture move to that span would cut; none when none.
    std::optional<std::string> leftOutWords(int64_t centre, uint64_t rate) const;
    // Switches the window to another radio from the device menu: once the radio's range is known it
    // takes the band shown when it reaches it (else the band at its range), the views see the
    // switch as one change, and the capture left is closed when the window made it.
    Task<> choose(corvane::v1::DeviceDescriptor device);
    // The same as a task the session keeps: the menu that asked may close before it ends.
    void startChoose(corvane::v1::DeviceDescriptor device);
    void setMode(corvane::v1::DemodMode mode);
    void setBandwidth(uint32_t hz);
    void setSquelch(double db);
    // The volume the next sink of the window's own is attached with; no view watches it.
    void setVolume(double volume);
    // Changes mode and width in a safe order, widening the capture first, confirmed step by step.
    Task<> apply(corvane::v1::DemodMode mode, uint32_t bandwidthHz, corvane::v1::Channel to);
    // The held channel has that mode and width.
    bool confirms(corvane::v1::DemodMode mode, uint32_t bandwidthHz) const;
    // Remembered per radio and element, then written to the capture.
    void setGain(std::string element, double db);
    void setGainAuto(std::string element);
    void setSampleRate(uint64_t rate, bool askedFirst);

    // Bands, plan channels, bookmarks and the picker (AppSessionBands.cpp).
    // Parks one action until the running sweep ends (and asks it to end); false when none runs.
    bool waitForSweep(const std::string& words, std::function<void()> action);
    // Moves the window to the band, at the frequency or the band's centre, asking first when a
    // recording would be cut.
    Task<> select(Band band, std::optional<uint64_t> at);
    // The same as a task the session keeps, for a view's button.
    void startSelect(Band band, std::optional<uint64_t> at);
    Task<> moveToBand(Band band, std::optional<uint64_t> at);
    std::optional<std::string> bandMoveWords(const Band& band, std::optional<uint64_t> at) const;
    // A sidebar row: its part near the tuned frequency.
    void tune(const Band& row);
    Band part(const Band& of, std::optional<uint64_t> near) const;
    // Logs and shows the retune question.
    void ask(const std::string& words, const std::string& before, const std::string& proceedLabel,
             std::function<void()> proceed, std::function<void()> cancel = {});
    void pick(PlanChannel channel, Band in);
    void movePickerHighlight(int step);
    void pickHighlighted();
    void tune(const Bookmark& bookmark);
    void tuneFirstMatch();
    Task<> open(Bookmark bookmark, Band in);

    // Band sweeps (AppSessionSweep.cpp).
    void scanBand(Band row);
    void cancelSweep();
    Task<> endSweep(std::optional<corvane::v1::Job> job);
    void tune(const SweepHit& hit);
    // Adds the hit to the bookmarks file off the GUI thread, reloading first what another client
    // wrote since.
    Task<> bookmark(SweepHit hit);
    // A bookmark store failure in the app's words: BOOKMARKS_UNREADABLE or BOOKMARKS_UNWRITABLE.
    CorvaneError bookmarkWriteError(std::exception_ptr error) const;

Q_SIGNALS:
    void changed(corvane::app::FieldSet fields);

protected:
    // Compares old and new (protobuf field by field, the mirror by its content, tasks by identity),
    // marks the field when it changed or always notifies, then runs the reaction with the old value.
    template <class T, class Reaction> void store(Field field, T& slot, T value, Reaction&& reaction) {
        const bool same = !notifiesAlways(field) && sameValue(slot, value);
        T old = std::exchange(slot, std::move(value));
        if (!same) {
            mark(field);
        }
        reaction(old);
    }
    template <class T> void store(Field field, T& slot, T value) {
        store(field, slot, std::move(value), [](const T&) {});
    }

    // The assistant controller on these calls (the daemon link's in the app), its hooks on this
    // session (held weakly).
    void makeAssistant(std::shared_ptr<AssistantCalls> calls);

    // The words after "<job> ended: " in the log line of a sweep's end.
    static std::string words(const SweepOutcome& outcome);

    SessionFields f_;

private:
    // channel() and capture() read in place, for the paths every drag step runs: valid until the
    // mirror or the held objects next change.
    const corvane::v1::Channel* heldChannel() const;
    const corvane::v1::Capture* heldCapture() const;

    template <class T> static bool sameValue(const T& a, const T& b) {
        if constexpr (std::equality_comparable<T>) {
            return a == b;
        } else {
            return false;
        }
    }
    static bool sameValue(const MirrorState& a, const MirrorState& b);
    // A new copy of the conversation is told apart by its seq, before any field-by-field compare
    // (AppSessionAI.cpp).
    static bool sameValue(const std::optional<corvane::v1::Conversation>& a,
                          const std::optional<corvane::v1::Conversation>& b);
    template <class M>
    requires std::derived_from<M, google::protobuf::Message>
    static bool sameValue(const std::optional<M>& a, const std::optional<M>& b) {
        return a.has_value() == b.has_value() && (!a || messagesEqual(*a, *b));
    }
    template <class M> static bool sameValue(const HeldObject<M>& a, const HeldObject<M>& b) {
        return a.id == b.id && a.seen == b.seen && a.takenAt == b.takenAt && sameValue(a.pending, b.pending);
    }

    void mark(Field field);
    void flush();
    template <class V>
    void forgetSpeech(const std::map<std::string, V>& old, const std::map<std::string, V>& now);
    using SpeechAnswer = std::function<void(std::variant<corvane::v1::RecordPage, CorvaneError>)>;
    void askSpeech(corvane::v1::RecordQuery query, SpeechAnswer answer);
    void pumpSpeechQueries();
    void log(std::string_view category, std::string_view message) const;
    // band() and tunedRow() as places in the plan, for the reads that need no copy of a band.
    const Band* bandInPlan() const;
    // The same with the tuned frequency already at hand.
    const Band* bandInPlan(std::optional<uint64_t> tuned) const;
    // And with the plan's band at that frequency (Bands::band) already found.
    const Band* bandInPlan(std::optional<uint64_t> tuned, const Band* atTuned) const;
    const Band* tunedRowInPlan() const;
    // co_await: the task's failure as a CorvaneError, none when it ended well.
    template <class T> static Task<std::optional<CorvaneError>> failureOf(Task<T> task) {
        std::optional<CorvaneError> failed;
        try {
            co_await task;
        } catch (...) {
            failed = CorvaneError::fromCurrentException();
        }
        co_return failed;
    }
    // co_await: a call's reply, or its failure as a CorvaneError.
    template <class T> struct CallOutcome {
        std::optional<T> reply;
        std::optional<CorvaneError> failed;
    };
    template <class Fn> static Task<CallOutcome<typename OffThread<Fn>::Result>> outcomeOf(OffThread<Fn> call) {
        CallOutcome<typename OffThread<Fn>::Result> outcome;
        try {
            outcome.reply = co_await call;
        } catch (...) {
            outcome.failed = CorvaneError::fromCurrentException();
        }
        co_return outcome;
    }
    // The window's own sink attached off the GUI thread and held; attachingSink is set meanwhile.
    // Throws the call's failure.
    Task<corvane::v1::Sink> attachOwnSink(corvane::v1::AttachSinkRequest request);
    // One sink detached off the GUI thread; its failure, none when it went.
    Task<std::optional<CorvaneError>> detachCall(std::string sinkID);
    // The AI operations' one Credentials call off the GUI thread (AppSessionAI.cpp): without a
    // daemon link or when the call fails the settings notice says so; the reply otherwise, while
    // the session is still there.
    template <class Reply, class Call>
    Task<std::optional<Reply>> settingsCall(std::string action, Call call, CallPool* pool = nullptr);
    // Keeps a task started by a follower until it ends, so stop() can cancel it.
    void spawn(Task<> task);
    // One unary call on the link off the GUI thread (ControlCall.hpp).
    template <class Stub, class Request, class Response>
    Task<Response> daemonCall(Stub& (DaemonConnection::*stub)() const,
                              grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                              Request request);
    // The same for a call that makes or ends a capture, channel, sink, job or playback: without a
    // deadline, on a thread of its own (offWaiting), so the window never gives up on an object the
    // daemon goes on to make or end.
    template <class Stub, class Request, class Response>
    Task<Response> objectCall(Stub& (DaemonConnection::*stub)() const,
                              grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                              Request request);
    template <class Stub, class Request, class Response>
    Task<Response> unaryCall(Stub& (DaemonConnection::*stub)() const,
                             grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                             Request request, std::chrono::milliseconds deadline);
    // The tuning's private steps.
    void place(uint64_t hz, bool panning, bool quiet);
    void writeOffset(int64_t hz, int64_t centre, const corvane::v1::Channel& channel, bool quiet);
    Task<> retune(RetuneQueue::Move move);
    Task<> moveCentre(RetuneQueue::Move move, std::function<void()> done);
    // Once the capture reaches a directly held centre (and rate), the hold goes: only while it is
    // still that centre, only while no rail pan holds one, or a rail pan's own.
    enum class LetGo { ifCentre, unlessPanning, pan };
    Task<> letGo(int64_t centre, std::optional<uint64_t> rate, int sleeps, LetGo how);
    // Starts the move the queue was left holding when a directly held centre went.
    void startWaiting(std::optional<RetuneQueue::Move> move);
    void releaseCentreInFlight();
    void followBand(std::optional<uint64_t> from, uint64_t to, const corvane::v1::Channel& channel);
    Task<> widenCapture(uint32_t width);
    // Looks at once, then after each of up to `sleeps` sleeps of 50 ms; true when it held. False
    // also once stop() has run.
    template <class Holds> Task<bool> confirm(int sleeps, Holds holds);
    // Refuses a target past the radio's reach with the out-of-range notice; true when refused.
    bool refusedTarget(uint64_t hz);
    Task<bool> pauseForSweep(corvane::v1::Channel channel);
    Task<> startSweep(Band row);
    Task<> resumeAfterSweep(std::optional<SweepState::Paused> paused, Band row);
    void editSweep(const std::function<void(SweepState&)>& edit);
    void writeGain(const std::string& element, const std::string& words,
                   const std::function<void(corvane::v1::GainWrite&)>& fill);
    Task<> carryOut(ChannelFollow::Step step);
    ChannelFollow::Window followWindow() const;

    Services services_;
    std::vector<Task<>> background_;
    // At most one systemctl status query while the daemon is unreachable.
    bool agentQuery_ = false;
    void followAgentStatus();
    void showRejections(const MirrorState& state, bool newSnapshot);
    void installFeedHooks();
    bool starting_ = false;
    bool agentPrepared_ = false;
    bool watchStarted_ = false;
    // Reads of the bookmark file in flight; an edit before the first one lands has nothing to edit.
    int bookmarkReads_ = 0;
    // The file's list as the last save found it (and refused its change) or left it, with that save's
    // number: read and written by the saves on the file-writes queue alone. That queue runs them one
    // after another; the lock holds where it falls back on a pool of several threads.
    struct BookmarkFileList {
        std::mutex mu;
        uint64_t save = 0;
        std::optional<BookmarkStore> store;
    };
    std::shared_ptr<BookmarkFileList> bookmarkFile_ = std::make_shared<BookmarkFileList>();
    // The newest bookmark save whose outcome has come back to the GUI thread.
    uint64_t bookmarkLanded_ = 0;
    FieldSet pending_;
    bool flushPosted_ = false;
    // While held, changed fields gather and are told together once the last hold goes.
    int changeHolds_ = 0;
    void holdChanges();
    void releaseChanges();
    void postFlush();
    // The band a switch to this radio opens: the one chosen when the radio reaches it, else FM, else
    // the band at the radio's range.
    std::optional<Band> bandFor(const corvane::v1::DeviceDescriptor& radio) const;
    // Ends what the window held on a capture it moved away from, once nothing else needs it.
    Task<> closeLeft(corvane::v1::Capture left, std::optional<std::string> ownChannel);
    // A manifest read's path call, then its parse on the files pool.
    Task<> readManifest(std::string recordingID, std::shared_ptr<DaemonConnection> daemon);
    void dropGrownGraphs(const RecordingManifest& before, const RecordingManifest& after);
    // `saved`, when not empty, is logged once the file holds the change.
    bool changeBookmarks(const BookmarkChange& change, std::string saved = {});
    // `before` is the store as it was before the change: the base when the file must be read again.
    Task<> saveBookmarks(BookmarkStore before, BookmarkChange change, std::string savedLine);
    void editBookmarkText(const std::string& id, const std::string& text, bool note);
    Task<> playQueue(PlayQueue queue, std::string first);
    // StopPlayback of one playback, its outcome ignored.
    Task<> stopOnDaemon(std::string playbackID);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // When the requested frequency lapses; one expiry task follows the newest.
    std::chrono::steady_clock::time_point requestedUntil_;
    // Lent to the assistant controller as its weak performer; it expires with the session.
    std::shared_ptr<ViewToolPerformer> performerHandle_{this, [](ViewToolPerformer*) {}};
    // The key calls' own thread: a slow key check keeps no other call waiting.
    std::shared_ptr<CallPool> keyCalls_ = std::make_shared<CallPool>(1);
    // The calls without a deadline (offWaiting).
    std::shared_ptr<CallPool> waits_ =
        services_.waits ? services_.waits : std::make_shared<CallPool>(CallPool::ThreadEach{});
};

} // namespace corvane::app

Q_DECLARE_METATYPE(corvane::app::FieldSet)
