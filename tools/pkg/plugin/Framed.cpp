/*
 * Drives one decoder run: a key message if one is announced, one descriptor, then frames until the
 * input ends. setup builds the decoder from the descriptor and hands back a step, which runFramed
 * calls for each frame, flushing the writer after it. Errors travel as text, with empty meaning
 * success, and finish() turns the result into an exit status. The message order is fixed, because
 * a protobuf body does not say which type it holds.
 */
#include "pkg/plugin/Framed.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/plugin/FdText.hpp"
#include "pkg/plugin/PipeReader.hpp"
#include "pkg/plugin/PipeWriter.hpp"
#include "pkg/plugin/Text.hpp"

namespace corvane::tools::plugin {

namespace {

// Reads and checks the key the daemon hands over, when one is due. Only the variable says so: a
// daemon without a key for the manifest's provider sends none and removes the variable, and its
// descriptor must not be taken for the key. Error text or empty.
std::string readKeyIfSent(PipeReader& reader, v1::SetCredentialRequest* out) {
    const char* flag = std::getenv("CORVANE_KEY_ON_STDIN");
    if (flag == nullptr || std::string_view(flag) != "1") {
        return {};
    }
    std::string body;
    switch (reader.next(body)) {
    case PipeReader::Result::end:
        return "plugin: stdin closed before the key the manifest's credential_provider asks for";
    case PipeReader::Result::truncated:
    case PipeReader::Result::failed:
        return "plugin: read the key: " + reader.error();
    case PipeReader::Result::message:
        break;
    }
    v1::SetCredentialRequest key;
    if (!key.ParseFromString(body)) {
        return "plugin: read the key: message body does not parse as " + key.GetTypeName();
    }
    if (key.secret().empty()) {
        return "plugin: the daemon sent no key for " + quoted(key.provider());
    }
    // Without a place to keep it, the key is still read and checked, so that the next message is
    // the descriptor.
    if (out != nullptr) {
        *out = std::move(key);
    }
    return {};
}
} // namespace

std::string runFramed(Streams streams, const Setup& setup, v1::SetCredentialRequest* key) {
    PipeReader reader(streams.input);
    PipeWriter writer(streams.output);
    if (auto error = readKeyIfSent(reader, key); !error.empty()) {
        return error;
    }
    std::string body;
    switch (reader.next(body)) {
    // Input that ends before a descriptor is a run with nothing to do: it succeeds and setup is
    // not called.
    case PipeReader::Result::end:
        return {};
    case PipeReader::Result::truncated:
    case PipeReader::Result::failed:
        return "plugin: read descriptor: " + reader.error();
    case PipeReader::Result::message:
        break;
    }
    v1::StreamDescriptor descriptor;
    if (!descriptor.ParseFromString(body)) {
        return "plugin: read descriptor: message body does not parse as " + descriptor.GetTypeName();
    }
    const int errorFd = streams.error;
    // Holds the writer by reference, so neither the sink nor a step that uses it may outlive this
    // call. A failed write is reported on the error stream and the run goes on.
    const RecordSink sink = [&writer, errorFd](const v1::DecodeRecord& record) {
        if (auto error = writer.write(record); !error.empty()) {
            writeAll(errorFd, "write record: " + error + "\n");
        }
    };
    // Declared after the writer and the sink, so it is destroyed before them. setup must fill it
    // when it returns no error, as calling an empty std::function throws.
    FrameStep step;
    if (auto error = setup(descriptor, sink, step); !error.empty()) {
        return error;
    }
    v1::Frame frame;
    for (;;) {
        const auto result = reader.next(body);
        // A frame cut short ends the run like a normal end of input, unlike a truncated key or
        // descriptor, which is an error.
        if (result == PipeReader::Result::end || result == PipeReader::Result::truncated) {
            break;
        }
        if (result == PipeReader::Result::failed || !frame.ParseFromString(body)) {
            // Sends out the records of earlier frames before failing. This flush's own error is
            // dropped in favour of the read error.
            writer.flush();
            return "plugin: read frame: " + (result == PipeReader::Result::failed
                                                 ? reader.error()
                                                 : "message body does not parse as " + frame.GetTypeName());
        }
        if (auto error = step(frame); !error.empty()) {
            writer.flush();
            return error;
        }
        if (auto error = writer.flush(); !error.empty()) {
            return "plugin: flush: " + error;
        }
    }
    // Covers records that setup emitted when no frame followed.
    if (auto error = writer.flush(); !error.empty()) {
        return "plugin: flush: " + error;
    }
    return {};
}

int finish(const std::string& error, int errorFd) {
    if (error.empty()) {
        return 0;
    }
    writeAll(errorFd, error + "\n");
    return 1;
}


} // namespace corvane::tools::plugin
