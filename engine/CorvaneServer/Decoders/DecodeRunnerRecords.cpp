// What the daemon adds to each record a plug-in writes, and the status detail that follows the
// record count.

#include <limits>

#include "CorvaneServer/AI/UsageRecorder.hpp"
#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Decoders/DecodeClips.hpp"
#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/Notifier.hpp"
#include "CorvaneServer/Decoders/RecordPredicate.hpp"
#include "CorvaneServer/Decoders/RecordSink.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"
#include "EngineCore/ChannelLease.hpp"
#include "EngineCore/ULID.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

void DecodeRunner::emit(v1::DecodeRecord record) {
    const v1::DecoderManifest& manifest = config_.installed.manifest;
    if (record.protocol().empty())
        record.set_protocol(manifest.name());
    const std::optional<DecodeSource::Location> location =
        config_.source ? placeSourceRecord(record) : std::nullopt;
    if (record.time().capture_id().empty())
        record.mutable_time()->set_capture_id(config_.lease ? config_.lease->captureID().string()
                                              : location    ? location->captureID
                                                            : "");
    if (record.has_usage()) {
        v1::UsageReport& usage = *record.mutable_usage();
        // Transcription is the one thing a decoder pays a provider for, so the ledger books every
        // decoder's usage under its speech feature, whatever the plug-in wrote.
        usage.set_feature("speech");
        usage.set_job_id(config_.jobID.string());
        usage.clear_conversation_id();
        if (usage.provider().empty())
            usage.set_provider(manifest.credential_provider());
        // Booked before the predicate: a dropped record's provider call was still made.
        if (config_.usage)
            config_.usage->record(usage, ClientContext::daemon());
    }
    // The predicate sees the record as the plug-in wrote it, before it has an identity of its own.
    if (!matches(record, config_.predicate))
        return;
    if (location && emittedBefore(*location, record))
        return;
    {
        std::lock_guard lock(mutex_);
        record.set_seq(++seq_);
    }
    record.set_record_id("rec_" + engine::ULID().string());
    record.set_job_id(config_.jobID.string());
    record.set_channel_id(config_.lease ? config_.lease->channelID().string() : "");
    record.set_over(0);
    record.clear_clip_uri();
    if (location) {
        record.set_clip_uri("corv://recordings/" + config_.source->recordingID() + "/" +
                            std::to_string(location->part));
        record.set_over(location->over);
    } else if (config_.clips) {
        // The clip part may not have taken in the segment yet: the lookup waits a little for it.
        if (const auto segment = segmentOf(record))
            if (const auto clip = config_.clips->locate(segment->first, segment->second)) {
                record.set_clip_uri(clip->uri);
                record.set_over(clip->over);
            }
    }
    // A recording carries no reading of the channel it was made on.
    record.set_rssi_dbfs(config_.source ? std::numeric_limits<double>::quiet_NaN()
                                        : rssiDBFS_.load(std::memory_order_relaxed));
    record.set_snr_db(config_.source ? std::numeric_limits<double>::quiet_NaN()
                                     : snrDB_.load(std::memory_order_relaxed));
    if (config_.sink)
        config_.sink->publish(record);
    if (config_.writer) {
        if (config_.lease && config_.anchorOf)
            config_.writer->settleAnchor(config_.lease->captureID(), config_.anchorOf);
        config_.writer->append(record);
    }

    std::optional<std::pair<v1::JobState, std::string>> first;
    {
        std::lock_guard lock(mutex_);
        const bool wasFirst = liveness_.records == 0;
        ++liveness_.records;
        liveness_.lastRecord = now();
        if (wasFirst && !awayDetail_) {
            liveness_.published = liveness_.records;
            if (config_.standingDegradation)
                first.emplace(v1::DEGRADED, *config_.standingDegradation);
            else
                first.emplace(v1::RUNNING, liveness_.detail(manifest.name(), now()));
        }
    }
    if (first)
        report(first->first, first->second);
    if (config_.notifier)
        config_.notifier->notify(record);
}

void DecodeRunner::followRecords() {
    v1::JobState state = v1::RUNNING;
    std::string detail;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || awayDetail_ || liveness_.records == liveness_.published)
            return;
        liveness_.published = liveness_.records;
        if (config_.standingDegradation) {
            state = v1::DEGRADED;
            detail = *config_.standingDegradation;
        } else {
            detail = liveness_.detail(config_.installed.manifest.name(), now());
        }
    }
    report(state, detail);
}

} // namespace corvane::server
