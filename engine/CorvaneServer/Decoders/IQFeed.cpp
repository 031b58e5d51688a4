#include "CorvaneServer/Decoders/IQFeed.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstring>

namespace corvane::server {

std::optional<IQFeed::Framed> IQFeed::take(const FrameRing::Popped& slot, const std::string& captureID, bool plugin) {
    const std::uint64_t start = slot.sampleStart;
    // The ring's drop counter can lag a take behind; the frame numbers and sample positions do not.
    if (taken_ && !gapFrom_ && (slot.lostFrames() > 0 || start > expected_))
        gapFrom_ = expected_;
    taken_ = true;
    expected_ = start + slot.sampleCount;
    lastStart_ = start;
    if (!plugin) {
        missed();
        return std::nullopt;
    }
    out_.set_stream_id(streamID_);
    out_.set_seq(++seq_);
    out_.mutable_time()->set_capture_id(captureID);
    out_.mutable_time()->set_sample_index(start);
    if (gapFrom_) {
        out_.mutable_gap()->set_from_sample(*gapFrom_);
        out_.mutable_gap()->set_to_sample(start);
    } else {
        out_.clear_gap();
    }
    return Framed{frame(slot.payload.size()), slot.payload};
}

std::string_view IQFeed::frame(std::size_t payloadBytes) {
    using google::protobuf::internal::WireFormatLite;
    using google::protobuf::io::CodedOutputStream;
    // The payload is the last field set, so the fields before it, its tag and its length, then its
    // bytes are what serializing the whole frame gives; proto3 writes no empty payload at all.
    const std::size_t fields = out_.ByteSizeLong();
    std::uint8_t tag[16];
    std::uint8_t* tagEnd = tag;
    if (payloadBytes > 0) {
        tagEnd = WireFormatLite::WriteTagToArray(v1::Frame::kPayloadFieldNumber,
                                                 WireFormatLite::WIRETYPE_LENGTH_DELIMITED, tagEnd);
        tagEnd = CodedOutputStream::WriteVarint64ToArray(payloadBytes, tagEnd);
    }
    const auto tagBytes = static_cast<std::size_t>(tagEnd - tag);
    const std::size_t body = fields + tagBytes + payloadBytes;
    head_.resize(CodedOutputStream::VarintSize64(body) + fields + tagBytes);
    auto* at = reinterpret_cast<std::uint8_t*>(head_.data());
    at = CodedOutputStream::WriteVarint64ToArray(body, at);
    at = out_.SerializeWithCachedSizesToArray(at);
    std::memcpy(at, tag, tagBytes);
    return head_;
}

} // namespace corvane::server
