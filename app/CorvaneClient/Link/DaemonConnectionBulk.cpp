#include "CorvaneClient/Link/BulkDecode.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/Pump.hpp"
#include "pkg/corvane/link/OpenCalls.hpp"

#include <pthread.h>

#include <thread>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

constexpr std::chrono::seconds kUnsubscribeDeadline{2};

// On a thread of its own holding only the stub and the open calls, so that no reader waits for it
// and closing the connection cancels it.
void unsubscribeLater(std::shared_ptr<v1::Bulk::Stub> bulk, std::shared_ptr<link::OpenCalls> calls,
                      std::string streamId) {
    std::thread([bulk = std::move(bulk), calls = std::move(calls), streamId = std::move(streamId)] {
        pthread_setname_np(pthread_self(), "app.unsub");
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + kUnsubscribeDeadline);
        if (!calls->add(&context)) {
            return;
        }
        v1::StreamRef ref;
        ref.set_stream_id(streamId);
        v1::Empty empty;
        (void)bulk->Unsubscribe(&context, ref, &empty);
        calls->remove(&context);
    }).detach();
}

} // namespace

v1::StreamDescriptor DaemonConnection::subscribeCall(const v1::SubscribeRequest& request) const {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + unaryDeadline);
    if (!calls_->add(&context)) {
        throw CorvaneError(CorvaneError::canceled, "the connection to the daemon is closed", {},
                           grpc::StatusCode::CANCELLED);
    }
    v1::StreamDescriptor descriptor;
    const grpc::Status status = bulk_->Subscribe(&context, request, &descriptor);
    calls_->remove(&context);
    if (!status.ok()) {
        throw CorvaneError::fromCall(status, context.GetServerTrailingMetadata());
    }
    return descriptor;
}

DaemonConnection::BulkSubscription DaemonConnection::subscribe(const v1::SubscribeRequest& request,
                                                               std::size_t buffer) const {
    BulkSubscription out;
    out.descriptor = subscribeCall(request);
    v1::StreamRef ref;
    ref.set_stream_id(out.descriptor.stream_id());
    auto stub = bulk_;
    out.frames = pump<v1::Frame>(calls_, buffer == 0 ? 1 : buffer, "app.pump.bulk",
                                 [stub, ref](grpc::ClientContext& context, auto&& sink) {
                                     auto reader = stub->Stream(&context, ref);
                                     v1::Frame frame;
                                     while (reader->Read(&frame)) {
                                         sink(std::move(frame));
                                         frame.Clear();
                                     }
                                     return reader->Finish();
                                 });
    return out;
}

void DaemonConnection::unsubscribe(const std::string& streamId) const {
    unsubscribeLater(bulk_, calls_, streamId);
}

DaemonConnection::FftFeed DaemonConnection::openFft(const v1::SubscribeRequest& request,
                                                    std::size_t buffer) const {
    FftFeed out;
    out.descriptor = subscribeCall(request);
    // The daemon states the effective format; the asked one is not used for decoding.
    const v1::FftBinFormat format =
        out.descriptor.has_fft() ? out.descriptor.fft().bin_format() : v1::FFT_BIN_FORMAT_UNSPECIFIED;
    v1::StreamRef ref;
    ref.set_stream_id(out.descriptor.stream_id());
    auto stub = bulk_;
    auto calls = calls_;
    out.rows = pump<FFTRow>(
        calls_, buffer == 0 ? 1 : buffer, "app.pump.fft",
        [stub, ref, format](grpc::ClientContext& context, auto&& sink) {
            auto reader = stub->Stream(&context, ref);
            v1::Frame frame;
            while (reader->Read(&frame)) {
                sink(BulkDecode::row(frame, format));
                frame.Clear();
            }
            return reader->Finish();
        },
        [stub, calls, id = ref.stream_id()] { unsubscribeLater(stub, calls, id); });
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
                                                std::size_t buffer) const {
    v1::SubscribeRequest request = fftRequest(bins, rowsPerSecond, format, policy);
    request.set_capture_id(captureId);
    request.mutable_fft()->set_accumulation(accumulation);
    return openFft(request, buffer);
}

DaemonConnection::FftFeed DaemonConnection::fft(const std::string& channelId, v1::AudioTap tap,
                                                std::uint32_t bins, double rowsPerSecond,
                                                v1::FftBinFormat format, v1::DeliveryPolicy policy,
                                                std::size_t buffer) const {
    v1::SubscribeRequest request = fftRequest(bins, rowsPerSecond, format, policy);
    request.set_channel_id(channelId);
    request.mutable_fft()->set_tap(tap);
    return openFft(request, buffer);
}

} // namespace corvane::app
