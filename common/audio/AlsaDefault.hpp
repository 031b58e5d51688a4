#pragma once

namespace corvane::common {

// Whether ALSA's configuration names a "default" or a "dmix" PCM. PortAudio 19.6 aborts the process in
// Pa_Initialize when it names neither (its device list asserts a spare slot that only those leave);
// such a configuration has no default output either, so callers take it as a host without audio and
// never start PortAudio on it. Reads the configuration again when its files changed.
bool alsaNamesDefaultOutput();

} // namespace corvane::common
