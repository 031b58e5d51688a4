#pragma once

#include <span>

namespace corvane::tools {

// The level meter's arithmetic, shared by `corv levels` and the desktop app so that both show the
// same figure for the same row.

// The level in dB of the band [loHz, hiHz) of a spectrum row whose bin i stands for i x binHz: the
// summed bin powers less the window's noise bandwidth of 1.5 bins; a band narrower than a bin reads
// the bin nearest its centre. Never below -120, and -120 for no bins or a bin width that is not a
// positive number.
double BandLevelDB(std::span<const float> row, double binHz, double loHz, double hiHz, double centreHz);
double BandLevelDB(std::span<const double> row, double binHz, double loHz, double hiHz, double centreHz);

// The height of a level on the meter, 0 to 1: 6 dB a division from 0 down to -24 dB, 10 dB a
// division from there to -60 dB; 0 for NaN.
double MeterFraction(double db);

} // namespace corvane::tools
