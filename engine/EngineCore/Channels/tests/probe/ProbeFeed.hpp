#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "EngineCore/BlockRing.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/SampleFormat.hpp"

namespace corvane::engine::probe {

struct FeedOptions {
    std::string input = "-"; // a file, or "-" for standard input
    SampleFormat format = SampleFormat::cf32;
    std::int64_t blockSamples = 16384; // samples per fake-radio block
    std::int64_t consumerDelayMs = 0;  // a slow consumer, to provoke overruns
    bool waitForRoom = false;          // the radio waits for ring room before each block: nothing is lost
};

struct FeedResult {
    std::uint64_t ringBlocks = 0;
    std::uint64_t samplesProcessed = 0;
    std::uint64_t gaps = 0;
    std::uint64_t gapSamples = 0;
    std::uint64_t gapsMissed = 0;
};

// Plays the input as a fake radio: its blocks go to the core's deliver on this thread while a
// consumer thread drains the ring (peek, consume, release), as the capture's DSP thread will. A real
// radio never waits, so by default a full ring overruns; the last block, though, waits for room, so
// that a gap still open at the end is closed and published.
// Throws std::runtime_error when the input cannot be read.
FeedResult feed(CaptureDSPCore& core, const FeedOptions& options,
                const std::function<void(const BlockRing::Block&)>& consume);

// "cu8", "cs8", "cs16", "cf32", "f32"; throws std::invalid_argument otherwise.
SampleFormat formatFromText(const std::string& text);

// An output file, or standard output for "-"; closes what it opened.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    void write(const void* data, std::size_t bytes);
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};

} // namespace corvane::engine::probe
