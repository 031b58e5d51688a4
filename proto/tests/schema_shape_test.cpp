// The shape of corvane.v1 as the generated descriptor pool holds it: files, imports, counts,
// services and methods, oneofs, optional fields, reserved numbers, maps and enum zero values.
// Clients written in other languages compile the same files, so a drift here breaks them all.

#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/common.pb.h"
#include "corvane/v1/control.pb.h"
#include "corvane/v1/decode.pb.h"
#include "corvane/v1/jobs.pb.h"
#include "corvane/v1/telemetry.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace v1 = corvane::v1;

// Touch one message of every file so the linker keeps all seven in the generated pool.
const std::vector<const pb::FileDescriptor*>& schemaFiles() {
    // Built on the first call and then shared by reference. The descriptors belong to the
    // generated pool, so nobody here frees them.
    static const std::vector<const pb::FileDescriptor*> files = {
        v1::SampleTime::descriptor()->file(),   v1::TelemetryMsg::descriptor()->file(),
        v1::Frame::descriptor()->file(),        v1::Job::descriptor()->file(),
        v1::DecodeRecord::descriptor()->file(), v1::Conversation::descriptor()->file(),
        v1::Event::descriptor()->file(),
    };
    return files;
}

// Visits a message before its nested ones, to any depth. The same callable is passed down by
// reference, so counters it captures add up over the whole walk.
template <typename Visit> void forEachMessage(const pb::Descriptor* message, Visit&& visit) {
    visit(message);
    for (int i = 0; i < message->nested_type_count(); ++i) {
        forEachMessage(message->nested_type(i), visit);
    }
}

// The walk also reaches the entry messages that protobuf generates for map fields, since they are
// nested types. A callback that judges hand-written messages has to tell them apart with
// map_entry().
template <typename Visit> void forEachSchemaMessage(Visit&& visit) {
    for (const auto* file : schemaFiles()) {
        for (int i = 0; i < file->message_type_count(); ++i) {
            forEachMessage(file->message_type(i), visit);
        }
    }
}

// The expected figures for one file. messages and enums count top-level declarations, nestedEnums
// counts enums declared directly inside those messages, and imports stand in the order the file
// declares them.
struct FileShape {
    std::string name;
    int messages;
    int enums;
    int nestedEnums;
    std::vector<std::string> imports;
};

// Looks each file up by name in the generated pool, compares it with its row, and adds up the
// totals checked at the end. A new top-level message therefore needs two edits: its file's row and
// the sum of 141.
TEST(SchemaShape, FilesHoldTheirMessagesEnumsAndImports) {
    const std::vector<FileShape> want = {
        {"corvane/v1/common.proto", 10, 3, 0, {}},
        {"corvane/v1/telemetry.proto", 9, 2, 0, {"corvane/v1/common.proto"}},
        {"corvane/v1/bulk.proto", 9, 6, 0, {"corvane/v1/common.proto", "corvane/v1/control.proto"}},
        {"corvane/v1/jobs.proto",
         21,
         3,
         0,
         {"corvane/v1/common.proto", "corvane/v1/telemetry.proto", "corvane/v1/decode.proto"}},
        {"corvane/v1/decode.proto", 21, 6, 0, {"corvane/v1/common.proto", "corvane/v1/ai.proto"}},
        {"corvane/v1/ai.proto", 34, 6, 1, {"corvane/v1/common.proto"}},
        {"corvane/v1/control.proto",
         37,
         9,
         0,
         {"corvane/v1/common.proto", "corvane/v1/jobs.proto", "corvane/v1/ai.proto"}},
    };
    int messages = 0;
    int mapEntries = 0;
    int enums = 0;
    for (const auto& shape : want) {
        SCOPED_TRACE(shape.name);
        const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName(shape.name);
        // The lookup gives null for a name that the pool does not hold, and the lines below
        // dereference the result, so the test has to stop here.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->package(), "corvane.v1");
        EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
        // A size of zero means that no option at all is set, which spares a check for each option
        // by name.
        EXPECT_EQ(file->options().ByteSizeLong(), 0u) << "the schema files carry no options";
        EXPECT_EQ(file->message_type_count(), shape.messages);
        EXPECT_EQ(file->enum_type_count(), shape.enums);
        std::vector<std::string> imports;
        for (int i = 0; i < file->dependency_count(); ++i) {
            imports.push_back(file->dependency(i)->name());
        }
        // Vectors compare in order, so swapping two import lines fails just as a missing import
        // does.
        EXPECT_EQ(imports, shape.imports);
        int nestedEnums = 0;
        for (int i = 0; i < file->message_type_count(); ++i) {
            const auto* message = file->message_type(i);
            nestedEnums += message->enum_type_count();
            for (int j = 0; j < message->nested_type_count(); ++j) {
                // A map field makes the compiler generate a nested entry message with map_entry
                // set. A message nested by hand lacks that mark and fails here, which is why the
                // message counts can stay at the top level.
                EXPECT_TRUE(message->nested_type(j)->options().map_entry())
                    << message->nested_type(j)->full_name() << " is the only kind of nested message allowed";
                ++mapEntries;
            }
        }
        EXPECT_EQ(nestedEnums, shape.nestedEnums);
        messages += file->message_type_count();
        enums += file->enum_type_count() + nestedEnums;
    }
    // The rows give 10 + 9 + 9 + 21 + 21 + 34 + 37 = 141 messages. The enums are 35 at the top
    // level plus the one nested in ai.proto, 36 in all. The 4 map entries match the four map
    // fields listed in the test of oneofs and maps.
    EXPECT_EQ(messages, 141);
    EXPECT_EQ(mapEntries, 4);
    EXPECT_EQ(enums, 36);
}

// There is no value for streaming in both directions. Such a method would fail against each of
// these, because at least one of its two streaming flags would differ from what the kind expects.
enum class Kind { Unary, ServerStream, ClientStream };

// request and response are short names; the test puts "corvane.v1." in front before comparing.
struct MethodShape {
    std::string service;
    std::string method;
    std::string request;
    std::string response;
    Kind kind;
};

// Flattens the methods of all services into one list and compares it with the table position by
// position. A new method must be entered at the place where its service declares it, since
// appending it to the end of the table would shift the rows in between.
TEST(SchemaShape, ServicesDeclareTheirMethodsInIndexOrder) {
    const std::vector<MethodShape> want = {
        {"Telemetry", "Subscribe", "TelemetrySubscription", "TelemetryMsg", Kind::ServerStream},
        {"Bulk", "Subscribe", "SubscribeRequest", "StreamDescriptor", Kind::Unary},
        {"Bulk", "Stream", "StreamRef", "Frame", Kind::ServerStream},
        {"Bulk", "Unsubscribe", "StreamRef", "Empty", Kind::Unary},
        {"Jobs", "StartJob", "StartJobRequest", "Job", Kind::Unary},
        {"Jobs", "ListJobs", "ListJobsRequest", "ListJobsResponse", Kind::Unary},
        {"Jobs", "GetJob", "JobRef", "Job", Kind::Unary},
        {"Jobs", "CancelJob", "JobRef", "Job", Kind::Unary},
        {"Jobs", "GetTranscript", "TranscriptRequest", "Transcript", Kind::Unary},
        {"Jobs", "GetScan", "ScanRef", "Scan", Kind::Unary},
        {"Resources", "ListResources", "ListResourcesRequest", "ListResourcesResponse", Kind::Unary},
        {"Resources", "GetResource", "ResourceRef", "Resource", Kind::Unary},
        {"Resources", "ResolveLocalPath", "ResourceRef", "LocalPath", Kind::Unary},
        {"Resources", "DeleteResource", "ResourceRef", "DeletedResource", Kind::Unary},
        {"Decoders", "ListDecoders", "ListDecodersRequest", "ListDecodersResponse", Kind::Unary},
        {"Decoders", "SubscribeRecords", "RecordSubscription", "DecodeRecord", Kind::ServerStream},
        {"Decoders", "QueryRecords", "RecordQuery", "RecordPage", Kind::Unary},
        {"Credentials", "SetCredential", "SetCredentialRequest", "Credential", Kind::Unary},
        {"Credentials", "DeleteCredential", "CredentialRef", "Empty", Kind::Unary},
        {"Credentials", "CheckCredential", "CredentialRef", "Credential", Kind::Unary},
        {"Credentials", "GetAIState", "GetAIStateRequest", "AIState", Kind::Unary},
        {"Credentials", "SetFeatureModel", "FeatureModel", "FeatureModel", Kind::Unary},
        {"Usage", "GetUsage", "GetUsageRequest", "GetUsageResponse", Kind::Unary},
        {"Usage", "ReportUsage", "UsageReport", "Empty", Kind::Unary},
        {"Assistant", "StartConversation", "StartConversationRequest", "Conversation", Kind::Unary},
        {"Assistant", "SendMessage", "SendMessageRequest", "Conversation", Kind::Unary},
        {"Assistant", "WatchConversation", "WatchConversationRequest", "Conversation", Kind::ServerStream},
        {"Assistant", "ResolveAction", "ResolveActionRequest", "Conversation", Kind::Unary},
        {"Assistant", "AnswerViewTool", "AnswerViewToolRequest", "Conversation", Kind::Unary},
        {"Assistant", "StopTurn", "ConversationRef", "Conversation", Kind::Unary},
        {"Assistant", "EndConversation", "ConversationRef", "Conversation", Kind::Unary},
        {"Assistant", "ListConversations", "ListConversationsRequest", "ListConversationsResponse",
         Kind::Unary},
        {"Assistant", "DeleteConversation", "ConversationRef", "Empty", Kind::Unary},
        {"Assistant", "SetApprovalMode", "SetApprovalModeRequest", "Conversation", Kind::Unary},
        {"Control", "ListDevices", "ListDevicesRequest", "ListDevicesResponse", Kind::Unary},
        {"Control", "WatchEvents", "EventScope", "Event", Kind::ServerStream},
        {"Control", "GetState", "GetStateRequest", "GetStateResponse", Kind::Unary},
        {"Control", "CreateCapture", "CreateCaptureRequest", "Capture", Kind::Unary},
        {"Control", "DestroyCapture", "DestroyCaptureRequest", "Empty", Kind::Unary},
        {"Control", "CreateChannel", "CreateChannelRequest", "Channel", Kind::Unary},
        {"Control", "DestroyChannel", "DestroyChannelRequest", "Empty", Kind::Unary},
        {"Control", "AttachSink", "AttachSinkRequest", "Sink", Kind::Unary},
        {"Control", "DetachSink", "DetachSinkRequest", "Empty", Kind::Unary},
        {"Control", "StartPlayback", "StartPlaybackRequest", "Playback", Kind::Unary},
        {"Control", "StopPlayback", "StopPlaybackRequest", "Empty", Kind::Unary},
        {"Control", "SetPlaybackPaused", "SetPlaybackPausedRequest", "Playback", Kind::Unary},
        {"Control", "WriteParams", "ParamWrite", "WriteSummary", Kind::ClientStream},
        {"Control", "AttachDevice", "AttachDeviceRequest", "DeviceDescriptor", Kind::Unary},
        {"Control", "DetachDevice", "DetachDeviceRequest", "Empty", Kind::Unary},
        {"Control", "AttachFileDevice", "AttachFileDeviceRequest", "DeviceDescriptor", Kind::Unary},
        {"Control", "DetachFileDevice", "DetachFileDeviceRequest", "Empty", Kind::Unary},
    };
    // Services in file order, each file's services in declaration order.
    std::vector<const pb::MethodDescriptor*> methods;
    // Kept apart from the methods so that a service without methods would still show up in the
    // comparison.
    std::vector<std::string> services;
    // The order of this list is part of the expectation: it has to match the order of the rows
    // above. common.proto is left out because it declares no service, which is checked separately
    // below.
    for (const char* name : {"corvane/v1/telemetry.proto", "corvane/v1/bulk.proto", "corvane/v1/jobs.proto",
                             "corvane/v1/decode.proto", "corvane/v1/ai.proto", "corvane/v1/control.proto"}) {
        const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName(name);
        ASSERT_NE(file, nullptr) << name;
        for (int s = 0; s < file->service_count(); ++s) {
            services.push_back(file->service(s)->name());
            for (int m = 0; m < file->service(s)->method_count(); ++m) {
                methods.push_back(file->service(s)->method(m));
            }
        }
    }
    const std::vector<std::string> wantServices = {
        "Telemetry", "Bulk", "Jobs", "Resources", "Decoders", "Credentials", "Usage", "Assistant", "Control"};
    EXPECT_EQ(services, wantServices);
    EXPECT_EQ(
        pb::DescriptorPool::generated_pool()->FindFileByName("corvane/v1/common.proto")->service_count(), 0);
    // The loop indexes methods by the size of want, so a shorter list must end the test before it
    // reads past the end.
    ASSERT_EQ(methods.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& w = want[i];
        const auto* m = methods[i];
        SCOPED_TRACE(w.service + "." + w.method);
        // The method name alone does not identify a row: Telemetry and Bulk both have a Subscribe,
        // one streaming and one unary.
        EXPECT_EQ(m->service()->name(), w.service);
        EXPECT_EQ(m->name(), w.method);
        EXPECT_EQ(m->input_type()->full_name(), "corvane.v1." + w.request);
        EXPECT_EQ(m->output_type()->full_name(), "corvane.v1." + w.response);
        // Both flags are compared for each row, so Unary requires both to be false. WriteParams,
        // the one ClientStream row, needs client true and server false.
        EXPECT_EQ(m->client_streaming(), w.kind == Kind::ClientStream);
        EXPECT_EQ(m->server_streaming(), w.kind == Kind::ServerStream);
        EXPECT_EQ(m->options().ByteSizeLong(), 0u) << "methods carry no options";
    }
}

// One walk over all messages gathers the names and counts, and checks on the way the rules that
// hold for each message or field. The gathered sets are compared with the expected ones after the
// walk.
TEST(SchemaShape, OneofsOptionalsReservedAndMaps) {
    int oneofs = 0;
    std::set<std::string> messagesWithOneofs;
    std::set<std::string> optionals;
    std::vector<std::string> reserved;
    std::set<std::string> maps;
    forEachSchemaMessage([&](const pb::Descriptor* message) {
        // An optional field in proto3 is held in a synthetic oneof of its own. The "real" count
        // leaves those out; with them the five optional fields below would raise the total from 23
        // to 28.
        oneofs += message->real_oneof_decl_count();
        if (message->real_oneof_decl_count() > 0) {
            messagesWithOneofs.insert(message->name());
        }
        EXPECT_EQ(message->reserved_name_count(), 0) << message->full_name();
        // Map entries are excused because map_entry is itself an option, so their options are
        // never empty.
        if (!message->options().map_entry()) {
            EXPECT_EQ(message->options().ByteSizeLong(), 0u) << message->full_name() << " carries options";
        }
        for (int i = 0; i < message->reserved_range_count(); ++i) {
            const auto* range = message->reserved_range(i);
            // The end of a message's reserved range is exclusive. A single reserved 6 is stored as
            // start 6 and end 7 and yields one entry, "SquelchTransition 6"; a range of several
            // numbers yields one entry for each.
            for (int n = range->start; n < range->end; ++n) {
                reserved.push_back(message->name() + " " + std::to_string(n));
            }
        }
        for (int i = 0; i < message->field_count(); ++i) {
            const auto* field = message->field(i);
            // An explicit JSON name passes as long as it equals the derived one, such as centerHz
            // for center_hz. A different name would change the JSON keys that clients see.
            EXPECT_FALSE(field->has_json_name() && field->json_name() != field->camelcase_name())
                << field->full_name() << " sets its own JSON name";
            EXPECT_FALSE(field->has_default_value()) << field->full_name();
            EXPECT_EQ(field->options().ByteSizeLong(), 0u) << field->full_name() << " carries options";
            // The keyword gives a scalar field presence, so a since_seq of 0 can be told from one
            // that was not sent. Adding or removing it changes what clients can distinguish, hence
            // the exact list below.
            if (field->has_optional_keyword()) {
                optionals.insert(field->full_name());
            }
            // Each map is recorded as "field -> value type", with the full name for a message
            // value and the plain type name for a scalar. Resource.metadata gives "-> string",
            // DecodeRecord.fields gives "-> corvane.v1.FieldValue". An enum value would read just
            // "enum".
            if (field->is_map()) {
                const auto* entry = field->message_type();
                EXPECT_EQ(entry->map_key()->type(), pb::FieldDescriptor::TYPE_STRING) << field->full_name();
                const auto* value = entry->map_value();
                maps.insert(field->full_name() + " -> " +
                            (value->type() == pb::FieldDescriptor::TYPE_MESSAGE
                                 ? value->message_type()->full_name()
                                 : value->type_name()));
            }
        }
    });
    EXPECT_EQ(oneofs, 23);
    // Fewer messages than oneofs: at least one message holds more than one.
    EXPECT_EQ(messagesWithOneofs.size(), 21u);
    const std::set<std::string> wantOptionals = {
        "corvane.v1.Position.altitude_m", "corvane.v1.RecordSubscription.since_seq",
        "corvane.v1.EventScope.since_seq", "corvane.v1.SystemAudioSink.volume",
        "corvane.v1.StartPlaybackRequest.volume"};
    EXPECT_EQ(optionals, wantOptionals);
    const std::vector<std::string> wantReserved = {"SquelchTransition 6", "Channel 13"};
    // The sets make the comparison independent of the order in which the walk meets the messages.
    // They would also merge a repeated entry, so the size is checked as well.
    EXPECT_EQ(std::set<std::string>(reserved.begin(), reserved.end()),
              std::set<std::string>(wantReserved.begin(), wantReserved.end()));
    EXPECT_EQ(reserved.size(), 2u);
    const std::set<std::string> wantMaps = {
        "corvane.v1.Resource.metadata -> string",
        "corvane.v1.ListResourcesRequest.metadata_filter -> string",
        "corvane.v1.DecodeRecord.fields -> corvane.v1.FieldValue",
        "corvane.v1.DeviceDescriptor.features -> corvane.v1.FeatureValue",
    };
    EXPECT_EQ(maps, wantMaps);
}

// Fields added later were declared inside their group; the numbers on the wire say otherwise.
TEST(SchemaShape, LateFieldsAreDeclaredInsideTheirGroup) {
    // declared lists the field names in the order they stand in the schema file, without "state".
    struct Late {
        const pb::Descriptor* message;
        std::vector<std::string> declared;
    };
    const std::vector<Late> cases = {
        {v1::StreamDescriptor::descriptor(),
         {"stream_id", "kind", "policy", "iq", "fft", "audio", "persistence", "center_hz", "span_hz", "grpc",
          "shm"}},
        {v1::Job::descriptor(),
         {"job_id", "created_at_ns", "created_by", "watch", "scan", "record", "decode", "monitor",
          "result_uris", "status_detail", "error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message->name());
        std::vector<std::string> declared;
        // field(i) goes by position in the declaration, not by number. That is what lets this loop
        // see persistence between audio and center_hz although its number is 11.
        for (int i = 0; i < c.message->field_count(); ++i) {
            // A field called state is skipped here and missing from the expected lists, so its
            // position is not pinned by this test.
            if (c.message->field(i)->name() != "state") {
                declared.push_back(c.message->field(i)->name());
            }
        }
        EXPECT_EQ(declared, c.declared);
    }
    // The numbers are pinned apart from the order because the wire carries only them. Number 11
    // with a length-delimited value gives the tag 11 * 8 + 2 = 90, or 0x5a; monitor with 12 gives
    // 98, or 0x62.
    EXPECT_EQ(v1::StreamDescriptor::descriptor()->FindFieldByName("persistence")->number(), 11);
    EXPECT_EQ(v1::Job::descriptor()->FindFieldByName("decode")->number(), 11);
    EXPECT_EQ(v1::Job::descriptor()->FindFieldByName("monitor")->number(), 12);
    const auto* manifest = v1::DecoderManifest::descriptor();
    // Index 2 is the third declared field, yet it has number 16. From 16 on a tag takes two bytes:
    // 16 * 8 + 2 = 130 no longer fits the seven bits of one varint byte.
    EXPECT_EQ(manifest->field(2)->name(), "aliases");
    EXPECT_EQ(manifest->field(2)->number(), 16);
    EXPECT_EQ(manifest->field(manifest->field_count() - 1)->number(), 18);
}

// Turns an enum's name into the prefix its zero value is expected to carry: FooBar becomes
// FOO_BAR.
std::string upperSnake(const std::string& camel) {
    std::string out;
    for (size_t i = 0; i < camel.size(); ++i) {
        const char c = camel[i];
        // An underscore goes in only where a capital follows a lower-case letter. A run of
        // capitals stays together, and so does the word after it: AIState would give AISTATE. A
        // capital after a digit gets none either.
        if (i > 0 && std::isupper(static_cast<unsigned char>(c)) &&
            std::islower(static_cast<unsigned char>(camel[i - 1]))) {
            out += '_';
        }
        // The casts to unsigned char matter because the cctype functions are undefined for
        // negative values other than EOF, and plain char may be signed.
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Gathers the enums from two places, the files and the messages, then checks the name of the first
// value and the numbering of all of them.
TEST(SchemaShape, EveryEnumCountsFromAnUnspecifiedZero) {
    std::vector<const pb::EnumDescriptor*> enums;
    for (const auto* file : schemaFiles()) {
        for (int i = 0; i < file->enum_type_count(); ++i) {
            enums.push_back(file->enum_type(i));
        }
    }
    // A file's own enum list holds only top-level enums, so the nested one is found by walking the
    // messages.
    forEachSchemaMessage([&](const pb::Descriptor* message) {
        for (int i = 0; i < message->enum_type_count(); ++i) {
            enums.push_back(message->enum_type(i));
        }
    });
    // Without this count, an enum missed by the gathering above would go unchecked and the test
    // would still pass.
    ASSERT_EQ(enums.size(), 36u);
    for (const auto* e : enums) {
        SCOPED_TRACE(e->full_name());
        // Protobuf puts enum values in the scope around the enum, so two top-level enums of one
        // package cannot share a bare UNSPECIFIED; the prefix keeps them apart. AudioTap is the
        // exception: its zero is a named choice, so a tap that is not set reads as TAP_AUDIO.
        const std::string zero =
            e->full_name() == "corvane.v1.AudioTap" ? "TAP_AUDIO" : upperSnake(e->name()) + "_UNSPECIFIED";
        ASSERT_GT(e->value_count(), 0);
        EXPECT_EQ(e->value(0)->name(), zero);
        for (int i = 0; i < e->value_count(); ++i) {
            // value(i) follows declaration order, so this also forbids aliases and values listed
            // out of order. A new value must take the next number at the end; removing one from
            // the middle fails for those after it.
            EXPECT_EQ(e->value(i)->number(), i) << "values count from 0 without holes";
        }
    }
}

} // namespace
