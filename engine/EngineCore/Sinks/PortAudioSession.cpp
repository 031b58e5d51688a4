#include "EngineCore/Sinks/PortAudioSession.hpp"

#include <portaudio.h>

namespace corvane::engine::PortAudioSession {

std::mutex& streamMutex() {
    static std::mutex mutex;
    return mutex;
}

int ensureInitialised() {
    static bool initialised = false;
    if (initialised) {
        return paNoError;
    }
    const PaError error = Pa_Initialize();
    initialised = error == paNoError;
    return error;
}

} // namespace corvane::engine::PortAudioSession
