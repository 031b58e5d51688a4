#pragma once

#include "internal/ui/Style.hpp"

#include <corvane/v1/control.pb.h>

#include <string>
#include <variant>
#include <vector>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

// One part of a change sentence: a past-tense verb and its object.
struct Change {
    std::string verb;
    std::string what;
    bool operator==(const Change&) const = default;
};

// The object an event is about to replace, taken from the state before the event is applied.
using BeforeValue = std::variant<std::monostate, v1::DeviceDescriptor, v1::Sink, v1::Channel, v1::Capture>;

// A sentence and whether the session's own channel has gone.
struct ChangeLine {
    std::string text;
    bool channelEnded = false;
};

// Runs of the same verb make one clause each; the clauses are joined by andList.
std::string sentence(const std::vector<Change>& changes);
// "", "a", "a and b", "a, b and c".
std::string andList(const std::vector<std::string>& texts);
// Who caused an event, as the subject of its sentence.
std::string causeSubject(const v1::Event& event);

std::vector<Change> captureChanges(const v1::Capture* before, const v1::Capture& now, const v1::Capture* ours,
                                   const google::protobuf::RepeatedPtrField<v1::GainElement>& elements,
                                   const ui::Style& style);
std::string gainChange(const google::protobuf::RepeatedPtrField<v1::GainState>& before,
                       const google::protobuf::RepeatedPtrField<v1::GainState>& now,
                       const google::protobuf::RepeatedPtrField<v1::GainElement>& elements);
std::vector<Change> otherChannelChanges(const v1::GetStateResponse& state, const v1::Channel* before,
                                        const v1::Channel& now, bool gone);
std::vector<Change> sinkChanges(const v1::Sink* before, const v1::Sink& now, const v1::Sink* ours,
                                const ui::Style& style);
std::vector<Change> deviceChanges(const v1::DeviceDescriptor* before, const v1::DeviceDescriptor& now,
                                  const v1::DeviceDescriptor* ours, const ui::Style& style);

} // namespace corvane::tools::cli
