#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace corvane::v1 {
class SetCredentialRequest;
} // namespace corvane::v1

namespace corvane::tools::speech {

// Exit statuses of corvdec-speech beyond the runtime's 0 and 1.
inline constexpr int kExitUsage = 2;
// The outside service refused for now (a rate or spend limit, an outage, no answer): try later.
inline constexpr int kExitRefused = 75;
// The key or its endpoint is wrong: the daemon fails the job rather than upload with it again.
inline constexpr int kExitRejected = 77;

// What an engine made of one over.
struct Transcript {
    std::string text;
    std::string language;
    double confidence = 0;
    bool hasConfidence = false;
    std::string raw; // the engine's answer as it came
};

// An over the engine could not transcribe. exit 0 skips the over; any other value ends the process
// with that status, `message` its last line on standard error.
struct EngineError {
    int exit = 0;
    std::string message;
};

using Transcribed = std::variant<Transcript, EngineError>;

// What the command line gives an engine.
struct EngineConfig {
    std::string model;    // empty: the engine's own
    std::string language; // ISO 639-1, empty lets the engine detect it
    std::string prompt;   // the vocabulary hint
    std::function<std::optional<std::string>(const char*)> getenv;
};

class Engine {
public:
    virtual ~Engine() = default;
    // The provider usage is booked under.
    virtual std::string provider() const = 0;
    // The model recorded on each record.
    virtual std::string model() const = 0;
    // The longest over it can send at `rate`, whole seconds; 0 for no limit.
    virtual std::uint32_t longestOverSeconds(double /*rate*/) const { return 0; }
    // n : the over's number in the run, from 1
    virtual Transcribed transcribe(std::span<const float> samples, double rate, std::uint64_t n) = 0;
};

using EngineOrError = std::variant<std::unique_ptr<Engine>, EngineError>;

// The engine registered under `name` ("openai", "scripted"); key is null when none was handed over.
// An unknown name, or an engine that cannot use the key, gives the error with its exit status.
EngineOrError makeEngine(const std::string& name, const EngineConfig& config, const v1::SetCredentialRequest* key);

// "openai, scripted": the registered names, sorted.
std::string engineNames();
bool knownEngine(const std::string& name);

} // namespace corvane::tools::speech
