#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace corvane::app {

// An object the app made or adopted, held by identifier until the mirror shows it; each mirror
// change tells whether it is still waiting, present, lost after being seen, or never arrived.
template <class T> struct HeldObject {
    using Clock = std::chrono::steady_clock;
    enum class Verdict { waiting, present, lost, neverArrived };

    std::optional<std::string> id;
    // The daemon's reply when the app made the object, kept until the mirror shows it.
    std::optional<T> pending;
    bool seen = false;
    Clock::time_point takenAt = Clock::time_point::min();

    void made(T value, std::string objectId, Clock::time_point at) {
        id = std::move(objectId);
        pending = std::move(value);
        seen = false;
        takenAt = at;
    }
    // Found in the mirror rather than made: seen and pending stay as they were.
    void adopted(std::string objectId, Clock::time_point at) {
        id = std::move(objectId);
        takenAt = at;
    }
    Verdict observe(bool inMirror, Clock::time_point now, std::chrono::duration<double> dropAfter) {
        if (!id) {
            return Verdict::waiting;
        }
        if (inMirror) {
            seen = true;
            pending.reset();
            return Verdict::present;
        }
        if (seen) {
            return Verdict::lost;
        }
        if (dropAfter < std::chrono::duration<double>(now - takenAt)) {
            return Verdict::neverArrived;
        }
        return Verdict::waiting;
    }
    void disconnected() { seen = false; }
    void drop() {
        id.reset();
        pending.reset();
        seen = false;
    }
    // The mirror's copy when it has one, else the kept reply.
    std::optional<T> current(const std::function<std::optional<T>(const std::string&)>& lookup) const {
        if (id) {
            if (auto v = lookup(*id)) {
                return v;
            }
        }
        return pending;
    }
    // The same read in place, find giving the mirror's object or null: no copy, for paths run on
    // every drag step. Valid while neither the mirror nor this changes.
    template <class Find> const T* currentIn(const Find& find) const {
        if (id) {
            if (const T* v = find(*id)) {
                return v;
            }
        }
        return pending ? &*pending : nullptr;
    }

    friend bool operator==(const HeldObject&, const HeldObject&) = default;
};

} // namespace corvane::app
