/*
 * Stands in for the daemon's feeds by building each stream over a buffer that the test can reach
 * as well. An open first passes waitAndMaybeRefuse(), then notes its arguments in an Open, builds
 * the stream from the Open's buffer and stores the Open last. The test steers from its own thread
 * with hold(), release() and refuseNext(), and reads back through opens(), count() and last(). One
 * mutex guards the hold flag, the pending refusal and the list of opens.
 */
#include "FakeFeedStreams.hpp"

#include <stdexcept>
#include <utility>

namespace corvane::app::testing {

namespace {

template <class T>
std::unique_ptr<ClientStream<T>> streamOver(const std::shared_ptr<StreamBuffer<T>>& buffer) {
    // The stream and the recorded Open share this buffer, so what the test pushes there is what
    // the reader of the stream receives.
    return std::make_unique<ClientStream<T>>(buffer, nullptr);
}

// Answers as though the daemon granted the request unchanged: bins, rate, format and tap are
// echoed back, while centre and span come from the caller.
corvane::v1::StreamDescriptor describe(std::size_t n, std::uint32_t bins, double rowsPerSecond,
                                       corvane::v1::FftBinFormat format, corvane::v1::AudioTap tap,
                                       std::uint64_t centerHz, std::uint64_t spanHz) {
    corvane::v1::StreamDescriptor d;
    d.set_stream_id("strm_" + std::to_string(n));
    d.set_kind(corvane::v1::FFT);
    d.mutable_fft()->set_bins(bins);
    d.mutable_fft()->set_rows_per_second(rowsPerSecond);
    d.mutable_fft()->set_bin_format(format);
    d.mutable_fft()->set_tap(tap);
    d.set_center_hz(centerHz);
    d.set_span_hz(spanHz);
    return d;
}

} // namespace

// Runs before anything is recorded, so a refused open never shows up in opens() or count().
// Because the hold comes first, a refusal set while an open is held is thrown once that open is
// released.
void FakeFeedStreams::waitAndMaybeRefuse() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !held_; });
    if (refusal_) {
        CorvaneError e = *refusal_;
        // Cleared before the throw, so one refuseNext() fails one open and the following open goes
        // through.
        refusal_.reset();
        throw e;
    }
}

void FakeFeedStreams::record(Open open) {
    std::lock_guard lock(mu_);
    opens_.push_back(std::move(open));
}

DaemonConnection::FftFeed FakeFeedStreams::captureFft(DaemonConnection&, const std::string& captureId,
                                                      std::uint32_t bins, double rowsPerSecond,
                                                      corvane::v1::FftBinFormat format,
                                                      corvane::v1::FftAccumulation accumulation,
                                                      corvane::v1::DeliveryPolicy policy, std::size_t buffer,
                                                      std::stop_token stop) {
    waitAndMaybeRefuse();
    Open o;
    o.kind = Kind::captureFft;
    o.source = captureId;
    o.bins = bins;
    o.rowsPerSecond = rowsPerSecond;
    o.format = format;
    o.accumulation = accumulation;
    o.policy = policy;
    o.buffer = buffer;
    o.stop = std::move(stop);
    o.rows = std::make_shared<StreamBuffer<FFTRow>>(buffer);
    // The number counts earlier opens of every kind, telemetry included: after one telemetry open,
    // the first FFT stream is "strm_2". opens() takes the mutex itself, so it must not be called
    // with mu_ held.
    const std::size_t n = opens().size() + 1;
    // Built before record(), because moving `o` away would leave no rows buffer here to make the
    // stream from.
    DaemonConnection::FftFeed feed{
        describe(n, bins, rowsPerSecond, format, corvane::v1::TAP_AUDIO, centerHz, spanHz),
        streamOver(o.rows)};
    record(std::move(o));
    return feed;
}

DaemonConnection::FftFeed FakeFeedStreams::channelFft(DaemonConnection&, const std::string& channelId,
                                                      corvane::v1::AudioTap tap, std::uint32_t bins,
                                                      double rowsPerSecond, corvane::v1::FftBinFormat format,
                                                      corvane::v1::DeliveryPolicy policy, std::size_t buffer,
                                                      std::stop_token stop) {
    waitAndMaybeRefuse();
    Open o;
    o.kind = Kind::channelFft;
    o.source = channelId;
    o.bins = bins;
    o.rowsPerSecond = rowsPerSecond;
    o.format = format;
    o.tap = tap;
    o.policy = policy;
    o.buffer = buffer;
    o.stop = std::move(stop);
    o.rows = std::make_shared<StreamBuffer<FFTRow>>(buffer);
    const std::size_t n = opens().size() + 1;
    // The centre is half the span, so the band starts at 0 Hz: with the default span of 2,400,000
    // it is centred on 1,200,000 and ends at 2,400,000. centerHz plays no part here.
    DaemonConnection::FftFeed feed{describe(n, bins, rowsPerSecond, format, tap, spanHz / 2, spanHz),
                                   streamOver(o.rows)};
    record(std::move(o));
    return feed;
}

std::unique_ptr<ClientStream<corvane::v1::TelemetryMsg>>
FakeFeedStreams::telemetry(DaemonConnection&, const corvane::v1::TelemetrySubscription& subscription,
                           std::size_t buffer) {
    waitAndMaybeRefuse();
    Open o;
    o.kind = Kind::telemetry;
    // Both kinds of subscription land in the one `source` field; the full subscription, kept
    // beside it, tells which id it was.
    o.source = subscription.has_capture_id() ? subscription.capture_id() : subscription.channel_id();
    o.subscription = subscription;
    o.buffer = buffer;
    o.messages = std::make_shared<StreamBuffer<corvane::v1::TelemetryMsg>>(buffer);
    auto stream = streamOver(o.messages);
    record(std::move(o));
    return stream;
}

void FakeFeedStreams::hold() {
    std::lock_guard lock(mu_);
    held_ = true;
}

void FakeFeedStreams::release() {
    {
        std::lock_guard lock(mu_);
        held_ = false;
    }
    // Several opens may be held at once, each on its own thread, and one release() has to wake
    // them all.
    cv_.notify_all();
}

void FakeFeedStreams::refuseNext(CorvaneError error) {
    std::lock_guard lock(mu_);
    refusal_ = std::move(error);
}

// Returns a copy that stays valid while other threads open more streams. The copied entries still
// point to the live buffers, so a test can feed a stream through them.
std::vector<FakeFeedStreams::Open> FakeFeedStreams::opens() const {
    std::lock_guard lock(mu_);
    return opens_;
}

std::size_t FakeFeedStreams::count(Kind kind) const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const Open& o : opens_) {
        n += o.kind == kind ? 1 : 0;
    }
    return n;
}

FakeFeedStreams::Open FakeFeedStreams::last(Kind kind) const {
    std::lock_guard lock(mu_);
    // Searched from the back, since opens are appended in the order they were recorded.
    for (auto it = opens_.rbegin(); it != opens_.rend(); ++it) {
        if (it->kind == kind) {
            return *it;
        }
    }
    // Thrown rather than returning an empty Open, whose null buffers the test would go on to
    // dereference.
    throw std::logic_error("no stream of that kind was opened");
}

std::shared_ptr<DaemonConnection> unreachedConnection() {
    return DaemonConnection::open("/nonexistent/corvane-test.sock", ClientIdentity{});
}

} // namespace corvane::app::testing
