#pragma once

#include "CorvaneClient/Display/AudioOutputName.hpp"
#include "CorvaneClient/Link/MainQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace corvane::app {

// The system's audio outputs for the GUI thread, which never waits on the audio system: the list
// arrives later, and none is there until then.
class AudioOutputs {
public:
    virtual ~AudioOutputs() = default;
    // The list last found; none until the first enumeration has ended.
    virtual const std::optional<AudioOutputList>& outputs() const = 0;
    // Enumerates again (the held sink's UID changed); the list stays until the new one arrives.
    virtual void refresh() = 0;
    // Called on the GUI thread each time a list arrives.
    std::function<void()> arrived;
};

// PortAudio's outputs, enumerated on a worker thread (Pa_Initialize probes ALSA and JACK for
// hundreds of milliseconds), the list posted to the main queue.
class DefaultAudioOutputs : public AudioOutputs {
public:
    explicit DefaultAudioOutputs(std::shared_ptr<MainQueue> queue);
    ~DefaultAudioOutputs() override;
    const std::optional<AudioOutputList>& outputs() const override { return outputs_; }
    void refresh() override;

    // One enumeration on the calling thread: every output's name and the default's.
    static AudioOutputList enumerate();

private:
    std::shared_ptr<MainQueue> queue_;
    std::optional<AudioOutputList> outputs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::jthread worker_;
};

} // namespace corvane::app
