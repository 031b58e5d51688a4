// The speech decoder's records of recordings as transcript lines: reading, search, the transcription
// question and the text and subtitle exports.
#pragma once

#include "CorvaneClient/Recordings/Recordings.hpp"

#include <corvane/v1/ai.pb.h>
#include <corvane/v1/decode.pb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::app {

struct AIProvider;

// One transcribed over of a recorded part.
struct SpeechLine {
    std::string jobID;
    std::string recordID;
    std::string recordingID;
    int64_t part = 0;
    std::string partURI; // always rebuilt from recordingID and part
    int64_t over = 0;
    std::string text;
    std::string model;
    std::optional<double> confidence;
    std::vector<std::string> callsigns;
    corvane::v1::SampleTime time;
    std::optional<RecordingTime> wallTime;
    uint64_t seq = 0;

    // None unless the record is of protocol "speech" with a part URI as its clip.
    static std::optional<SpeechLine> from(const corvane::v1::DecodeRecord& record);
    const std::string& id() const { return recordID; }
    // The model and the confidence in percent.
    std::string sourceWords() const;
    // Field by field; a NaN confidence equals a NaN one.
    friend bool operator==(const SpeechLine& a, const SpeechLine& b);
};

// The speech lines of one recording, placed on the wall clock by its manifest.
struct RecordingSpeech {
    std::vector<SpeechLine> all;
    std::vector<std::string> jobs; // newest job first
    // One a part's over, by part, over and sample, as places in `all`: a page's lines are made once,
    // not copied again for the lines shown.
    std::vector<size_t> newest;

    RecordingSpeech() = default;
    RecordingSpeech(std::vector<SpeechLine> lines, const RecordingManifest* manifest);
    // Copies of the lines: `newest`'s without a job.
    std::vector<SpeechLine> shown(const std::optional<std::string>& job = std::nullopt) const;
    std::vector<SpeechLine> shown(int64_t part, const std::optional<std::string>& job) const;
    std::vector<SpeechLine> versions(int64_t part, int64_t over) const;
    friend bool operator==(const RecordingSpeech&, const RecordingSpeech&) = default;

private:
    std::vector<size_t> pick(const std::optional<std::string>& job) const;
    // Copies of the lines at those places in `all`, of one part or of all.
    std::vector<SpeechLine> linesAt(const std::vector<size_t>& places, std::optional<int64_t> part) const;
};

struct SpeechHit {
    SpeechLine line;
    const std::string& partURI() const { return line.partURI; }
    int64_t over() const { return line.over; }
    friend bool operator==(const SpeechHit&, const SpeechHit&) = default;
};

enum class SpeechExportFormat { text, srt };

struct SpeechRecords {
    static constexpr std::string_view protocolName = "speech";
    static constexpr std::string_view feature = "speech";
    static constexpr uint32_t queryLimit = 20000;
    static constexpr uint64_t defaultPreRollMs = 500;
    static constexpr uint64_t defaultHangMs = 500;

    static std::string text(const corvane::v1::FieldValue* value);
    static std::optional<double> number(const corvane::v1::FieldValue* value);
    // A text as the C locale reads a double: sign, decimal or "0x" hex digits, exponent, inf and nan;
    // nothing before or after.
    static std::optional<double> number(std::string_view text);
    static std::vector<std::string> callsigns(std::string_view text);
    static std::map<std::string, std::vector<SpeechLine>> byRecording(const std::vector<corvane::v1::DecodeRecord>& records);
    static std::optional<SpeechLine> search(std::string_view query, const std::vector<SpeechLine>& lines);
    static std::optional<SpeechHit> hit(std::string_view query, const RecordingChannel& channel,
                                        const std::map<std::string, RecordingSpeech>& speech);

    static corvane::v1::RecordQuery query(const std::vector<RecordingSummary>& recordings, RecordingTime now);
    static corvane::v1::DecodeConfig transcribeConfig(const std::string& recordingURI, const std::string& decoder);
    static bool canTranscribe(const corvane::v1::DecoderManifest* decoder, const corvane::v1::AIState& ai);
    struct Models {
        std::string current;
        std::vector<std::string> offered;
        friend bool operator==(const Models&, const Models&) = default;
    };
    // The chosen speech model first, then each speech provider's models not offered yet.
    static Models models(const corvane::v1::AIState& ai, const std::vector<AIProvider>& providers);
    static std::string frequencyWords(uint64_t hz);
    // Names where the audio goes: a stored endpoint of the decoder's provider before its listed hosts.
    static std::string question(const RecordingManifest& manifest, const corvane::v1::DecoderManifest& decoder,
                                const std::string& model, const corvane::v1::AIState& ai);
    static std::optional<corvane::v1::Job> transcription(const std::string& recordingURI,
                                                         const std::vector<corvane::v1::Job>& jobs);
    static std::optional<std::string> statusLine(const corvane::v1::Job& job, const RecordingSpeech* speech);

    struct Timings {
        uint64_t preRollMs = defaultPreRollMs;
        uint64_t hangMs = defaultHangMs;
    };
    static Timings timings(const corvane::v1::DecoderManifest* decoder);
    static double captureRate(const RecordingPart& part, const RecordingManifest& manifest);
    // The capture samples of over `over` (from 1) of the part: its openings widened and joined.
    static std::optional<std::pair<uint64_t, uint64_t>> range(int64_t over, const RecordingPart& part,
                                                              const RecordingManifest& manifest, uint64_t preRollMs,
                                                              uint64_t hangMs);
    static int64_t squelchOpenMs(const RecordingManifest& manifest);

    struct Export {
        std::string text;
        size_t skipped = 0;
    };
    // Line breaks inside a transcript become one blank, so a line stays one line and a cue one cue.
    static Export exportSpeech(const RecordingSpeech& speech, const RecordingManifest& manifest, SpeechExportFormat format,
                               const date::time_zone* zone, uint64_t preRollMs, uint64_t hangMs);
    static std::string srtTime(double seconds);
    static std::optional<SpeechExportFormat> exportFormat(std::string_view rawValue);
    static std::string rawValue(SpeechExportFormat format);
    static std::string fileExtension(SpeechExportFormat format);
    static constexpr SpeechExportFormat allFormats[] = {SpeechExportFormat::text, SpeechExportFormat::srt};
};

} // namespace corvane::app
