/*
 * Serves many spectrum subscriptions from one stream of blocks. Subscribers never change a
 * published table: subscribe and cancel build a new one, swap it in and retire the old. process
 * copies the table pointer under a short lock, then lets processEntry decide by sample index what
 * each entry needs, with rowFor sharing one transform among entries of the same size. Counts of
 * started and finished passes tell drainRetired when a retired table can be released on a
 * subscriber's thread.
 */
#include "EngineCore/DSP/Spectrum/DefaultSpectrumLadder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/Precondition.hpp"
#include "EngineCore/Signpost.hpp"

namespace corvane::engine {

// One subscription's request and its running state. Successive tables share the same entry, so its
// timing and accumulation carry on when others subscribe or cancel. After publication only
// processEntry changes the state. The due points are sample indices, and looks counts the spectra
// gathered for the coming row; at 0 the accumulator's old contents no longer matter.
struct DefaultSpectrumLadder::Entry {
    SpectrumSubscription subscription;
    DeliveryPolicy policy = DeliveryPolicy::latestWins;
    std::size_t sizeIndex = 0;
    std::shared_ptr<SpectrumSink> sink;
    std::uint64_t nextDue = 0;
    std::uint64_t nextLook = 0;
    std::int64_t looks = 0;
    bool started = false;
    AlignedBuffer<float> accumulator; // mean and max
    AlignedBuffer<float> scratch;     // mean
};

// A size's analyzer (and its FFT plans) is made by its first subscription: most captures never
// show most sizes, and a process that shows none never plans one.
DefaultSpectrumLadder::DefaultSpectrumLadder() : table_(std::make_shared<const Table>()) {}

DefaultSpectrumLadder::~DefaultSpectrumLadder() {
    // Clears the list without comparing pass counts, which relies on process having stopped.
    std::lock_guard write(writeLock_);
    retired_.clear();
}

std::int64_t DefaultSpectrumLadder::roundBins(std::int64_t bins) {
    for (std::int64_t size : sizes)
        if (bins <= size)
            return size;
    return sizes.back();
}

double DefaultSpectrumLadder::roundRate(double rowsPerSecond) {
    // NaN must be caught here because std::clamp needs ordered values.
    if (!std::isfinite(rowsPerSecond) || rowsPerSecond <= 0)
        return maxRowsPerSecond;
    return std::clamp(rowsPerSecond, minRowsPerSecond, maxRowsPerSecond);
}

std::int64_t DefaultSpectrumLadder::subscriberCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(table_->size());
}

SpectrumSubscription DefaultSpectrumLadder::subscribe(std::int64_t bins, double rowsPerSecond,
                                                      SpectrumAccumulation accumulation,
                                                      DeliveryPolicy policy,
                                                      std::shared_ptr<SpectrumSink> sink) {
    precondition(sink != nullptr, "a spectrum subscription needs a sink");
    auto entry = std::make_shared<Entry>();
    const std::int64_t size = roundBins(bins);
    // The search always succeeds, since roundBins returns an element of sizes.
    entry->sizeIndex = static_cast<std::size_t>(std::find(sizes.begin(), sizes.end(), size) - sizes.begin());
    entry->subscription.actualBins = size;
    entry->subscription.actualRate = roundRate(rowsPerSecond);
    entry->subscription.accumulation = accumulation;
    entry->subscription.looksPerRow = accumulation == SpectrumAccumulation::snapshot ? 1 : maxLooksPerRow;
    entry->policy = policy;
    entry->sink = std::move(sink);
    if (accumulation != SpectrumAccumulation::snapshot)
        entry->accumulator = AlignedBuffer<float>(size);
    if (accumulation == SpectrumAccumulation::mean)
        entry->scratch = AlignedBuffer<float>(size);
    // Copied now because entry is moved into the table below.
    const SpectrumSubscription granted = entry->subscription;

    std::lock_guard write(writeLock_);
    drainRetired();
    // Made before the table that names the size is published; the DSP thread reads only sizes the
    // table it copied names, and never a slot that is being made.
    const std::size_t k = entry->sizeIndex;
    if (!analyzers_[k]) {
        analyzers_[k] = std::make_unique<SpectrumAnalyzer>(size);
        rows_[k] = AlignedBuffer<float>(size);
    }
    // A running pass may be iterating the current table, so the change goes into a copy. Reading
    // table_ without lock_ is fine here: it is replaced only under writeLock_, which this thread
    // holds.
    auto next = std::make_shared<Table>(*table_);
    next->push_back(std::move(entry));
    replaceTable(std::move(next));
    return granted;
}

void DefaultSpectrumLadder::cancel(const SpectrumSubscription& subscription) {
    std::lock_guard write(writeLock_);
    drainRetired();
    const bool known = std::any_of(table_->begin(), table_->end(),
                                   [&](const auto& e) { return e->subscription.id == subscription.id; });
    // Leaving here for an unknown id also keeps size() - 1 below from wrapping on an empty table.
    // A pass that already holds the old table can still deliver a row after cancel returns.
    if (!known)
        return;
    auto next = std::make_shared<Table>();
    next->reserve(table_->size() - 1);
    for (const auto& e : *table_)
        if (e->subscription.id != subscription.id)
            next->push_back(e);
    replaceTable(std::move(next));
}

void DefaultSpectrumLadder::replaceTable(std::shared_ptr<const Table> next) {
    std::shared_ptr<const Table> old;
    std::uint64_t started = 0;
    {
        // The swap and the count must share one lock, the one process takes to copy the table.
        // Then the passes counted are exactly those that could hold the old table: if 5 have
        // started and 4 finished, it is kept until the fifth finishes.
        std::lock_guard guard(lock_);
        old = std::exchange(table_, std::move(next));
        started = passesStarted_;
    }
    // The old table (and any entry only it holds) must not die on the DSP thread.
    retired_.push_back(Retired{std::move(old), started});
}

void DefaultSpectrumLadder::drainRetired() {
    // Acquire pairs with the release at the end of process, so a finished pass's use of a table
    // comes before its destruction here.
    const std::uint64_t finished = passesFinished_.load(std::memory_order_acquire);
    std::erase_if(retired_, [finished](const Retired& r) { return r.passesBefore <= finished; });
}

const float* DefaultSpectrumLadder::rowFor(std::size_t sizeIndex, const SampleBuffer& block) noexcept {
    // The result stays valid for the rest of the pass; process clears the flags for each new
    // block.
    if (!computed_[sizeIndex]) {
        analyzers_[sizeIndex]->analyze(block,
                                       std::span<float>(rows_[sizeIndex].data(), rows_[sizeIndex].size()));
        computed_[sizeIndex] = true;
    }
    return rows_[sizeIndex].data();
}

namespace {

// Next due point: one interval on, or one interval after the block when that is already past.
std::uint64_t advanced(std::uint64_t due, std::uint64_t index, std::uint64_t interval) {
    // With a due point of 1000 and an interval of 100, index 1050 gives 1100 and stays on the
    // grid, while 1250 gives 1350 and drops the missed points.
    return index < due + interval ? due + interval : index + interval;
}

} // namespace

void DefaultSpectrumLadder::processEntry(Entry& e, const SampleBuffer& block, const SampleTime& at,
                                         std::uint64_t centerHz, std::uint64_t spanHz) noexcept {
    const std::int64_t bins = e.subscription.actualBins;
    const std::uint64_t index = at.sampleIndex;
    // Samples per row, rounded to nearest: 2400000 at 30 rows per second gives 80000.
    const auto rowInterval =
        static_cast<std::uint64_t>(std::floor(static_cast<double>(spanHz) / e.subscription.actualRate + 0.5));
    // A row is never due more than one interval ahead (after the span shrank, say).
    if (index + rowInterval < e.nextDue)
        e.nextDue = index + rowInterval;
    const bool longEnough = block.count >= bins;

    if (e.subscription.accumulation == SpectrumAccumulation::snapshot) {
        // A short block leaves the due point alone, so the row goes out with the next block that
        // is long enough.
        if (index < e.nextDue || !longEnough)
            return;
        const float* row = rowFor(e.sizeIndex, block);
        e.nextDue = advanced(e.nextDue, index, rowInterval);
        e.sink->write(std::span<const float>(row, static_cast<std::size_t>(bins)), at, centerHz, spanHz, 1);
        return;
    }

    // The first row comes a full interval after the first block, so that it has time to gather
    // looks, but looking starts at once.
    if (!e.started) {
        e.started = true;
        e.nextDue = index + rowInterval;
        e.nextLook = index;
    }
    const auto looksPerRow = static_cast<std::uint64_t>(e.subscription.looksPerRow);
    // 80000 samples per row and 64 looks give a look every 1250 samples. A block yields at most
    // one look, so longer blocks mean fewer, and the sink is told the real number.
    const std::uint64_t lookInterval = looksPerRow <= rowInterval ? rowInterval / looksPerRow : 1;
    bool lookNow = false;
    // The index has moved back, or the interval has shrunk, by more than one look; waiting for the
    // old point could stall the accumulation.
    if (index + lookInterval < e.nextLook) {
        e.nextLook = index;
        lookNow = true;
    } else if (index >= e.nextLook) {
        lookNow = true;
    }
    if (lookNow && longEnough) {
        const float* row = rowFor(e.sizeIndex, block);
        float* acc = e.accumulator.data();
        if (e.subscription.accumulation == SpectrumAccumulation::mean) {
            float* power = e.scratch.data();
            constexpr float dBToNeper = static_cast<float>(std::numbers::ln10 / 10.0);
            // The mean is taken over power, not decibels: 0 dB and -20 dB average to 0.505, about
            // -3 dB, where averaging the decibels would give -10.
            for (std::int64_t i = 0; i < bins; ++i)
                power[i] = std::exp(row[i] * dBToNeper);
            if (e.looks == 0)
                Kernels::copy(power, acc, bins);
            else
                Kernels::add(acc, power, acc, bins);
        } else if (e.looks == 0) {
            Kernels::copy(row, acc, bins);
        } else {
            Kernels::maxInPlace(acc, row, bins);
        }
        ++e.looks;
        e.nextLook = advanced(e.nextLook, index, lookInterval);
    }

    // Tested after the look, so the block that makes a row due is also part of it.
    if (index < e.nextDue)
        return;
    e.nextDue = advanced(e.nextDue, index, rowInterval);
    // Without a look there is nothing to send and the mean would divide by zero; the row is
    // skipped, its due point already moved on.
    if (e.looks == 0)
        return;
    float* acc = e.accumulator.data();
    if (e.subscription.accumulation == SpectrumAccumulation::mean) {
        constexpr float floorDB = -200.0f;
        Kernels::scaleAdd(acc, 1.0f / static_cast<float>(e.looks), 0.0f, acc, bins);
        Kernels::powerToDB(acc, acc, bins, floorDB);
        // The vector logarithm approximates; the floor itself must hold exactly.
        for (std::int64_t i = 0; i < bins; ++i)
            acc[i] = std::max(acc[i], floorDB);
    }
    const std::int64_t looks = e.looks;
    // Only the count is reset. The accumulator must stay intact for the sink, and the next row's
    // first look overwrites it.
    e.looks = 0;
    e.sink->write(std::span<const float>(acc, static_cast<std::size_t>(bins)), at, centerHz, spanHz, looks);
}

void DefaultSpectrumLadder::process(const SampleBuffer& block, const SampleTime& at, std::uint64_t centerHz,
                                    std::uint64_t spanHz) noexcept {
    std::shared_ptr<const Table> table;
    {
        std::lock_guard guard(lock_);
        table = table_;
        ++passesStarted_;
    }
    if (!table->empty() && spanHz != 0) {
        const Signpost::Token pass = Signpost::begin(Signpost::Name::ladderPass);
        computed_.fill(false);
        for (const auto& entry : *table)
            processEntry(*entry, block, at, centerHz, spanHz);
        Signpost::end(Signpost::Name::ladderPass, pass);
    }
    // Every table this pass took is still held by the ladder or its retired list, so this release
    // never frees an entry here.
    table.reset();
    // Counted even when there was nothing to do: a started pass that never finished would keep
    // retired tables from being released.
    passesFinished_.fetch_add(1, std::memory_order_release);
}

} // namespace corvane::engine
