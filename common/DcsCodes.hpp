#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace corvane::common {

// The 104 standard DCS codes, nine-bit values written in octal so each reads as the code it is.
// The daemon's decoder listens for these and bookmark files accept only these.
inline constexpr std::array<std::uint16_t, 104> dcsCodes = {
    0023, 0025, 0026, 0031, 0032, 0036, 0043, 0047, 0051, 0053, 0054, 0065, 0071, 0072, 0073,
    0074, 0114, 0115, 0116, 0122, 0125, 0131, 0132, 0134, 0143, 0145, 0152, 0155, 0156, 0162,
    0165, 0172, 0174, 0205, 0212, 0223, 0225, 0226, 0243, 0244, 0245, 0246, 0251, 0252, 0255,
    0261, 0263, 0265, 0266, 0271, 0274, 0306, 0311, 0315, 0325, 0331, 0332, 0343, 0346, 0351,
    0356, 0364, 0365, 0371, 0411, 0412, 0413, 0423, 0431, 0432, 0445, 0446, 0452, 0454, 0455,
    0462, 0464, 0465, 0466, 0503, 0506, 0516, 0523, 0526, 0532, 0546, 0565, 0606, 0612, 0624,
    0627, 0631, 0632, 0654, 0662, 0664, 0703, 0712, 0723, 0731, 0732, 0734, 0743, 0754};

// isDcsCode searches the table by halves.
static_assert(std::is_sorted(dcsCodes.begin(), dcsCodes.end()));

constexpr bool isDcsCode(unsigned code) {
    return std::binary_search(dcsCodes.begin(), dcsCodes.end(), code);
}

} // namespace corvane::common
