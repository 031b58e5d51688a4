// End-to-end check of the narrow-FM path with real decoders: FM-modulates a 48 kHz AFSK recording
// into 2.4 MS/s complex baseband (+125 kHz offset, audio full scale at 2.5 kHz deviation, a 100 Hz
// tone at 600 Hz deviation), runs Channelizer and NFMDemodulator, and writes the audio as a 48 kHz
// 16-bit WAV for direwolf's atest and multimon-ng. It checks the sub-audible tap itself.
// Usage: afsk_chain in.wav out.wav
#include "EngineCore/DSP/Demodulators/NFMDemodulator.hpp"
#include "EngineCore/DSP/Mixers/Channelizer.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlan.hpp"
#include "EngineCore/FloatRing.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

namespace {

using namespace corvane::engine;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Has to stay a whole multiple of the 48 kHz input rate, because main upsamples by the integer
// quotient, here 50.
constexpr uint64_t kCaptureRate = 2400000;
constexpr int64_t kOffsetHz = 125000;
constexpr uint32_t kBandwidthHz = 12500;

uint32_t le32(const unsigned char* p) {
    // The top byte is cast before the shift because it would otherwise be shifted as a signed int,
    // which a byte of 128 or more overflows.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Mono 16-bit PCM WAV at 48 kHz, as gen_packets writes it; samples scaled to ±1.
bool readWav(const char* path, std::vector<float>& samples) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    // The size test comes first so that neither comparison reads past a short file.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool formatOK = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le32(bytes.data() + at + 4);
        const unsigned char* body = bytes.data() + at + 8;
        // A chunk that claims more bytes than the file holds rejects the file, which keeps every
        // later read of body in bounds.
        if (at + 8 + size > bytes.size()) {
            return false;
        }
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            // The size of at least 16 covers the last field read here, the bit depth at bytes 14
            // and 15.
            formatOK = (body[0] | body[1] << 8) == 1 && (body[2] | body[3] << 8) == 1 &&
                       le32(body + 4) == 48000 && (body[14] | body[15] << 8) == 16;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && formatOK) {
            // Samples are taken only after an accepted format chunk; an earlier data chunk is
            // skipped. An odd last byte is dropped.
            for (uint32_t i = 0; i + 1 < size; i += 2) {
                // The cast to int16_t restores the sign: bytes 00 80 give 0x8000, which becomes
                // -32768 and then -1.0.
                samples.push_back(static_cast<int16_t>(body[i] | body[i + 1] << 8) / 32768.0f);
            }
            return true;
        }
        // Chunks are padded to an even length that their size field leaves out: a size of 5
        // advances by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

bool writeWav(const char* path, const std::vector<float>& samples) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    auto put32 = [&](uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto put16 = [&](uint16_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);
    put16(1);
    put32(48000);
    // Bytes per second: 48000 mono samples of 2 bytes. The header fixes this rate, so the caller
    // has to pass 48 kHz audio.
    put32(96000);
    put16(2);
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(dataBytes);
    for (float s : samples) {
        // Clamping comes before scaling so that an overshoot such as 1.2 is written as 32767 and
        // does not wrap to a negative sample.
        put16(
            static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    }
    return std::fclose(f) == 0;
}

// Power (dB) of one frequency over a span, Hann windowed.
double toneDB(const std::vector<float>& x, std::size_t from, double hz, double rate) {
    // Correlates the windowed span with a single complex exponential, so hz need not fall on a
    // transform bin.
    std::complex<double> sum = 0.0;
    // Unsigned subtraction: from must not exceed x.size().
    const std::size_t n = x.size() - from;
    for (std::size_t k = 0; k < n; ++k) {
        const double w = 0.5 * (1.0 - std::cos(kTwoPi * k / n));
        sum += w * x[from + k] * std::polar(1.0, -kTwoPi * hz * k / rate);
    }
    // The sum is not divided by the length, so results compare only between spans of equal length.
    // The small term keeps silence from taking the logarithm of 0.
    return 20.0 * std::log10(std::abs(sum) + 1e-30);
}

// The strongest frequency between 20 and 400 Hz, from a zero-padded Hann spectrum.
double peakHz(const std::vector<float>& x, std::size_t from, double rate) {
    // At a tap rate of 1000 S/s, 65536 points put the bins about 0.015 Hz apart, far finer than
    // the 1 Hz tolerance in main.
    constexpr int64_t n = 65536;
    FFTPlan plan(n);
    std::vector<float> re(n, 0.0f), im(n, 0.0f), outRe(n), outIm(n);
    const std::size_t count = std::min<std::size_t>(x.size() - from, n);
    for (std::size_t k = 0; k < count; ++k) {
        // The window spans the samples present, not the padded length, so it falls to zero where
        // the padding begins.
        re[k] = x[from + k] * static_cast<float>(0.5 * (1.0 - std::cos(kTwoPi * k / count)));
    }
    plan.forward(re.data(), im.data(), outRe.data(), outIm.data());
    auto power = [&](int64_t k) {
        return std::log(double(outRe[k]) * outRe[k] + double(outIm[k]) * outIm[k]);
    };
    // Starting at 20 Hz keeps any constant offset from winning the search; at 1000 S/s this is bin
    // 1310.
    int64_t best = static_cast<int64_t>(20.0 / rate * n);
    for (int64_t k = best; k <= static_cast<int64_t>(400.0 / rate * n); ++k) {
        best = power(k) > power(best) ? k : best;
    }
    const double a = power(best - 1), b = power(best), c = power(best + 1);
    // Fits a parabola through the log powers of the peak and its neighbours. With a = 1, b = 3, c
    // = 2 the offset is 0.5 x -1 / -3, about 0.17 bin towards c.
    return (static_cast<double>(best) + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / n;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: afsk_chain in.wav out.wav\n");
        return 2;
    }
    std::vector<float> audioIn;
    if (!readWav(argv[1], audioIn) || audioIn.empty()) {
        std::fprintf(stderr, "afsk_chain: %s is not a 48 kHz mono 16-bit WAV\n", argv[1]);
        return 2;
    }
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    Channelizer channelizer(kCaptureRate, kOffsetHz, kBandwidthHz, DemodMode::nfm, 16384);
    NFMDemodulator demod;
    demod.configure(channelizer.outputRate(), kBandwidthHz);
    // Room for about four seconds of tap output. The rate is read after configure(), which is
    // given the channel rate.
    auto tapRing = std::make_shared<FloatRing>(4 * static_cast<int64_t>(demod.subAudibleRate()));
    demod.setSubAudibleTap(tapRing);

    SampleStorage capture(16384, SampleFormat::cf32), channel(channelizer.maxOutput(), SampleFormat::cf32);
    SampleStorage audioBlock(channelizer.maxOutput(), SampleFormat::f32),
        rawBlock(channelizer.maxOutput(), SampleFormat::f32);
    std::vector<float> audioOut, rawOut, tap, tapPiece(4096);
    const int64_t upsample = static_cast<int64_t>(kCaptureRate / 48000);
    const int64_t total = static_cast<int64_t>(audioIn.size()) * upsample;
    double phase = 0.0;
    // The inner loop advances at, one step per capture sample.
    for (int64_t at = 0; at < total;) {
        const int64_t n = std::min<int64_t>(16384, total - at);
        auto* iq = static_cast<float*>(capture.base());
        for (int64_t k = 0; k < n; ++k, ++at) {
            // Linear interpolation of the 48 kHz audio to the capture rate.
            const int64_t i = at / upsample;
            const double frac = static_cast<double>(at % upsample) / static_cast<double>(upsample);
            // The last input sample ramps down to 0, as no sample follows it.
            const double next = i + 1 < static_cast<int64_t>(audioIn.size()) ? audioIn[i + 1] : 0.0;
            const double audio = audioIn[i] + frac * (next - audioIn[i]);
            const double t = static_cast<double>(at) / kCaptureRate;
            const double hz = kOffsetHz + 2500.0 * audio + 600.0 * std::sin(kTwoPi * 100.0 * t);
            // The phase accumulates across blocks, since a jump at a block edge would demodulate
            // as a click. The wrap keeps it small, so precision does not fade over a long
            // recording.
            phase = std::fmod(phase + kTwoPi * hz / kCaptureRate, kTwoPi);
            iq[2 * k] = static_cast<float>(0.7 * std::cos(phase));
            iq[2 * k + 1] = static_cast<float>(0.7 * std::sin(phase));
        }
        const int64_t m = channelizer.process(capture.view(n), channel.view());
        SampleBuffer raw = rawBlock.view();
        // raw goes in by pointer, and its count is read afterwards as the number of discriminator
        // samples to keep.
        const int64_t produced = demod.process(channel.view(m), audioBlock.view(), &raw);
        const auto* a = static_cast<const float*>(audioBlock.base());
        const auto* r = static_cast<const float*>(rawBlock.base());
        audioOut.insert(audioOut.end(), a, a + produced);
        rawOut.insert(rawOut.end(), r, r + raw.count);
        // Emptied after each block: 16384 capture samples last about 6.8 ms, or some 7 tap
        // samples, far below the ring's capacity.
        const int64_t got = tapRing->pop(tapPiece);
        tap.insert(tap.end(), tapPiece.begin(), tapPiece.begin() + got);
    }
    if (!writeWav(argv[2], audioOut)) {
        std::fprintf(stderr, "afsk_chain: cannot write %s\n", argv[2]);
        return 2;
    }

    const double tapRate = demod.subAudibleRate();
    const double tonePeak = peakHz(tap, tap.size() / 6, tapRate);
    // The first sixth is left out of each measurement, here and for the tap, so that the filters'
    // start-up does not count.
    const std::size_t settle = audioOut.size() / 6;
    const double audioDB = toneDB(audioOut, settle, 100.0, channelizer.outputRateHz());
    const double rawDB = toneDB(rawOut, settle, 100.0, channelizer.outputRateHz());
    std::printf("audio samples %zu at %u S/s; tap %zu samples at %.2f S/s, dropped %ld\n", audioOut.size(),
                channelizer.outputRate(), tap.size(), tapRate, static_cast<long>(tapRing->dropped()));
    std::printf("tap peak %.3f Hz; 100 Hz in the audio %.2f dB below the discriminator\n", tonePeak,
                rawDB - audioDB);
    // Every check runs even after one fails, so one run reports them all. Exit code 1 means a
    // failed check, 2 a usage or file error.
    bool ok = true;
    if (std::fabs(tapRate - 1000.0) > 5.0) {
        std::printf("FAIL: the tap runs at %.2f S/s, not about 1000\n", tapRate);
        ok = false;
    }
    if (std::fabs(tonePeak - 100.0) > 1.0) {
        std::printf("FAIL: the tap's spectral peak is %.3f Hz, not within 1 Hz of 100 Hz\n", tonePeak);
        ok = false;
    }
    if (rawDB - audioDB < 12.0) {
        std::printf("FAIL: the 100 Hz tone is only %.2f dB weaker in the audio\n", rawDB - audioDB);
        ok = false;
    }
    return ok ? 0 : 1;
}
