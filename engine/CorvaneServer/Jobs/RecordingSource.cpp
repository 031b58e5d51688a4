/*
 * Turns a finished audio recording into input for a decoder. open() checks the URI and builds two
 * lists from the manifest and the part sidecars: the parts, and the items to decode, which are
 * whole parts or, when segmented, padded squelch openings. Items hold spans in capture samples and
 * point to their part by index, so the two lists belong together. FrameReader plays one item as
 * frames, and locate() leads from a sample time back to an item. Both depend on each part's
 * capture rate, which frameAt() and sampleAt() use to convert between capture samples and audio
 * frames.
 */
#include "CorvaneServer/Jobs/RecordingSource.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CorvaneServer/Recording/PartSidecar.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/ResourceURI.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {

using engine::EngineError;

namespace {

// Negative values become 0 instead of wrapping round to a huge unsigned number. Halves round up,
// so 2.5 gives 3.
std::uint64_t rounded(double value) {
    return value <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(value));
}

// Prefers the newest anchor of the capture the sidecar names and otherwise takes the newest of
// all. The pointer leads into the manifest, so the manifest must not be moved or changed while it
// is in use.
const StoredAnchor* chooseAnchor(const RecordingManifest& manifest,
                                 const std::optional<PartSidecar>& sidecar) {
    if (manifest.anchors.empty())
        return nullptr;
    if (sidecar)
        for (auto anchor = manifest.anchors.rbegin(); anchor != manifest.anchors.rend(); ++anchor)
            if (anchor->captureID.value_or("") == sidecar->anchor.captureID)
                return &*anchor;
    return &manifest.anchors.back();
}

// Padded squelch openings of one part, joined where they overlap.
std::vector<Segmenter::Span> spansOf(const RecordingPart& part,
                                     const std::vector<PartSidecar::SquelchOpen>& opens, std::uint64_t pre,
                                     std::uint64_t hang) {
    // The openings are expected in rising order. With a part from 1000 to 10000, pre and hang of
    // 500, and openings 2000-3000, 3200-4000 and 4600-5000, the first gives 1500-3500, the second
    // extends it to 4500, and the third becomes 4500-5500 with over number 3.
    std::vector<Segmenter::Span> spans;
    for (std::size_t j = 0; j < opens.size(); ++j) {
        const auto& open = opens[j];
        // A close that lies before its open counts as an opening without length, which leaves just
        // the hang.
        const auto end = std::max(open.openSample, open.closeSample) + hang;
        // The test uses the opening itself, without its pre-roll: an opening joins only if it
        // begins before the previous span's padded end. When just the pre-roll reaches back that
        // far, it is cut short below and the spans stay apart.
        if (!spans.empty() && open.openSample < spans.back().end) {
            spans.back().end = std::max(spans.back().end, end);
            continue;
        }
        auto start = std::max(open.openSample > pre ? open.openSample - pre : 0, part.startSample);
        if (!spans.empty())
            start = std::max(start, spans.back().end);
        // The over number is the opening's place in the sidecar, counted from 1, so joined or
        // dropped openings leave holes in the numbering.
        spans.push_back({start, end, static_cast<std::uint32_t>(j + 1)});
    }
    // Ends are cut to the part only after the joining. An opening that starts past the part's end
    // then has its start at or after its end and is erased.
    for (auto& span : spans)
        span.end = std::min(span.end, part.endSample);
    std::erase_if(spans, [](const Segmenter::Span& span) { return span.start >= span.end; });
    return spans;
}

} // namespace

RecordingSource RecordingSource::open(std::string_view uri, RecordingStore& store,
                                      const corvane::v1::DecoderInput& input) {
    const auto parsed = ResourceURI::parse(uri);
    if (!parsed || parsed->kind != ResourceURI::Kind::recording)
        throw EngineError::invalidArgument(
            std::string(uri) + " is not a recording; a decoder reads corv://recordings/<id>", uri);
    if (parsed->part)
        throw EngineError::invalidArgument(
            std::string(uri) + " names one part; a decoder reads the whole recording, corv://recordings/" +
                parsed->id,
            uri);
    auto manifest = store.manifest(parsed->id);
    if (!manifest)
        throw EngineError::jobNotFound(parsed->id);
    if (manifest->kind != "audio")
        throw EngineError::unimplemented("decoding an IQ recording");
    if (manifest->endedBy.empty())
        throw EngineError::failedPrecondition(
            std::string(uri) + " is still recording; decode it once its job has ended", uri);

    RecordingSource source;
    source.recordingID_ = parsed->id;
    source.segmented_ = input.mode() == corvane::v1::SEGMENTED;
    const auto directory = store.directory() + "/" + parsed->id;
    // An unset protobuf field reads as 0 and gets 500 ms, so an explicit 0 does not switch the
    // padding off.
    const double preMs = input.pre_roll_ms() == 0 ? 500 : input.pre_roll_ms();
    const double hangMs = input.hang_ms() == 0 ? 500 : input.hang_ms();
    for (const auto& entry : manifest->parts) {
        const auto sidecar = PartSidecar::readBeside(directory, entry.file);
        const auto* anchor = chooseAnchor(*manifest, sidecar);
        Part part;
        part.number = entry.part;
        // A name that is not a part file of this recording gives the part no file and no items.
        const bool hasFile = RecordingStore::isPartFileName(entry.file);
        if (hasFile)
            part.path = directory + "/" + entry.file;
        part.startSample = entry.startSample;
        part.endSample = entry.endSample;
        part.frames = entry.samples;
        // The sidecar's rate comes first, then the anchor's, and last an estimate from the part
        // itself: 4,800,000 capture samples over 96,000 frames at 48000 Hz give 2,400,000.
        if (sidecar && sidecar->anchor.sampleRate != 0)
            part.captureRate = static_cast<double>(sidecar->anchor.sampleRate);
        else if (anchor && anchor->sampleRate != 0)
            part.captureRate = static_cast<double>(anchor->sampleRate);
        else if (entry.samples != 0 && entry.endSample > entry.startSample)
            part.captureRate = static_cast<double>(entry.endSample - entry.startSample) /
                               static_cast<double>(entry.samples) * static_cast<double>(manifest->sampleRate);
        part.captureID = sidecar ? sidecar->anchor.captureID : anchor ? anchor->captureID.value_or("") : "";
        // The index is taken before the push, so it is the new part's own. A part without a usable
        // file still gets its place in the list.
        const auto index = source.parts_.size();
        source.parts_.push_back(part);
        if (!hasFile)
            continue;
        // Without segmentation a part is one item with over number 0, and a part without any span
        // is left out.
        if (!source.segmented_) {
            if (entry.startSample < entry.endSample)
                source.items_.push_back({index, {entry.startSample, entry.endSample, 0}});
            continue;
        }
        const auto pre = static_cast<std::uint64_t>(part.captureRate / 1000 * preMs);
        const auto hang = static_cast<std::uint64_t>(part.captureRate / 1000 * hangMs);
        // Openings are known only from the sidecar, so in segmented mode a part without one yields
        // no items.
        for (const auto& span : spansOf(
                 entry, sidecar ? sidecar->recording.squelchOpens : std::vector<PartSidecar::SquelchOpen>{},
                 pre, hang))
            source.items_.push_back({index, span});
    }
    // The manifest moves only now, because the loop's entries and the chosen anchors refer into
    // it.
    source.manifest_ = std::move(*manifest);
    return source;
}

// Answers for the first part alone, with any fraction cut off; later parts may have another rate.
std::uint64_t RecordingSource::captureRate() const noexcept {
    return parts_.empty() ? 0 : static_cast<std::uint64_t>(parts_.front().captureRate);
}

// With a capture rate of 2,400,000 and 48000 Hz audio, a time 240,000 samples into the part is
// frame 4800. Times before the part give 0, times past its end give its frame count, and an
// unknown rate gives 0.
std::uint64_t RecordingSource::frameAt(std::uint64_t x, const Part& part) const noexcept {
    if (!(part.captureRate > 0) || x <= part.startSample)
        return 0;
    const auto frame = rounded(static_cast<double>(x - part.startSample) *
                               static_cast<double>(manifest_.sampleRate) / part.captureRate);
    return std::min(frame, part.frames);
}

// The way back from frameAt(): frame 4800 at the same rates is 240,000 samples after the part's
// start. The frame is not held to the part's length here.
std::uint64_t RecordingSource::sampleAt(std::uint64_t frame, const Part& part) const noexcept {
    if (manifest_.sampleRate == 0)
        return part.startSample;
    return part.startSample +
           rounded(part.captureRate * static_cast<double>(frame) / static_cast<double>(manifest_.sampleRate));
}

std::optional<RecordingSource::Location> RecordingSource::locate(const corvane::v1::SampleTime& time) const {
    const auto& capture = time.capture_id();
    const auto x = time.sample_index();
    const auto place = [&](std::size_t i) {
        const auto& part = parts_[items_[i].part];
        return Location{i, part.number, items_[i].span.over, part.captureID};
    };
    // A time without a capture ID matches every part.
    const auto ours = [&](const Item& item) {
        return capture.empty() || parts_[item.part].captureID == capture;
    };
    // A part can start inside the one before it (recordings made before parts were kept apart), and
    // its first over's records carry that start: of the spans holding the time, the latest begun.
    std::optional<std::size_t> holding;
    // With spans 0-1000 and 900-2000, time 950 goes to the second. Of two spans with the same
    // start, the earlier in the list stays.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& span = items_[i].span;
        if (ours(items_[i]) && span.start <= x && x < span.end &&
            (!holding || span.start > items_[*holding].span.start))
            holding = i;
    }
    if (holding)
        return place(*holding);
    std::optional<Location> latest;
    // Reached when no span holds the time. The tolerance is one millisecond, 2400 samples at
    // 2,400,000. With spans 10000-20000 and 50000-60000, time 48000 goes to the second, 30000
    // falls back to the first, which began before it, and 5000 finds nothing.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        if (!ours(item))
            continue;
        const auto tolerance = static_cast<std::uint64_t>(parts_[item.part].captureRate * 0.001);
        if (x < item.span.end && x + tolerance >= item.span.start)
            return place(i);
        if (item.span.start <= x)
            latest = place(i);
    }
    return latest;
}

// Keeps pointers to the source and to its part, so the source must outlive the reader and stay in
// place. The item is copied.
RecordingSource::FrameReader::FrameReader(const RecordingSource& source, Item item,
                                          std::optional<std::uint64_t> gapFrom)
    : source_(&source), item_(item), part_(&source.parts_.at(item.part)), reader_(part_->path),
      gapFrom_(gapFrom) {
    at_ = source.frameAt(item.span.start, *part_);
    // The file may hold fewer frames than the manifest's span asks for, so the shorter of the two
    // sets the end.
    end_ = std::min(reader_.frames(), source.frameAt(item.span.end, *part_));
    reader_.seek(at_);
}

// Each call gives one frame of at most maxFrameSamples until the item is used up. A segmented item
// then gets one closing frame, and every later call answers nothing.
std::optional<corvane::v1::Frame> RecordingSource::FrameReader::next() {
    if (at_ < end_) {
        const auto samples =
            reader_.read(static_cast<std::int64_t>(std::min<std::uint64_t>(end_ - at_, maxFrameSamples)));
        if (!samples.empty()) {
            // The first frame carries the span's exact start, because the conversion through
            // frames rounds: at 50 capture samples a frame, offset 1020 becomes frame 20, which
            // converts back to 1000.
            const auto time = first_ ? item_.span.start : source_->sampleAt(at_, *part_);
            corvane::v1::Frame frame;
            frame.mutable_time()->set_capture_id(part_->captureID);
            frame.mutable_time()->set_sample_index(time);
            std::string payload(samples.size() * sizeof(float), '\0');
            std::memcpy(payload.data(), samples.data(), payload.size()); // little-endian hosts only
            frame.set_payload(std::move(payload));
            if (first_) {
                if (source_->segmented_)
                    frame.set_segment(corvane::v1::SEGMENT_START);
                // The gap is reported once, on the item's first frame, and only if it has a
                // length.
                if (gapFrom_ && *gapFrom_ < time) {
                    frame.mutable_gap()->set_from_sample(*gapFrom_);
                    frame.mutable_gap()->set_to_sample(time);
                }
            }
            first_ = false;
            at_ += samples.size();
            return frame;
        }
        // An empty read before the expected end finishes the item, so later calls do not try the
        // file again.
        at_ = end_;
    }
    reader_.close();
    // If no audio was sent, first_ is still set and no end is sent either, so a SEGMENT_END does
    // not appear without its SEGMENT_START.
    if (source_->segmented_ && !first_ && !ended_) {
        ended_ = true;
        corvane::v1::Frame frame;
        frame.mutable_time()->set_capture_id(part_->captureID);
        // The closing frame has no payload and carries the span's end, even when the file ran out
        // earlier.
        frame.mutable_time()->set_sample_index(item_.span.end);
        frame.set_segment(corvane::v1::SEGMENT_END);
        return frame;
    }
    return std::nullopt;
}

} // namespace corvane::server
