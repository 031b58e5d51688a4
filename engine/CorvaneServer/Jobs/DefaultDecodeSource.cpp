/*
 * Maps the decode input interface onto a RecordingSource: an item index leads to its part or to a
 * reader over its frames, and a sample time leads back to an item and part.
 */
#include "CorvaneServer/Jobs/DefaultDecodeSource.hpp"

namespace corvane::server {

namespace {

class ItemReader final : public DecodeSource::Reader {
public:
    ItemReader(const RecordingSource& source, RecordingSource::Item item,
               std::optional<std::uint64_t> gapFrom)
        : reader_(source, item, gapFrom) {}
    std::optional<corvane::v1::Frame> next() override { return reader_.next(); }

private:
    RecordingSource::FrameReader reader_;
};

} // namespace

DecodeSource::Place DefaultDecodeSource::place(std::size_t item) const {
    // Two lookups, item to part index, then index to part: an item with part 2 answers 2 with the
    // capture ID and end sample of parts()[2], so items sharing a part get equal places.
    const RecordingSource::Item& it = source_.items().at(item);
    const RecordingSource::Part& part = source_.parts().at(it.part);
    return {it.part, part.captureID, part.endSample};
}

DecodeSource::Facts DefaultDecodeSource::facts() const {
    const RecordingManifest& manifest = source_.manifest();
    return {manifest.frequencyHz, manifest.sampleRate, manifest.mode, manifest.bandwidthHz,
            source_.captureRate()};
}

std::unique_ptr<DecodeSource::Reader> DefaultDecodeSource::open(std::size_t item,
                                                                std::optional<std::uint64_t> gapFrom) const {
    return std::make_unique<ItemReader>(source_, source_.items().at(item), gapFrom);
}

std::optional<DecodeSource::Location> DefaultDecodeSource::locate(const corvane::v1::SampleTime& time) const {
    const auto found = source_.locate(time);
    // A time the recording cannot place stays an empty answer, not an error.
    if (!found)
        return std::nullopt;
    return Location{found->item, found->part, found->over, found->captureID};
}

} // namespace corvane::server
