#include "Session/AudioOutputs.hpp"

#include <portaudio.h>

namespace corvane::app {

DefaultAudioOutputs::DefaultAudioOutputs(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {
    refresh();
}

DefaultAudioOutputs::~DefaultAudioOutputs() {
    *alive_ = false;
}

void DefaultAudioOutputs::refresh() {
    if (worker_.joinable()) {
        worker_.join();
    }
    worker_ = std::jthread([this, alive = alive_, queue = queue_] {
        AudioOutputList found = enumerate();
        queue->post([this, alive, found = std::move(found)] {
            if (!*alive) {
                return;
            }
            outputs_ = std::move(found);
            if (arrived) {
                arrived();
            }
        });
    });
}

AudioOutputList DefaultAudioOutputs::enumerate() {
    AudioOutputList list;
    if (Pa_Initialize() != paNoError) {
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
