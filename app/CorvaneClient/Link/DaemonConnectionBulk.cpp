#include "CorvaneClient/Link/BulkDecode.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/Pump.hpp"
#include "common/ThreadStart.hpp"
#include "pkg/corvane/link/OpenCalls.hpp"

#include <pthread.h>

#include <exception>
#include <string>
#include <thread>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

constexpr std::chrono::seconds kUnsubscribeDeadline{2};

// Bulk.Unsubscribe on the calling thread, within its bound; the answer is not looked at.
void unsubscribeNow(v1::Bulk::Stub& bulk, link::OpenCalls& calls, const std::string& streamId) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + kUnsubscribeDeadline);
    if (!calls.add(&context)) {
        return;
    }
    v1::StreamRef ref;
    ref.set_stream_id(streamId);
    v1::Empty empty;
    (void)bulk.Unsubscribe(&context, ref, &empty);
    calls.remove(&context);
}

// On a thread of its own holding only the stub and the open calls, so that no reader waits for it
// and closing the connection cancels it. With no thread to spare it is sent here, rather than not
// at all.
void unsubscribeLater(const JThreadStart& start, std::shared_ptr<v1::Bulk::Stub> bulk,
                      std::shared_ptr<link::OpenCalls> calls, std::string streamId) {
    const auto noThread = threadStartFailure([&] {
        startJThread(start, [bulk, calls, streamId](std::stop_token) {
            pthread_setname_np(pthread_self(), "app.unsub");
            unsubscribeNow(*bulk, *calls, streamId);
        }).detach();
    });
    if (noThread) {
        unsubscribeNow(*bulk, *calls, streamId);
    }
}

// For a stream the daemon opened that nothing will read, so nothing else would release it: this
// thread sends the Unsubscribe, as another thread may be as unlikely to start as the one that could
// not, and the call fails in these words.
[[noreturn]] void releaseUnread(v1::Bulk::Stub& bulk, link::OpenCalls& calls, const std::string& streamId,
                                const std::string& why) {
    unsubscribeNow(bulk, calls, streamId);
    throw CorvaneError(CorvaneError::unknown, why);
}

} // namespace

DaemonConnection::BulkSubscription DaemonConnection::subscribe(const v1::SubscribeRequest& request,
                                                               std::size_t buffer,
                                                               std::stop_token stop) const {
    BulkSubscription out;
    out.descriptor = call(*bulk_, &v1::Bulk::Stub::Subscribe, request, std::move(stop), noDeadline);
    out.connection = weak_from_this();
    v1::StreamRef ref;
    ref.set_stream_id(out.descriptor.stream_id());
    auto stub = bulk_;
    const auto noThread = threadStartFailure([&] {
        out.frames = pump<v1::Frame>(
            calls_, buffer == 0 ? 1 : buffer, "app.pump.bulk",
            [stub, ref](grpc::ClientContext& context, auto&& sink) {
                auto reader = stub->Stream(&context, ref);
                v1::Frame frame;
                while (reader->Read(&frame)) {
                    sink(std::move(frame));
                    frame.Clear();
                }
                return reader->Finish();
            },
            {}, threadStart_);
    });
    if (noThread) {
        releaseUnread(*bulk_, *calls_, out.descriptor.stream_id(),
                      "the thread that reads the stream's frames could not start: " + *noThread);
    }
    return out;
}

void DaemonConnection::BulkSubscription::unsubscribe() const {
    if (const auto opened = connection.lock()) {
        opened->unsubscribe(descriptor.stream_id());
    }
}

void DaemonConnection::unsubscribe(const std::string& streamId) const {
    unsubscribeLater(threadStart_, bulk_, calls_, streamId);
}

DaemonConnection::FftFeed DaemonConnection::openFft(const v1::SubscribeRequest& request, std::size_t buffer,
                                                    std::stop_token stop) const {
    BulkSubscription subscription = subscribe(request, buffer, std::move(stop));
    // The daemon states the effective format; the asked one is not used for decoding.
    const v1::FftBinFormat format = subscription.descriptor.has_fft()
                                        ? subscription.descriptor.fft().bin_format()
                                        : v1::FFT_BIN_FORMAT_UNSPECIFIED;
    FftFeed out;
    out.descriptor = subscription.descriptor;
    auto frames = std::move(subscription.frames);
    auto released = std::make_shared<const BulkSubscription>(std::move(subscription));
    try {
        out.rows = BulkDecode::fftRows(
            std::move(frames), format, buffer, [released] { released->unsubscribe(); }, threadStart_);
    } catch (const std::exception& e) {
        // No decoder will end the rows.
        releaseUnread(*bulk_, *calls_, out.descriptor.stream_id(),
                      std::string("the thread that decodes the stream's rows could not start: ") + e.what());
    }
    return out;
}

namespace {

// What both FFT requests share; the source and the form-specific parameters are added by each.
v1::SubscribeRequest fftRequest(std::uint32_t bins, double rowsPerSecond, v1::FftBinFormat format,
                                v1::DeliveryPolicy policy) {
    v1::SubscribeRequest request;
    request.set_kind(v1::FFT);
    request.set_policy(policy);
    auto* fft = request.mutable_fft();
    fft->set_bins(bins);
    fft->set_bin_format(format);
    fft->set_rows_per_second(rowsPerSecond);
    return request;
}

} // namespace

DaemonConnection::FftFeed DaemonConnection::fft(const std::string& captureId, std::uint32_t bins,
                                                double rowsPerSecond, v1::FftBinFormat format,
                                                v1::FftAccumulation accumulation, v1::DeliveryPolicy policy,
                                                std::size_t buffer, std::stop_token stop) const {
    v1::SubscribeRequest request = fftRequest(bins, rowsPerSecond, format, policy);
    request.set_capture_id(captureId);
    request.mutable_fft()->set_accumulation(accumulation);
    return openFft(request, buffer, std::move(stop));
}

DaemonConnection::FftFeed DaemonConnection::fft(const std::string& channelId, v1::AudioTap tap,
                                                std::uint32_t bins, double rowsPerSecond,
                                                v1::FftBinFormat format, v1::DeliveryPolicy policy,
                                                std::size_t buffer, std::stop_token stop) const {
    v1::SubscribeRequest request = fftRequest(bins, rowsPerSecond, format, policy);
    request.set_channel_id(channelId);
    request.mutable_fft()->set_tap(tap);
    return openFft(request, buffer, std::move(stop));
}

} // namespace corvane::app
