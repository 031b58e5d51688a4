#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ITU-R M.1371 fields packed most significant bit first, as a transmitter lays them out.
class AisPacker {
public:
    AisPacker& u(std::uint64_t v, int width) {
        for (int k = width - 1; k >= 0; --k) {
            bits_.push_back(k >= 64 ? 0 : static_cast<int>((v >> k) & 1)); // wide fields are zero-filled
        }
        return *this;
    }
    AisPacker& i(std::int64_t v, int width) { return u(static_cast<std::uint64_t>(v), width); }
    // Six-bit text, padded with "@" to `chars`.
    AisPacker& text(const std::string& s, int chars) {
        for (int c = 0; c < chars; ++c) {
            const char ch = c < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(c)] : '@';
            u(static_cast<std::uint64_t>(ch >= 64 ? ch - 64 : ch), 6);
        }
        return *this;
    }
    // Bit k goes to bit 7 - k % 8 of byte k / 8; a tail shorter than a byte is zero-padded.
    std::string bytes() const {
        std::string out((bits_.size() + 7) / 8, '\0');
        for (std::size_t k = 0; k < bits_.size(); ++k) {
            if (bits_[k]) {
                out[k / 8] = static_cast<char>(out[k / 8] | (1 << (7 - k % 8)));
            }
        }
        return out;
    }

private:
    std::vector<int> bits_;
};
