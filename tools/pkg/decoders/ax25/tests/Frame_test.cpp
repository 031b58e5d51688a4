/*
 * Builds AX.25 frames byte by byte and checks what parse makes of them: the split fields of a good
 * frame, or the exact error text of a malformed one. The address helper encodes each address
 * field, and its end bit decides where the address list stops and the control byte is looked for.
 */
#include "pkg/decoders/ax25/Frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace corvane::tools::ax25 {
namespace {

// Characters sit one bit to the left, padded with spaces to six. The seventh byte holds the
// repeated flag in bit 7, the SSID in bits 1 to 4 and the end mark in bit 0: WIDE2-2 as the last
// address gives 0x60 | 4 | 1 = 0x65. An SSID above 15 would run into the 0x60 bits.
std::string address(const std::string& call, int ssid, bool last, bool repeated = false) {
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) {
        out += static_cast<char>((i < call.size() ? call[i] : ' ') << 1);
    }
    out += static_cast<char>((repeated ? 0x80 : 0) | 0x60 | ssid << 1 | (last ? 1 : 0));
    return out;
}

TEST(Ax25FrameTest, AddressesControlPidAndInfo) {
    const auto parsed = parse(address("APRS", 0, false) + address("N0CALL", 9, false) +
                              address("WIDE1", 1, false, true) + address("WIDE2", 2, true) + "\x13\xf0hi");
    const auto& f = std::get<Frame>(parsed);
    EXPECT_EQ(f.dest.text(), "APRS");
    EXPECT_EQ(f.source.text(), "N0CALL-9");
    EXPECT_EQ(f.pathString(), "WIDE1-1*,WIDE2-2");
    EXPECT_EQ(f.control, 0x13);
    EXPECT_EQ(f.pid, 0xf0);
    EXPECT_EQ(f.info, "hi");
}

TEST(Ax25FrameTest, MalformedFramesSayWhy) {
    std::string eleven;
    // The eleventh address does carry the end bit, so the error comes from the length of the list.
    for (int i = 0; i < 11; ++i) {
        eleven += address("A", 0, i == 10);
    }
    struct Case {
        std::string frame;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {address("A", 0, false) + "1234567", "ax25: frame shorter than two addresses"},
             {address("A", 0, true) + address("B", 0, true) + "x", "ax25: frame shorter than two addresses"},
             {address("A", 0, false) + address("B", 0, false) + "x",
              "ax25: frame shorter than two addresses"},
             {address("A", 0, false) + address("B", 0, false) + address("C", 0, true),
              "ax25: no control field"},
             {eleven + "\x03", "ax25: address field has no end"}}) {
        const auto parsed = parse(c.frame);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
    // An I frame keeps no PID; a UI frame without one reads PID 0.
    EXPECT_EQ(std::get<Frame>(
                  parse(address("A", 0, false) + address("BCDEF", 0, true) + std::string("\x00\xf0x", 3)))
                  .pid,
              0);
    // Two addresses and a control byte, 15 bytes, are enough to parse; the padding space is gone
    // from the call.
    EXPECT_EQ(std::get<Frame>(parse(address("A", 0, false) + address("BCDEF", 0, true) + "\x03")).source.call,
              "BCDEF");
}

} // namespace
} // namespace corvane::tools::ax25
