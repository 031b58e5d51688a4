#include "ProbeFeed.hpp"

#include "ProbeInput.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace corvane::engine::probe {

SampleFormat formatFromText(const std::string& text) {
    if (text == "cu8") {
        return SampleFormat::cu8;
    }
    if (text == "cs8") {
        return SampleFormat::cs8;
    }
    if (text == "cs16") {
        return SampleFormat::cs16;
    }
    if (text == "cf32") {
        return SampleFormat::cf32;
    }
    if (text == "f32") {
        return SampleFormat::f32;
    }
    throw std::invalid_argument("unknown sample format " + text + "; use cu8, cs8, cs16, cf32 or f32");
}

OutputFile::OutputFile(const std::string& path) {
    if (path == "-") {
        file_ = stdout;
        return;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    owned_ = true;
}

OutputFile::~OutputFile() {
    if (owned_) {
        std::fclose(file_);
    } else {
        std::fflush(file_);
    }
}

void OutputFile::write(const void* data, std::size_t bytes) {
    if (std::fwrite(data, 1, bytes, file_) != bytes) {
        throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(errno));
    }
}

FeedResult feed(CaptureDSPCore& core, const FeedOptions& options,
                const std::function<void(const BlockRing::Block&)>& consume) {
    const std::int64_t bps = bytesPerSample(options.format);
    ProbeInput in(options.input, bps, false);

    BlockRing& ring = core.ring();
    FeedResult result;
    std::atomic<bool> producerDone{false};
    std::exception_ptr consumerError;
    std::thread consumer([&] {
        std::uint64_t cursor = 0;
        auto readGaps = [&] {
            const CaptureGapLog::ReadResult read = core.gaps()->read(cursor);
            for (const CaptureGap& gap : read.gaps) {
                ++result.gaps;
                result.gapSamples += gap.samples;
            }
            result.gapsMissed += read.missed;
            cursor = read.next;
        };
        try {
            while (true) {
                const bool done = producerDone.load(std::memory_order_acquire);
                while (const auto block = ring.peek()) {
                    consume(*block);
                    if (options.consumerDelayMs > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(options.consumerDelayMs));
                    }
                    ++result.ringBlocks;
                    result.samplesProcessed += static_cast<std::uint64_t>(block->buffer.count);
                    ring.release();
                    readGaps();
                }
                if (done) {
                    break;
                }
                ring.wait(50);
            }
            readGaps();
        } catch (...) {
            consumerError = std::current_exception();
            while (ring.peek()) {
                ring.release();
            }
        }
    });

    const CaptureID radio;
    std::uint64_t radioIndex = 0;
    try {
        const void* current = nullptr;
        std::int64_t count = in.next(current, options.blockSamples);
        while (count > 0) {
            const void* next = nullptr;
            const std::int64_t following = in.next(next, options.blockSamples);
            if (following == 0 || options.waitForRoom) {
                // The last block waits for room, so that it ends any open gap.
                const std::int64_t needed =
                    (count + CaptureDSPCore::blockSize - 1) / CaptureDSPCore::blockSize;
                // Once short of room, wait for a quarter of the ring: a wake-up per batch of blocks.
                if (ring.slots() - ring.available() < needed) {
                    const std::int64_t room = std::max(needed, ring.slots() / 4);
                    while (ring.slots() - ring.available() < room) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
            }
            core.deliver(SampleBuffer{const_cast<void*>(current), static_cast<std::ptrdiff_t>(count), options.format},
                         SampleTime{radio, radioIndex});
            radioIndex += static_cast<std::uint64_t>(count);
            current = next;
            count = following;
        }
    } catch (...) {
        producerDone.store(true, std::memory_order_release);
        ring.interrupt();
        consumer.join();
        throw;
    }
    producerDone.store(true, std::memory_order_release);
    ring.interrupt();
    consumer.join();
    if (consumerError) {
        std::rethrow_exception(consumerError);
    }
    return result;
}

} // namespace corvane::engine::probe
