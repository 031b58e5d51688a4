/*
 * Runs each operation of Kernels and of PortableKernels on the same random inputs and requires
 * them to agree within a tolerance given per operation, at several pointer alignments. Since VOLK
 * settles its choice of implementations within a process, a second test starts this same program
 * again for each round of choices and has the child repeat the comparison. The remaining tests
 * hold both families to fixed values for conversions, rail counts, empty input and edge cases.
 */
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/DSP/Kernels/PortableKernels.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <volk/volk.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace corvane::engine {
namespace {

constexpr int64_t kN = 1003; // not a multiple of any SIMD width, so the tails run too

// n elements starting `shift` elements past a 64-byte boundary: the same values seen through
// pointers of every alignment the kernel interface allows. VOLK takes its aligned kernels only
// when every pointer of a call is 64-byte aligned, its unaligned ones otherwise.
template <typename T> class Shifted {
public:
    // The spare elements pay for moving the start: up to 64 bytes for rounding up to the boundary
    // and 4 elements for the shift, so shift must stay within 0 to 4.
    Shifted(int64_t n, int shift) : storage_(static_cast<std::size_t>(n) + 64 / sizeof(T) + 4), size_(n) {
        const auto start = reinterpret_cast<uintptr_t>(storage_.data());
        // Rounds the address up to a multiple of 64: 100 becomes 163 / 64 · 64 = 128, and 128
        // stays 128. The shift counts elements, so 3 means 12 bytes for a float but 3 bytes for a
        // uint8_t.
        data_ = reinterpret_cast<T*>((start + 63) / 64 * 64) + shift;
    }
    T* data() { return data_; }
    const T* data() const { return data_; }
    int64_t size() const { return size_; }
    T& operator[](int64_t i) { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }

private:
    std::vector<T> storage_;
    // Points into storage_, so it is valid only together with the object that owns that vector.
    T* data_;
    int64_t size_;
};

// Where each buffer of a run starts relative to a 64-byte boundary, in elements: next() gives the
// shift of the next buffer made.
struct Layout {
    std::string name;
    std::vector<int> shifts; // cycled through
    std::size_t made = 0;
    // With shifts {0, 3} the buffers made get 0, 3, 0, 3 and so on. shifts must not be empty,
    // since its size is the divisor.
    int next() { return shifts[made++ % shifts.size()]; }
};

struct Inputs {
    // Members are initialised in the order declared here, which decides the shift each one draws
    // from the layout: under "mixed", a gets 0, b gets 1 and iq gets 2.
    Shifted<float> a, b, iq, iq2, phase, ncoPhase, power, db, taps, paired, x;
    Shifted<uint8_t> u8;
    Shifted<int8_t> s8;
    Shifted<int16_t> s16;

    // Takes the layout by reference so that the output buffers made later continue the same cycle.
    explicit Inputs(Layout& layout)
        : a(kN, layout.next()), b(kN, layout.next()), iq(2 * kN, layout.next()), iq2(2 * kN, layout.next()),
          phase(kN, layout.next()), ncoPhase(kN, layout.next()), power(kN, layout.next()),
          db(kN, layout.next()), taps(31, layout.next()), paired(64, layout.next()), x(kN, layout.next()),
          u8(2 * kN, layout.next()), s8(2 * kN, layout.next()), s16(2 * kN, layout.next()) {
        // All fills draw from this one generator with a fixed seed, so adding or moving a fill
        // changes the values of those after it.
        std::mt19937 rng(20261215);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        auto fill = [](auto& v, auto gen) {
            for (auto& e : v) {
                e = gen();
            }
        };
        fill(a, [&] { return unit(rng); });
        fill(b, [&] { return unit(rng); });
        fill(iq, [&] { return unit(rng); });
        fill(iq2, [&] { return unit(rng); });
        // ±8 rad goes past a full turn on both sides, which makes sincos reduce its argument, and
        // also serves as over-range I/Q for the rail counters.
        fill(phase, [&] { return 8.0f * unit(rng); });
        fill(ncoPhase, [&] { return std::numbers::pi_v<float> * (1.0f + unit(rng)); }); // [0, 2π)
        // Spans 24 decades. About one value in twenty is replaced by zero, so that powerToDB also
        // meets its floor in the middle of a vector.
        fill(power, [&] { return std::pow(10.0f, 12.0f * unit(rng)) * (unit(rng) > -0.9f ? 1.0f : 0.0f); });
        fill(db, [&] { return 60.0f * unit(rng); });
        fill(taps, [&] { return unit(rng); });
        fill(x, [&] { return unit(rng); });
        // The full integer ranges, ends included, so that the random data can contain values on
        // the rails.
        std::uniform_int_distribution<int> byte(0, 255), sbyte(-128, 127), word(-32768, 32767);
        for (int64_t i = 0; i < 2 * kN; ++i) {
            u8[i] = static_cast<uint8_t>(byte(rng));
            s8[i] = static_cast<int8_t>(sbyte(rng));
            s16[i] = static_cast<int16_t>(word(rng));
        }
        // The 31 taps paired, padded to 64 (the storage starts zeroed): each window reads 32 samples.
        for (int j = 0; j < 31; ++j) {
            paired[2 * j] = paired[2 * j + 1] = taps[j];
        }
    }
};

using Run = std::function<void(float* out)>;

// One comparison. Results that are not arrays, such as a mean, a count or a final state, are
// written into `out` as floats so that each row can be checked by the same loop.
struct AgreementRow {
    std::string operation;
    double tolerance; // largest allowed |vector − portable|
    int64_t outputSize;
    Run vector;
    Run portable;
};

// The same body once per family: `K` names the family inside it.
#define BOTH(...)                                                                                            \
    [&](float* out) {                                                                                        \
        namespace K = Kernels;                                                                               \
        __VA_ARGS__;                                                                                         \
    },                                                                                                       \
        [&](float* out) {                                                                                    \
            namespace K = PortableKernels;                                                                   \
            __VA_ARGS__;                                                                                     \
        }

// Every operation of both families on the same inputs, each input and output placed by the layout.
void expectFamiliesAgree(Layout layout) {
    // The rows below capture by reference, so the inputs, sizes and step must outlive them; all
    // are locals of this function and the rows run before it returns.
    const Inputs in(layout);
    const float* a = in.a.data();
    const float* b = in.b.data();
    const int64_t n = kN;
    // The number of positions at which 31 taps fit into 1003 samples at a step of 4: 972 / 4 + 1 =
    // 244.
    const int64_t firOut = (n - 31) / 4 + 1;
    const std::complex<float> step = std::polar(1.0f, 0.37f);
    // The paired filter reads 32 samples per window, one more than the plain one, so it has 971 /
    // 4 + 1 = 243 positions. Using firOut here would read past the input.
    const int64_t pairedOut = (n - 32) / 4 + 1;

    const std::vector<AgreementRow> rows = {
        {"convertCU8", 0, 2 * n, BOTH(K::convertCU8(in.u8.data(), out, 2 * n))},
        {"convertCS8", 0, 2 * n, BOTH(K::convertCS8(in.s8.data(), out, 2 * n))},
        {"convertCS16", 0, 2 * n, BOTH(K::convertCS16(in.s16.data(), out, 2 * n))},
        {"countAtRailsCU8", 0, 2,
         BOTH(auto r = K::countAtRailsCU8(in.u8.data(), 2 * n); out[0] = float(r.clipped); out[1] = r.peak)},
        {"countAtRailsCS8", 0, 2,
         BOTH(auto r = K::countAtRailsCS8(in.s8.data(), 2 * n); out[0] = float(r.clipped); out[1] = r.peak)},
        {"countAtRailsCS16", 0, 2,
         BOTH(auto r = K::countAtRailsCS16(in.s16.data(), 2 * n); out[0] = float(r.clipped);
              out[1] = r.peak)},
        {"countAtRailsCF32", 0, 2,
         BOTH(auto r = K::countAtRailsCF32(in.iq.data(), 2 * n); out[0] = float(r.clipped); out[1] = r.peak)},
        // phase spans ±8: most pairs are past full scale, and an odd count leaves a value uncounted.
        {"countAtRailsCF32 past full scale", 0, 2,
         BOTH(auto r = K::countAtRailsCF32(in.phase.data(), n); out[0] = float(r.clipped); out[1] = r.peak)},
        {"copyCountingRailsCF32", 0, n + 2,
         BOTH(auto r = K::copyCountingRailsCF32(in.phase.data(), out + 2, n); out[0] = float(r.clipped);
              out[1] = r.peak)},
        {"copyCountingRailsCF32 odd count", 0, n + 1,
         BOTH(auto r = K::copyCountingRailsCF32(in.phase.data(), out + 2, n - 1); out[0] = float(r.clipped);
              out[1] = r.peak)},
        {"clear", 0, n, BOTH(std::fill(out, out + n, 5.0f); K::clear(out, n))},
        {"copy", 0, n, BOTH(K::copy(a, out, n))},
        {"add", 0, n, BOTH(K::add(a, b, out, n))},
        {"multiply", 0, n, BOTH(K::multiply(a, b, out, n))},
        {"scaleAdd", 0, n, BOTH(K::scaleAdd(a, 3.5f, -0.25f, out, n))},
        {"clip", 0, n, BOTH(K::clip(a, -0.5f, 0.25f, out, n))},
        {"maxInPlace", 0, n, BOTH(std::copy(a, a + n, out); K::maxInPlace(out, b, n))},
        {"mean", 1e-6, 1, BOTH(out[0] = K::mean(a, n))},
        {"mean of 3", 1e-6, 1, BOTH(out[0] = K::mean(a, 3))},
        {"meanSquare", 1e-6, 1, BOTH(out[0] = K::meanSquare(a, n))},
        {"maxMagnitude", 0, 1, BOTH(out[0] = K::maxMagnitude(a, n))},
        {"max", 0, 1, BOTH(out[0] = K::max(a, n))},
        {"min", 0, 1, BOTH(out[0] = K::min(a, n))},
        {"deinterleave", 0, 2 * n, BOTH(K::deinterleave(in.iq.data(), out, out + n, n))},
        {"interleave", 0, 2 * n, BOTH(K::interleave(a, b, out, n))},
        {"magnitude", 1e-6, n, BOTH(K::magnitude(a, b, out, n))},
        {"magnitudeSquared", 1e-6, n, BOTH(K::magnitudeSquared(a, b, out, n))},
        {"complexMultiply", 1e-6, 2 * n,
         BOTH(K::complexMultiply(a, b, in.x.data(), in.phase.data(), out, out + n, n))},
        {"complexMultiply conjugateB", 1e-6, 2 * n,
         BOTH(K::complexMultiply(a, b, in.x.data(), in.phase.data(), out, out + n, n, true))},
        {"atan2", 1e-6, n, BOTH(K::atan2(a, b, out, n))},
        {"sincos", 1e-5, 2 * n, BOTH(K::sincos(in.phase.data(), out, out + n, n))},
        {"sincos on the NCO's phases", 1e-5, 2 * n, BOTH(K::sincos(in.ncoPhase.data(), out, out + n, n))},
        {"sincos on the NCO's phases, the sine over them", 1e-5, 2 * n,
         BOTH(std::copy(in.ncoPhase.data(), in.ncoPhase.data() + n, out); K::sincos(out, out, out + n, n))},
        {"sincos on the NCO's phases, the cosine over them", 1e-5, 2 * n,
         BOTH(std::copy(in.ncoPhase.data(), in.ncoPhase.data() + n, out + n);
              K::sincos(out + n, out, out + n, n))},
        {"sincos, the sine over the phases", 1e-5, 2 * n,
         BOTH(std::copy(in.phase.data(), in.phase.data() + n, out); K::sincos(out, out, out + n, n))},
        {"sincos, the cosine over the phases", 1e-5, 2 * n,
         BOTH(std::copy(in.phase.data(), in.phase.data() + n, out + n); K::sincos(out + n, out, out + n, n))},
        {"hannWindow", 0, n, BOTH(K::hannWindow(out, n))},
        {"powerToDB", 1e-3, n, BOTH(K::powerToDB(in.power.data(), out, n))},
        {"powerToDB floor -90", 1e-3, n, BOTH(K::powerToDB(in.power.data(), out, n, -90.0f))},
        {"dbToPower", 0, n, BOTH(K::dbToPower(in.db.data(), out, n))},
        {"firDecimate", 1e-5, 2 * firOut,
         BOTH(K::firDecimate(a, b, in.taps.data(), 31, 4, out, out + firOut, firOut))},
        {"firDecimateReal", 1e-5, firOut, BOTH(K::firDecimateReal(a, in.taps.data(), 31, 4, out, firOut))},
        {"onePoleLowPass", 0, n + 1,
         BOTH(float state = 0.3f; K::onePoleLowPass(a, out, n, 0.05f, state); out[n] = state)},
        {"firDecimateInterleaved", 1e-5, 2 * firOut,
         BOTH(K::firDecimateInterleaved(in.iq.data(), in.taps.data(), 31, 4, out, firOut))},
        {"firDecimatePaired", 1e-5, 2 * pairedOut,
         BOTH(K::firDecimatePaired(in.iq.data(), in.paired.data(), 64, 4, out, pairedOut))},
        // Past the steps of 32: one, two and three vectors of 8.
        {"firDecimatePaired 8", 1e-5, 2 * pairedOut,
         BOTH(K::firDecimatePaired(in.iq.data(), in.paired.data(), 8, 4, out, pairedOut))},
        {"firDecimatePaired 48", 1e-5, 2 * pairedOut,
         BOTH(K::firDecimatePaired(in.iq.data(), in.paired.data(), 48, 4, out, pairedOut))},
        {"firDecimatePaired 56", 1e-5, 2 * pairedOut,
         BOTH(K::firDecimatePaired(in.iq.data(), in.paired.data(), 56, 4, out, pairedOut))},
        {"rotateInterleaved", 1e-5, 2 * 256 + 2,
         BOTH(std::complex<float> phasor = std::polar(1.0f, 0.5f);
              K::rotateInterleaved(in.iq.data(), out, 256, phasor, step); out[512] = phasor.real();
              out[513] = phasor.imag())},
        {"rotateByTable", 1e-6, 2 * n,
         BOTH(K::rotateByTable(in.iq.data(), in.iq2.data(), std::polar(1.0f, 0.5f), out, n))},
        {"multiplyConjugateInterleaved", 1e-6, 2 * n,
         BOTH(K::multiplyConjugateInterleaved(in.iq.data(), in.iq2.data(), out, n))},
        {"atan2Interleaved", 1e-6, n, BOTH(K::atan2Interleaved(in.iq.data(), out, n))},
        {"magnitudeInterleaved", 1e-6, n, BOTH(K::magnitudeInterleaved(in.iq.data(), out, n))},
    };
#undef BOTH

    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        // The two outputs also draw shifts from the layout, so under a mixed one they may differ
        // in alignment from each other and from the inputs.
        Shifted<float> vector(row.outputSize, layout.next());
        Shifted<float> portable(row.outputSize, layout.next());
        // Both buffers start from the same odd value. An element that one family writes and the
        // other leaves alone then shows up as a difference, where fresh zeros could pass for a
        // result.
        std::fill(vector.begin(), vector.end(), -7.0f);
        std::fill(portable.begin(), portable.end(), -7.0f);
        row.vector(vector.data());
        row.portable(portable.data());
        double worst = 0.0;
        for (int64_t i = 0; i < row.outputSize; ++i) {
            // Has to be checked separately: std::max(worst, NaN) returns worst, so a NaN would
            // slip through the comparison below.
            ASSERT_FALSE(std::isnan(vector[i])) << "at " << i;
            worst = std::max(worst, std::fabs(static_cast<double>(vector[i]) - portable[i]));
        }
        EXPECT_LE(worst, row.tolerance);
    }
}

// All 64-byte aligned (VOLK's aligned kernels), all off by the same 1, 2 or 3 floats, and each
// buffer off by its own amount, so that one call mixes aligned and unaligned pointers.
TEST(Kernels, BothFamiliesAgreeOnTheSameRandomInputs) {
    const std::vector<Layout> layouts = {
        {"aligned", {0}},      {"1 float off", {1}},          {"2 floats off", {2}},
        {"3 floats off", {3}}, {"mixed", {0, 1, 2, 3, 0, 2}}, {"every other aligned", {0, 3}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // Passed by value, so each run counts its buffers from zero.
        expectFamiliesAgree(layout);
    }
}

// VOLK picks one implementation per kernel for this machine, so the run above only meets those;
// another machine takes others (SSE where there is no AVX). Here the agreement test runs again in
// a child process once per round, VOLK's preferences file naming for every kernel the round's
// aligned and unaligned implementation in turn, until every implementation of this machine's VOLK
// has had its run. kVolkKernels names every VOLK kernel that Kernels.cpp calls.
struct VolkKernel {
    // Spelled exactly as VOLK's preferences file expects it. The macro takes the name and the
    // descriptor function from one token, so the two cannot drift apart.
    const char* name;
    volk_func_desc_t (*describe)();
};
// clang-format off
#define VOLK_KERNEL(k) VolkKernel{#k, k##_get_func_desc}
// clang-format on
const VolkKernel kVolkKernels[] = {
    VOLK_KERNEL(volk_8i_s32f_convert_32f),
    VOLK_KERNEL(volk_16i_s32f_convert_32f),
    VOLK_KERNEL(volk_32f_x2_add_32f),
    VOLK_KERNEL(volk_32f_x2_multiply_32f),
    VOLK_KERNEL(volk_32f_x2_max_32f),
    VOLK_KERNEL(volk_32f_accumulator_s32f),
    VOLK_KERNEL(volk_32f_x2_dot_prod_32f),
    VOLK_KERNEL(volk_32fc_deinterleave_32f_x2),
    VOLK_KERNEL(volk_32f_x2_interleave_32fc),
    VOLK_KERNEL(volk_32f_sin_32f),
    VOLK_KERNEL(volk_32f_cos_32f),
    VOLK_KERNEL(volk_32f_log2_32f),
    VOLK_KERNEL(volk_32fc_32f_dot_prod_32fc),
    VOLK_KERNEL(volk_32fc_s32fc_x2_rotator_32fc),
    VOLK_KERNEL(volk_32fc_x2_multiply_conjugate_32fc),
    VOLK_KERNEL(volk_32fc_magnitude_32f),
};
#undef VOLK_KERNEL

// The exit status of this program run with `filter` and VOLK reading its preferences from `dir`;
// gtest's report goes to `report`.
int runChild(const std::string& filter, const std::string& dir, const std::string& report) {
    std::string self(4096, '\0');
    // readlink does not terminate what it writes, so the returned length is what cuts the string
    // to size below.
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find this program: " << std::strerror(errno);
        return -1;
    }
    self.resize(static_cast<std::size_t>(length));
    std::string filterArg = "--gtest_filter=" + filter;
    std::string briefArg = "--gtest_brief=1";
    std::string reportArg = "--gtest_output=json:" + report;
    // argv holds pointers into the strings above, which must therefore stay alive and unchanged
    // until posix_spawn has returned. The closing null marks the end of the list.
    std::vector<char*> argv = {self.data(), filterArg.data(), briefArg.data(), reportArg.data(), nullptr};
    std::vector<std::string> env = {"VOLK_CONFIGPATH=" + dir};
    for (char** e = environ; *e != nullptr; ++e) {
        // Inherited settings are left out: a second VOLK_CONFIGPATH would compete with the one set
        // above, and VOLK_GENERIC would force the generic kernels whatever the file says. The
        // lengths 16 and 13 include the equals sign, so only these exact names match.
        if (std::strncmp(*e, "VOLK_CONFIGPATH=", 16) != 0 && std::strncmp(*e, "VOLK_GENERIC=", 13) != 0) {
            env.emplace_back(*e);
        }
    }
    // Collected only after env is complete, because a growing vector may move its strings and
    // leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data());
    // posix_spawn returns the error number itself, which is why the message uses rc and not errno.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << self << ": " << std::strerror(rc);
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only then is it repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(Kernels, BothFamiliesAgreeOnEveryVolkImplementation) {
    // mkdtemp replaces the six X's in place, so dir holds the real path afterwards and cannot be
    // const.
    std::string dir = ::testing::TempDir() + "kernels-volk-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << std::strerror(errno);
    // VOLK looks for volk/volk_config below VOLK_CONFIGPATH, hence the extra directory.
    ASSERT_EQ(mkdir((dir + "/volk").c_str(), 0700), 0) << std::strerror(errno);
    const std::string config = dir + "/volk/volk_config";
    const std::string report = dir + "/report.json";
    // Must match the name of the agreement test above, since it is both the child's filter and the
    // text looked for in its report. Naming that one test also keeps the child from running this
    // one and starting children of its own.
    const std::string agreement = "BothFamiliesAgreeOnTheSameRandomInputs";

    struct Choices {
        std::string name;
        std::vector<std::string> aligned, unaligned;
    };
    std::vector<Choices> kernels;
    std::size_t rounds = 0;
    for (const auto& kernel : kVolkKernels) {
        const volk_func_desc_t desc = kernel.describe();
        Choices c{kernel.name, {}, {}};
        for (std::size_t i = 0; i < desc.n_impls; ++i) {
            (desc.impl_alignment[i] ? c.aligned : c.unaligned).emplace_back(desc.impl_names[i]);
        }
        // An empty list would make the modulo below divide by zero, so the test stops here
        // instead.
        ASSERT_FALSE(c.unaligned.empty()) << kernel.name;
        if (c.aligned.empty()) {
            c.aligned = c.unaligned; // the aligned slot may take any implementation
        }
        // The longest list over all kernels sets the number of rounds, and shorter ones start
        // over. With 3 aligned and 5 unaligned choices there are 5 rounds, and the aligned ones go
        // 0, 1, 2, 0, 1.
        rounds = std::max({rounds, c.aligned.size(), c.unaligned.size()});
        kernels.push_back(std::move(c));
    }

    for (std::size_t round = 0; round < rounds; ++round) {
        std::string lines;
        for (const auto& c : kernels) {
            // One line per kernel: its name, the implementation for aligned calls, then the one
            // for unaligned calls.
            lines += c.name + " " + c.aligned[round % c.aligned.size()] + " " +
                     c.unaligned[round % c.unaligned.size()] + "\n";
        }
        {
            // Overwrites the choices of the round before. The inner block closes the stream, and
            // so flushes it, before the child reads the file.
            std::ofstream out(config, std::ios::trunc);
            out << lines;
            ASSERT_TRUE(out.good()) << config;
        }
        SCOPED_TRACE("VOLK preferences:\n" + lines);
        // Removes the report of the previous round, which could otherwise vouch for a child that
        // wrote none.
        std::remove(report.c_str());
        const int status = runChild("Kernels." + agreement, dir, report);
        // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status)));
        if (WIFEXITED(status)) {
            // A filter that matched nothing would pass without running anything.
            std::ifstream in(report);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(text.find("\"name\": \"" + agreement + "\""), std::string::npos) << text;
        }
    }
    // The files go first, as rmdir removes only empty directories.
    std::remove(report.c_str());
    std::remove(config.c_str());
    rmdir((dir + "/volk").c_str());
    rmdir(dir.c_str());
}

TEST(Kernels, ConversionsAreExact) {
    const uint8_t u8[] = {0, 127, 128, 255};
    const int8_t s8[] = {-128, 127};
    const int16_t s16[] = {-32768, 32767};
    using ConvertU8 = void (*)(const uint8_t*, float*, int64_t);
    for (ConvertU8 convert : {ConvertU8{Kernels::convertCU8}, ConvertU8{PortableKernels::convertCU8}}) {
        float out[4];
        convert(u8, out, 4);
        // Unsigned bytes map as (v − 127.5) / 127.5, so 0 and 255 reach −1 and 1 exactly, while
        // 127 and 128 lie just either side of zero; no code gives 0 itself.
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_FLOAT_EQ(out[1], -0.0039215689f);
        EXPECT_FLOAT_EQ(out[2], 0.0039215689f);
        EXPECT_EQ(out[3], 1.0f);
        // All 256 codes in one call, long enough for vector steps, compared exactly with the
        // table. The table in turn is compared with the formula, so the three cannot disagree.
        std::vector<uint8_t> all(256);
        std::vector<float> converted(256);
        for (int v = 0; v < 256; ++v) {
            all[v] = static_cast<uint8_t>(v);
        }
        convert(all.data(), converted.data(), 256);
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(converted[v], kCU8ToFloat[v]) << v;
            ASSERT_EQ(kCU8ToFloat[v], static_cast<float>((v - 127.5) / 127.5)) << v;
        }
    }
    for (auto convert : {Kernels::convertCS8, PortableKernels::convertCS8}) {
        float out[2];
        convert(s8, out, 2);
        EXPECT_EQ(out[0], -1.0f);
        // Signed bytes are divided by 128, so the positive end stops at 127 / 128 = 0.9921875 and
        // only −128 reaches full scale.
        EXPECT_EQ(out[1], 0.9921875f);
    }
    for (auto convert : {Kernels::convertCS16, PortableKernels::convertCS16}) {
        float out[2];
        convert(s16, out, 2);
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(out[1], 32767.0f / 32768.0f);
    }
}

struct RailRow {
    const char* name;
    // True asks the Kernels family and false the PortableKernels one, which lets a single row hold
    // both to the same expectation.
    std::function<RailCount(bool vectorFamily)> count;
    RailCount expected;
};

template <typename T> std::function<RailCount(bool)> rails(std::vector<T> values) {
    // Captures the values by copy, because the returned function outlives the argument.
    return [values](bool vectorFamily) {
        // Counts single values, not pairs. The counters pair them up themselves, and an odd last
        // value is ignored.
        const auto n = static_cast<int64_t>(values.size());
        if constexpr (std::is_same_v<T, uint8_t>) {
            return vectorFamily ? Kernels::countAtRailsCU8(values.data(), n)
                                : PortableKernels::countAtRailsCU8(values.data(), n);
        } else if constexpr (std::is_same_v<T, int8_t>) {
            return vectorFamily ? Kernels::countAtRailsCS8(values.data(), n)
                                : PortableKernels::countAtRailsCS8(values.data(), n);
        } else if constexpr (std::is_same_v<T, int16_t>) {
            return vectorFamily ? Kernels::countAtRailsCS16(values.data(), n)
                                : PortableKernels::countAtRailsCS16(values.data(), n);
        } else {
            return vectorFamily ? Kernels::countAtRailsCF32(values.data(), n)
                                : PortableKernels::countAtRailsCF32(values.data(), n);
        }
    };
}

TEST(Kernels, RailCounters) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A count is in I/Q pairs: 0 and 255 in the same pair make 1, not 2. The peak is the largest
    // distance from the centre on either side, so for {100, 140} it is 27.5 / 127.5. An integer
    // code at the positive rail counts as clipped even where its peak reads below 1, as with 127 /
    // 128.
    const std::vector<RailRow> rows = {
        {"cu8 (0, 128) counts, peak 1", rails<uint8_t>({0, 128}), {1, 1.0f}},
        {"cu8 both rails count once", rails<uint8_t>({0, 255, 128, 128}), {1, 1.0f}},
        {"cu8 all 128", rails<uint8_t>({128, 128, 128, 128}), {0, 0.5f / 127.5f}},
        {"cu8 odd trailing value ignored", rails<uint8_t>({128, 128, 0}), {0, 0.5f / 127.5f}},
        {"cu8 one value", rails<uint8_t>({0}), {0, 0.0f}},
        {"cu8 empty", rails<uint8_t>({}), {0, 0.0f}},
        {"cu8 low side", rails<uint8_t>({100, 140}), {0, 27.5f / 127.5f}},
        {"cs8 -128 reads 1", rails<int8_t>({-128, 0, 3, 4}), {1, 1.0f}},
        {"cs8 127", rails<int8_t>({127, 127}), {1, 127.0f / 128.0f}},
        {"cs8 inside", rails<int8_t>({5, -3}), {0, 5.0f / 128.0f}},
        {"cs8 negative side", rails<int8_t>({-9, -3}), {0, 9.0f / 128.0f}},
        {"cs16 -32768", rails<int16_t>({-32768, 0}), {1, 1.0f}},
        {"cs16 32767", rails<int16_t>({1, 32767, 2, 2}), {1, 32767.0f / 32768.0f}},
        {"cs16 inside", rails<int16_t>({100, -200}), {0, 200.0f / 32768.0f}},
        {"cf32 (1, 0) counts", rails<float>({1.0f, 0.0f}), {1, 1.0f}},
        {"cf32 inside", rails<float>({0.5f, -0.99f}), {0, 0.99f}},
        {"cf32 over full scale", rails<float>({-1.5f, 0.2f, 0.1f, 0.1f}), {1, 1.5f}},
        {"cf32 empty", rails<float>({}), {0, 0.0f}},
        // Four pairs and more, so that the vector steps meet them, and a tail after them.
        {"cf32 a NaN I hides its pair's Q from the peak",
         rails<float>({nan, 0.9f, 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, -0.3f}),
         {0, 0.3f}},
        {"cf32 a NaN Q leaves its pair's I",
         rails<float>({0.9f, nan, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}),
         {0, 0.9f}},
        {"cf32 NaN never counts", rails<float>({nan, nan, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}), {0, 0.0f}},
        {"cf32 rails in the steps and the tail",
         rails<float>({0.1f, 0.1f, 1.0f, 1.0f, 0.1f, -2.0f, 0.1f, 0.1f, -1.0f, 0.5f, 0.25f}),
         {3, 2.0f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Compared without a tolerance, peak included.
        EXPECT_EQ(row.count(true), row.expected);
        EXPECT_EQ(row.count(false), row.expected);
    }
}

// The fused copy reports what the plain count reports and leaves an exact copy, at lengths around
// every vector width, with the peak and the clipped pairs placed at the ends.
TEST(Kernels, CopyingRailCountCopiesAndCounts) {
    for (const int64_t values : {0, 1, 2, 3, 7, 8, 9, 31, 32, 33, 63, 64, 65, 1001}) {
        SCOPED_TRACE(values);
        std::vector<float> in(static_cast<std::size_t>(values));
        int64_t clipped = 0;
        float peak = 0.0f;
        for (int64_t i = 0; i < values; ++i) {
            // The background stays within ±0.25, so only the values planted below can clip or set
            // the peak when there is a whole pair to plant them in.
            in[i] = 0.25f * std::sin(0.1f * static_cast<float>(i));
        }
        // A rail in the first pair and past it in the last whole pair; the odd trailing value is ignored.
        const int64_t whole = values / 2 * 2;
        // With 2 or 3 values the first pair is also the last, so only one rail is planted. From 4
        // values on there are two different pairs and the expected count is 2.
        if (whole >= 2) {
            in[0] = -1.0f;
            ++clipped;
        }
        if (whole >= 4) {
            // whole − 1 is the Q of the last whole pair: for 7 values whole is 6 and the index is
            // 5.
            in[whole - 1] = 1.5f;
            ++clipped;
        }
        if (values % 2 == 1) {
            // Larger than everything else, so it would show at once if it reached the peak. It
            // still has to be copied, as the comparison over the full length checks.
            in[values - 1] = 3.0f;
        }
        for (int64_t i = 0; i < whole; ++i) {
            peak = std::max(peak, std::fabs(in[i]));
        }
        for (const bool vectorFamily : {true, false}) {
            SCOPED_TRACE(vectorFamily ? "vector" : "portable");
            // One element more than the input, keeping its fill value unless the kernel writes
            // past the count.
            std::vector<float> out(in.size() + 1, -7.0f);
            const RailCount r = vectorFamily ? Kernels::copyCountingRailsCF32(in.data(), out.data(), values)
                                             : PortableKernels::copyCountingRailsCF32(in.data(), out.data(), values);
            EXPECT_EQ(r, (RailCount{clipped, peak}));
            EXPECT_EQ(r, PortableKernels::countAtRailsCF32(in.data(), values));
            EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
            EXPECT_EQ(out.back(), -7.0f) << "wrote past the count";
        }
    }
}

TEST(Kernels, EmptyVectorsAndEdgeValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float one = 1.0f;
    // Both families: statistics of nothing.
    EXPECT_EQ(Kernels::max(&one, 0), -inf);
    // Nothing to compare gives −∞ for max and +∞ for min, the values that leave any later
    // comparison unaffected. The averages and the largest magnitude below give 0 instead.
    EXPECT_EQ(PortableKernels::max(&one, 0), -inf);
    EXPECT_EQ(Kernels::min(&one, 0), inf);
    EXPECT_EQ(PortableKernels::min(&one, 0), inf);
    for (auto stat : {Kernels::mean, PortableKernels::mean, Kernels::meanSquare, PortableKernels::meanSquare,
                      Kernels::maxMagnitude, PortableKernels::maxMagnitude}) {
        EXPECT_EQ(stat(&one, 0), 0.0f);
    }
    for (auto toDB : {Kernels::powerToDB, PortableKernels::powerToDB}) {
        // Zero and negative power have no finite real logarithm and must come out at the floor,
        // while a power of 1 is 0 dB.
        const float power[] = {0.0f, 1.0f, -3.0f};
        float out[3];
        toDB(power, out, 3, -200.0f);
        EXPECT_NEAR(out[0], -200.0f, 1e-3);
        EXPECT_NEAR(out[1], 0.0f, 1e-3);
        EXPECT_NEAR(out[2], -200.0f, 1e-3);
    }
    // A cutoff or a rate of zero gives a coefficient of 1 instead of a division by zero. The
    // regular case, 4000 at 48000, is 1 − exp(−2π / 12), about 0.408.
    EXPECT_EQ(Kernels::onePoleCoefficient(0.0, 48000.0), 1.0f);
    EXPECT_EQ(Kernels::onePoleCoefficient(4000.0, 0.0), 1.0f);
    EXPECT_NEAR(Kernels::onePoleCoefficient(4000.0, 48000.0), 1.0 - std::exp(-2.0 * std::numbers::pi / 12.0),
                1e-7);

    const float theta = 0.7f;
    const float re = std::cos(theta), im = std::sin(theta);
    for (auto multiply : {Kernels::complexMultiply, PortableKernels::complexMultiply}) {
        float outRe = 0.0f, outIm = 0.0f;
        // A number of length 1 times its own conjugate is 1 + 0i, so an ignored conjugate flag
        // would show as an angle of 1.4 rad.
        multiply(&re, &im, &re, &im, &outRe, &outIm, 1, true);
        EXPECT_NEAR(outRe, 1.0f, 1e-6);
        EXPECT_NEAR(outIm, 0.0f, 1e-6);
    }
    // atan2's quadrants and signed zeros, in both forms.
    const double pi = std::numbers::pi;
    // Paired by index with xs. They cover the origin, the negative x axis approached from +0 and
    // from −0, which gives π and −π, both halves of the y axis, two diagonals and a steep angle.
    const float ys[] = {0.0f, 0.0f, -0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 3.0f};
    const float xs[] = {0.0f, -1.0f, -1.0f, 0.0f, 0.0f, -1.0f, -1.0f, 1e-3f};
    float iq[16];
    for (int i = 0; i < 8; ++i) {
        // Interleaved samples put x, the real part, first, whereas the split call takes y first.
        iq[2 * i] = xs[i];
        iq[2 * i + 1] = ys[i];
    }
    for (bool vectorFamily : {true, false}) {
        float split[8], interleaved[8];
        (vectorFamily ? Kernels::atan2 : PortableKernels::atan2)(ys, xs, split, 8);
        (vectorFamily ? Kernels::atan2Interleaved : PortableKernels::atan2Interleaved)(iq, interleaved, 8);
        for (int i = 0; i < 8; ++i) {
            const double expected = std::atan2(static_cast<double>(ys[i]), static_cast<double>(xs[i]));
            EXPECT_NEAR(split[i], expected, 1e-6) << i;
            EXPECT_NEAR(interleaved[i], expected, 1e-6) << i;
            // EXPECT_NEAR cannot tell −0 from +0, so the sign is compared separately.
            EXPECT_EQ(std::signbit(split[i]), std::signbit(expected)) << i;
        }
    }
    EXPECT_NEAR(std::atan2(-0.0, -1.0), -pi, 1e-12); // the reference itself: atan2(−0, −1) = −π
    // The vector steps and the plain tail give the same bits: the same values through a call of 8
    // (all steps) and calls of fewer (all tail).
    float stepped[8], tail[8];
    Kernels::atan2Interleaved(iq, stepped, 8);
    Kernels::atan2Interleaved(iq, tail, 5);
    // iq + 10 is the start of pair 5, so this call completes the 8 results begun by the call of 5.
    Kernels::atan2Interleaved(iq + 10, tail + 5, 3);
    for (int i = 0; i < 8; ++i) {
        // Comparing bit patterns is stricter than comparing floats, which would accept −0 for +0.
        EXPECT_EQ(std::bit_cast<uint32_t>(stepped[i]), std::bit_cast<uint32_t>(tail[i])) << i;
    }
    Kernels::atan2(ys, xs, stepped, 8);
    Kernels::atan2(ys, xs, tail, 7);
    // Here the split is 7 and 1, so even a single leftover value has to match.
    Kernels::atan2(ys + 7, xs + 7, tail + 7, 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(std::bit_cast<uint32_t>(stepped[i]), std::bit_cast<uint32_t>(tail[i])) << i;
    }

    float window[4] = {9, 9, 9, 9};
    // A count of 0 must write nothing, so the 9 stays.
    Kernels::hannWindow(window, 0);
    EXPECT_EQ(window[0], 9.0f);
    Kernels::hannWindow(window, 4);
    EXPECT_EQ(window[0], 0.0f);
    EXPECT_NEAR(window[1], 0.5f, 1e-7);
    // The window divides by n and not by n − 1: for n = 4 the values begin 0, 0.5, 1. With n − 1
    // the third would be 0.75.
    EXPECT_EQ(window[2], 1.0f);
}

TEST(KernelsDeathTest, NegativeCountStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    float x = 0.0f;
    // A negative count stops the process in both families instead of being treated as empty.
    EXPECT_DEATH(Kernels::clear(&x, -1), "negative");
    EXPECT_DEATH(PortableKernels::clear(&x, -1), "negative");
}

} // namespace
} // namespace corvane::engine
