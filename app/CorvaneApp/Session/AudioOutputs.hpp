#pragma once

#include "CorvaneClient/Display/AudioOutputName.hpp"
#include "CorvaneClient/Link/MainQueue.hpp"
#include "common/ThreadStart.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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
// hundreds of milliseconds), each list posted to the main queue. The worker lives as long as this
// object: a refresh asked while an enumeration runs only marks one more to run after it, so the
// caller never waits, and asks made meanwhile fold into that one.
class DefaultAudioOutputs : public AudioOutputs {
public:
    using Enumerate = std::function<AudioOutputList()>;

    // enumerate runs on the worker; tests hand in one that blocks, and a start that fails. When the
    // worker cannot start this throws std::runtime_error saying so, and nothing was enumerated.
    explicit DefaultAudioOutputs(std::shared_ptr<MainQueue> queue,
                                 Enumerate enumerate = &DefaultAudioOutputs::enumerate,
                                 ThreadStart start = {});
    // Joins the worker, so PortAudio is never running while the process ends; an enumeration still
    // running is waited for here, once, at teardown.
    ~DefaultAudioOutputs() override;
    const std::optional<AudioOutputList>& outputs() const override { return outputs_; }
    void refresh() override;

    // One enumeration on the calling thread: every output's name and the default's.
    static AudioOutputList enumerate();

private:
    void work();

    std::shared_ptr<MainQueue> queue_;
    Enumerate enumerate_;
    std::optional<AudioOutputList> outputs_;
    // Read and written on the GUI thread only: the posted lists check it before they land.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Held only to read or set the flags, never across an enumeration.
    std::mutex mu_;
    std::condition_variable wake_;
    bool asked_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace corvane::app
