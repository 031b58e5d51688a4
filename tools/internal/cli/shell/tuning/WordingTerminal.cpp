/*
 * Walks a protobuf message by reflection and rewrites its text fields in place, so new string
 * fields in the schema are covered without a change here. makeTerminalSafe and cleanField call
 * each other to descend into nested messages.
 */
#include "internal/cli/shell/tuning/WordingTerminal.hpp"

#include "internal/ui/Sanitize.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <vector>

namespace corvane::tools::cli {

namespace {

namespace pb = google::protobuf;

void cleanField(pb::Message& message, const pb::Reflection& r, const pb::FieldDescriptor& f) {
    // Tests type() and not cpp_type(), because protobuf gives bytes fields the same C++ type as
    // strings and they must stay untouched.
    if (f.type() == pb::FieldDescriptor::TYPE_STRING) {
        if (f.is_repeated()) {
            for (int i = 0; i < r.FieldSize(message, &f); ++i) {
                const std::string text = r.GetRepeatedString(message, &f, i);
                if (ui::needsSanitize(text)) {
                    r.SetRepeatedString(&message, &f, i, ui::sanitize(text));
                }
            }
        } else {
            const std::string text = r.GetString(message, &f);
            if (ui::needsSanitize(text)) {
                r.SetString(&message, &f, ui::sanitize(text));
            }
        }
        return;
    }
    if (f.cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) {
        return;
    }
    if (f.is_repeated()) {
        // Reflection presents a map as repeated entry messages, so map values are reached here.
        for (int i = 0; i < r.FieldSize(message, &f); ++i) {
            makeTerminalSafe(*r.MutableRepeatedMessage(&message, &f, i));
        }
    } else {
        // MutableMessage would create an absent submessage; the caller passes only fields that are
        // set.
        makeTerminalSafe(*r.MutableMessage(&message, &f));
    }
}

} // namespace

void makeTerminalSafe(pb::Message& message) {
    const pb::Reflection* r = message.GetReflection();
    std::vector<const pb::FieldDescriptor*> fields;
    r->ListFields(message, &fields); // only the fields that are set
    for (const pb::FieldDescriptor* f : fields) {
        cleanField(message, *r, *f);
    }
}

} // namespace corvane::tools::cli
