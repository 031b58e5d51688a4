#pragma once

#include "CorvaneClient/Link/AttributedChange.hpp"
#include "CorvaneClient/Link/MirrorState.hpp"

#include <corvane/v1/control.pb.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The sentence under the followed channel telling who else changed it or its capture:
// "Another terminal retuned the radio to 145.500 MHz and set the sample rate to 2.400 MHz."
struct ChangeNote {
    struct Phrase {
        std::string verb;
        std::string what;
        friend bool operator==(const Phrase&, const Phrase&) = default;
    };

    std::string text;
    std::string authorWords; // as author() gives them, not capitalised

    // None when nothing current was changed by another client.
    static std::optional<ChangeNote> latest(const corvane::v1::Channel& channel, const MirrorState& mirror,
                                            const std::string& selfClientID);
    // "the assistant", "another terminal", "the app", "an agent", "a job", "the daemon", the label, or
    // "another client".
    static std::string author(const corvane::v1::ClientInfo& client);
    static std::vector<Phrase> phrases(const AttributedChange::Object& object, const MirrorState& mirror,
                                       bool squelch);
    static std::string sentence(const std::vector<Phrase>& phrases);
    static std::string andList(const std::vector<std::string>& items);
    static std::optional<std::string>
    gainWords(const google::protobuf::RepeatedPtrField<corvane::v1::GainState>& before,
              const google::protobuf::RepeatedPtrField<corvane::v1::GainState>& after);
    // To a tenth, "%.0f" when whole, else "%.1f"; "—" when not finite.
    static std::string dbWords(double db);

    friend bool operator==(const ChangeNote&, const ChangeNote&) = default;
};

} // namespace corvane::app
