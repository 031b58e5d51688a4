/*
 * Lists the audio outputs on a worker thread and hands each list to the main queue. The
 * constructor and refresh raise a flag under the mutex, the worker clears it and enumerates
 * unlocked, and the posted closure stores the list before calling arrived.
 */
#include "Session/AudioOutputs.hpp"

#include "common/audio/AlsaDefault.hpp"

#include <portaudio.h>

#include <stdexcept>

namespace corvane::app {

DefaultAudioOutputs::DefaultAudioOutputs(std::shared_ptr<MainQueue> queue, Enumerate enumerate,
                                         ThreadStart start)
    : queue_(std::move(queue)), enumerate_(std::move(enumerate)) {
    // Set before the thread exists, so the first enumeration needs no refresh and no lock.
    asked_ = true;
    // If this throws, the destructor does not run, so no join is tried on a thread that never
    // started.
    if (const auto noThread = threadStartFailure([&] { worker_ = startThread(start, [this] { work(); }); })) {
        throw std::runtime_error("the thread that lists the audio outputs could not start: " + *noThread);
    }
}

DefaultAudioOutputs::~DefaultAudioOutputs() {
    *alive_ = false;
    {
        const std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void DefaultAudioOutputs::refresh() {
    {
        const std::lock_guard lock(mu_);
        asked_ = true;
    }
    wake_.notify_one();
}

void DefaultAudioOutputs::work() {
    std::unique_lock lock(mu_);
    for (;;) {
        wake_.wait(lock, [this] { return asked_ || stopping_; });
        // Stopping is tested first, so a request still pending at teardown is dropped.
        if (stopping_) {
            return;
        }
        // Cleared before unlocking, so a refresh made during the enumeration stays set and the
        // next wait returns at once.
        asked_ = false;
        lock.unlock();
        AudioOutputList found = enumerate_();
        // The closure holds its own share of the flag and may run after this object is gone, so it
        // tests the flag before touching any member.
        queue_->post([this, alive = alive_, found = std::move(found)]() mutable {
            if (!*alive) {
                return;
            }
            outputs_ = std::move(found);
            if (arrived) {
                arrived();
            }
        });
        lock.lock();
    }
}

AudioOutputList DefaultAudioOutputs::enumerate() {
    AudioOutputList list;
    // Without a default ALSA output PortAudio would abort the process: such a host lists nothing.
    if (!common::alsaNamesDefaultOutput() || Pa_Initialize() != paNoError) {
        return list;
    }
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && info->maxOutputChannels > 0 && info->name != nullptr) {
            list.names.emplace_back(info->name);
        }
    }
    const PaDeviceIndex fallback = Pa_GetDefaultOutputDevice();
    if (const PaDeviceInfo* info = fallback == paNoDevice ? nullptr : Pa_GetDeviceInfo(fallback);
        info != nullptr && info->name != nullptr) {
        // Names are copied into strings because PortAudio owns the device info, which is invalid
        // after Pa_Terminate.
        list.defaultName = info->name;
    }
    Pa_Terminate();
    return list;
}

} // namespace corvane::app
