/*
 * A fixed ring that one thread fills through write and another empties through drain, with a mutex
 * around the shared positions. The values lie in one flat block where slot s starts at s * bins_,
 * and slots_[s] holds what belongs to that row. write_ equals read_ both when the ring is full and
 * when it is empty, so count_ is what tells the two apart.
 */
#include "CorvaneServer/Jobs/RowCollector.hpp"

#include <algorithm>

#include "EngineCore/Signpost.hpp"

namespace corvane::server {

RowCollector::RowCollector(std::int64_t bins, std::int64_t depth)
    : bins_(bins), depth_(depth),
      storage_(static_cast<std::size_t>(std::max<std::int64_t>(bins, 1) * std::max<std::int64_t>(depth, 1)),
               0.0f),
      slots_(static_cast<std::size_t>(std::max<std::int64_t>(depth, 1))) {
    for (Slot& slot : slots_)
        slot.time = engine::SampleTime{engine::CaptureID(), 0};
}

void RowCollector::write(std::span<const float> row, const engine::SampleTime& at, std::uint64_t centerHz,
                         std::uint64_t spanHz, std::int64_t looks) noexcept {
    const auto token = engine::Signpost::begin(engine::Signpost::Name::sweepRow);
    {
        std::lock_guard lock(mutex_);
        // With a depth of 4 and read_ at 3, read_ wraps to 0 and count_ falls to 3, which frees
        // slot 3, where write_ stands too.
        if (count_ == depth_) {
            read_ = (read_ + 1) % depth_;
            --count_;
        }
        Slot& slot = slots_[static_cast<std::size_t>(write_)];
        // A wider row is cut to bins_. A narrower one leaves older values in the rest of the slot,
        // so copied marks where the valid ones end.
        const std::int64_t copied = std::min<std::int64_t>(bins_, static_cast<std::int64_t>(row.size()));
        std::copy_n(row.data(), copied, storage_.begin() + write_ * bins_);
        slot.copied = copied;
        slot.time = at;
        slot.centerHz = centerHz;
        slot.spanHz = spanHz;
        slot.looks = looks;
        write_ = (write_ + 1) % depth_;
        ++count_;
    }
    engine::Signpost::end(engine::Signpost::Name::sweepRow, token);
}

std::vector<RowCollector::Row> RowCollector::drain() {
    // Room for a full ring is made before the lock, so the writer never waits on an allocation.
    std::vector<Row> rows(static_cast<std::size_t>(depth_));
    for (Row& row : rows)
        row.db.resize(static_cast<std::size_t>(bins_));
    std::size_t taken = 0;
    {
        std::lock_guard lock(mutex_);
        // count_ never exceeds depth_, so taken stays inside rows.
        for (; count_ > 0; ++taken) {
            const Slot& slot = slots_[static_cast<std::size_t>(read_)];
            Row& row = rows[taken];
            std::copy_n(storage_.begin() + read_ * bins_, slot.copied, row.db.begin());
            row.bins = slot.copied;
            row.time = slot.time;
            row.centerHz = slot.centerHz;
            row.spanHz = slot.spanHz;
            row.looks = slot.looks;
            read_ = (read_ + 1) % depth_;
            --count_;
        }
    }
    rows.resize(taken);
    for (Row& row : rows)
        row.db.resize(static_cast<std::size_t>(row.bins));
    return rows;
}

} // namespace corvane::server
