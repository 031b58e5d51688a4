#include "Session/AudioOutputs.hpp"

#include <alsa/asoundlib.h>
#include <portaudio.h>

namespace corvane::app {

namespace {

// PortAudio 19.6 aborts the process in Pa_Initialize when ALSA's configuration names neither a
// "default" nor a "dmix" PCM (its device list asserts a spare slot that only those leave). Such a
// configuration has no default output either, so it lists nothing rather than ask PortAudio.
bool alsaHasDefault() {
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || top == nullptr) {
        return false;
    }
    snd_config_t* pcm = nullptr;
    snd_config_t* found = nullptr;
    const bool named =
        snd_config_search(top, "pcm", &pcm) >= 0 &&
        (snd_config_search(pcm, "default", &found) >= 0 || snd_config_search(pcm, "dmix", &found) >= 0);
    snd_config_unref(top);
    return named;
}

} // namespace

DefaultAudioOutputs::DefaultAudioOutputs(std::shared_ptr<MainQueue> queue, Enumerate enumerate)
    : queue_(std::move(queue)), enumerate_(std::move(enumerate)) {
    asked_ = true;
    worker_ = std::thread([this] { work(); });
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
        if (stopping_) {
            return;
        }
        asked_ = false;
        lock.unlock();
        AudioOutputList found = enumerate_();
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
    if (!alsaHasDefault() || Pa_Initialize() != paNoError) {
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
        list.defaultName = info->name;
    }
    Pa_Terminate();
    return list;
}

} // namespace corvane::app
