/*
 * Splits the bytes of one frame, check bytes already removed, into addresses, control, PID and
 * information, and prints addresses as text. parse moves one offset through the frame and checks
 * the length before it reads; if a part is missing it returns a message in place of a Frame.
 * addressAt relies on this, as it reads seven bytes unchecked.
 */
#include "pkg/decoders/ax25/Frame.hpp"

namespace corvane::tools::ax25 {

namespace {

constexpr std::size_t kMaxAddresses = 10;

Address addressAt(std::string_view b) {
    Address a;
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = static_cast<char>(static_cast<std::uint8_t>(b[i]) >> 1);
        if (c != ' ' && c != '\0') {
            a.call += c;
        }
    }
    const auto last = static_cast<std::uint8_t>(b[6]);
    // A last byte of 0xEE gives 0x77 after the shift, so SSID 7, and its top bit marks the address
    // as repeated.
    a.ssid = (last >> 1) & 0x0f;
    a.repeated = (last & 0x80) != 0;
    return a;
}

} // namespace

std::string Address::text() const {
    return ssid == 0 ? call : call + "-" + std::to_string(ssid);
}

std::string Frame::pathString() const {
    std::string out;
    for (const auto& a : path) {
        if (!out.empty()) {
            out += ',';
        }
        out += a.text();
        if (a.repeated) {
            out += '*';
        }
    }
    return out;
}

std::variant<Frame, std::string> parse(std::string_view frame) {
    constexpr const char* kShort = "ax25: frame shorter than two addresses";
    if (frame.size() <= 14) {
        return std::string(kShort);
    }
    std::vector<Address> addresses;
    std::size_t at = 0;
    for (;;) {
        if (at + 7 > frame.size()) {
            return std::string(kShort);
        }
        addresses.push_back(addressAt(frame.substr(at, 7)));
        const bool end = (static_cast<std::uint8_t>(frame[at + 6]) & 1) != 0;
        at += 7;
        // An eleventh address fails even if it carries the end bit.
        if (addresses.size() > kMaxAddresses) {
            return std::string("ax25: address field has no end");
        }
        if (end) {
            break;
        }
    }
    if (addresses.size() < 2) {
        return std::string(kShort);
    }
    Frame f;
    f.dest = addresses[0];
    f.source = addresses[1];
    f.path.assign(addresses.begin() + 2, addresses.end());
    if (at >= frame.size()) {
        return std::string("ax25: no control field");
    }
    f.control = static_cast<std::uint8_t>(frame[at++]);
    // The mask leaves out the poll/final bit, so 0x03 and 0x13 both count as UI. In other frames
    // no PID is read and such a byte stays at the front of info.
    if ((f.control & 0xef) == 0x03 && at < frame.size()) {
        f.pid = static_cast<std::uint8_t>(frame[at++]);
    }
    f.info = std::string(frame.substr(at));
    f.raw = std::string(frame);
    return f;
}

} // namespace corvane::tools::ax25
