#pragma once

#include <mutex>

namespace corvane::engine {

// The process's one PortAudio library instance. It is initialised by the first system-audio sink,
// so a daemon without audio never touches ALSA or JACK; opening and closing streams is serialised
// by one process-wide mutex, as PortAudio's host APIs are not safe to drive from several threads.
namespace PortAudioSession {

// Held around every Pa_OpenStream, Pa_StartStream, Pa_StopStream and Pa_CloseStream.
std::mutex& streamMutex();
// With streamMutex() held: whether PortAudio may start. Once it runs, always; before, only when ALSA
// names a default output, since PortAudio 19.6 aborts the whole process on a configuration without one.
bool hostHasOutput();
// With streamMutex() held: initialises PortAudio once; the PaError of the attempt (paNoError after).
int ensureInitialised();

} // namespace PortAudioSession

} // namespace corvane::engine
