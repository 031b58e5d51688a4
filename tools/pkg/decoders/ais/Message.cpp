/*
 * Turns the bytes of one AIS frame into a Message, and a Message into a DecodeRecord. parse() lays
 * a bit reader over the frame, takes the type and mmsi from fixed places, then reads the fields of
 * that type at their own offsets, with a length check before each group. A value that means "not
 * available" leaves its optional unset, and record() writes just the optionals that are set and
 * the strings that are not empty.
 */
#include "pkg/decoders/ais/Message.hpp"

#include <cmath>

#include "corvane/v1/decode.pb.h"
#include "pkg/plugin/Text.hpp"

namespace corvane::tools::ais {

namespace {

// Message bit k is bit 7 - k % 8 of byte k / 8: the deframer assembles bytes least significant
// bit first, and the fields are read most significant bit first.
class Bits {
public:
    explicit Bits(std::string_view bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size() * 8; }

    std::uint64_t u(std::size_t from, std::size_t width) const {
        std::uint64_t v = 0;
        // The loop stops at the end of the frame, so a field cut short yields the bits that are
        // there, not shifted up: 1011 left of a six-bit field reads as 11.
        for (std::size_t k = from; k < from + width && k < size(); ++k) {
            v = v << 1 | ((static_cast<std::uint8_t>(bytes_[k / 8]) >> (7 - k % 8)) & 1);
        }
        return v;
    }
    std::int64_t i(std::size_t from, std::size_t width) const {
        const std::uint64_t v = u(from, width);
        // Two's complement by hand: with width 28, all ones is 268435455, less 268435456 gives -1.
        // The shifts need a width of at least 1 and below 63.
        return (v >> (width - 1)) & 1 ? static_cast<std::int64_t>(v) - (std::int64_t{1} << width)
                                      : static_cast<std::int64_t>(v);
    }
    std::string sixBit(std::size_t from, std::size_t chars) const {
        std::string out;
        for (std::size_t c = 0; c < chars && from + 6 * c < size(); ++c) {
            const auto v = static_cast<char>(u(from + 6 * c, 6));
            if (v == 0) {
                break; // "@" ends the text
            }
            // Codes 1 to 31 move up to ASCII 65 to 95 (1 is "A"); 32 to 63 are ASCII already (48
            // is "0").
            out += v < 32 ? static_cast<char>(v + 64) : v;
        }
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        return out;
    }

private:
    // Not owned: the frame's bytes must outlive the reader.
    std::string_view bytes_;
};

// Coordinates come in 1/600000 degree, so 2700000 is 4.5. Both are set or neither is: one value
// out of range, such as longitude 181, drops the pair.
void position(Message& m, const Bits& b, std::size_t lonAt, std::size_t latAt) {
    const double lon = static_cast<double>(b.i(lonAt, 28)) / 600000;
    const double lat = static_cast<double>(b.i(latAt, 27)) / 600000;
    if (std::abs(lon) <= 180 && std::abs(lat) <= 90) {
        m.lon = lon;
        m.lat = lat;
    }
}

// 1023, 3600 and 511 mean "not available". Speed and course are in tenths, heading in whole
// degrees.
void motion(Message& m, const Bits& b, std::size_t sogAt, std::size_t cogAt, std::size_t headingAt) {
    if (const auto sog = b.u(sogAt, 10); sog != 1023) {
        m.sog = static_cast<double>(sog) / 10;
    }
    if (const auto cog = b.u(cogAt, 12); cog != 3600) {
        m.cog = static_cast<double>(cog) / 10;
    }
    if (const auto heading = b.u(headingAt, 9); heading != 511) {
        m.heading = static_cast<int>(heading);
    }
}

} // namespace

std::variant<Message, std::string> parse(std::string_view frame) {
    const Bits b(frame);
    const std::size_t n = b.size();
    // Sizes are multiples of 8, so the shortest frame accepted has 40 bits, enough for the mmsi,
    // which ends at bit 37.
    if (n <= 32) {
        return std::string("ais: frame shorter than a header");
    }
    Message m;
    m.raw = std::string(frame);
    m.type = static_cast<int>(b.u(0, 6));
    m.mmsi = static_cast<std::uint32_t>(b.u(8, 30));
    switch (m.type) {
    case 1:
    case 2:
    case 3:
        if (n > 160) {
            m.navStatus = static_cast<int>(b.u(38, 4));
            position(m, b, 61, 89);
            motion(m, b, 50, 116, 128);
        }
        break;
    case 18:
    case 19:
        if (n > 128) {
            position(m, b, 57, 85);
            motion(m, b, 46, 112, 124);
        }
        // The next whole byte above 256 bits is 264, and the name ends at bit 263.
        if (m.type == 19 && n > 256) {
            m.name = b.sixBit(143, 20);
        }
        break;
    case 5:
        // Each group has its own check, so a shortened type 5 message still gives the fields that
        // arrived whole.
        if (n > 104) {
            m.callsign = b.sixBit(70, 7);
        }
        if (n > 224) {
            m.name = b.sixBit(112, 20);
        }
        if (n > 232) {
            m.shipType = static_cast<int>(b.u(232, 8));
        }
        if (n > 416) {
            m.dest = b.sixBit(302, 20);
        }
        break;
    case 24:
        if (b.u(38, 2) == 0 && n >= 153) {
            m.name = b.sixBit(40, 20);
        } else {
            if (n > 40) {
                m.shipType = static_cast<int>(b.u(40, 8));
            }
            if (n > 128) {
                m.callsign = b.sixBit(90, 7);
            }
        }
        break;
    default:
        break;
    }
    return m;
}

v1::DecodeRecord Message::record() const {
    v1::DecodeRecord r;
    r.set_protocol("ais");
    r.set_device_id(std::to_string(mmsi));
    r.set_raw(raw);
    // The kind follows from the type alone: a report whose coordinates were dropped is still a
    // "position".
    const bool positionReport = type == 1 || type == 2 || type == 3 || type == 18 || type == 19;
    r.set_kind(positionReport ? "position" : (type == 5 || type == 24) ? "static" : "other");
    // mutable_position() creates the submessage, so it must not be called without coordinates.
    if (lat && lon) {
        r.mutable_position()->set_latitude(*lat);
        r.mutable_position()->set_longitude(*lon);
    }
    auto& f = *r.mutable_fields();
    f["mmsi"].set_number(mmsi);
    f["msg_type"].set_number(type);
    // Tests presence, not value: a speed of 0 is still written.
    const auto number = [&](const char* name, const auto& v) {
        if (v) {
            f[name].set_number(static_cast<double>(*v));
        }
    };
    number("sog_kn", sog);
    number("cog_deg", cog);
    number("heading_deg", heading);
    number("nav_status", navStatus);
    number("ship_type", shipType);
    const auto text = [&](const char* name, const std::string& v) {
        if (!v.empty()) {
            f[name].set_text(plugin::latin1Repaired(v));
        }
    };
    text("name", name);
    text("callsign", callsign);
    text("destination", dest);
    return r;
}

} // namespace corvane::tools::ais
