/*
 * Starts PortAudio at most once per process and remembers success in a plain flag, which callers
 * guard by holding streamMutex().
 */
#include "EngineCore/Sinks/PortAudioSession.hpp"

#include <portaudio.h>

#include "common/audio/AlsaDefault.hpp"

namespace corvane::engine::PortAudioSession {

namespace {
bool initialised = false;
} // namespace

std::mutex& streamMutex() {
    static std::mutex mutex;
    return mutex;
}

bool hostHasOutput() {
    return initialised || common::alsaNamesDefaultOutput();
}

int ensureInitialised() {
    if (initialised) {
        return paNoError;
    }
    const PaError error = Pa_Initialize();
    // A failed attempt leaves the flag false, so the next call tries again.
    initialised = error == paNoError;
    return error;
}

} // namespace corvane::engine::PortAudioSession
