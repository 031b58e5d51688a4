#include "pkg/plugin/RecordTime.hpp"

#include "corvane/v1/decode.pb.h"

namespace corvane::tools::plugin {

void stampTime(v1::DecodeRecord& record, const v1::SampleTime* at, std::int64_t offset, double capHz,
               double rate) {
    if (at == nullptr) {
        return;
    }
    auto* time = record.mutable_time();
    time->set_capture_id(at->capture_id());
    std::uint64_t index = at->sample_index();
    if (rate > 0 && capHz > 0 && offset > 0) {
        index += static_cast<std::uint64_t>(static_cast<double>(offset) * capHz / rate);
    }
    time->set_sample_index(index);
}

} // namespace corvane::tools::plugin
