#pragma once

namespace google::protobuf {
class Message;
}

namespace corvane::tools::cli {

// Makes every text field of a wire message (nested messages and maps included, bytes fields left
// alone) safe to print for people: models, serials, host names and labels come from outside and
// may hold escape sequences a terminal would run. Applied to what the text forms print, never to JSON.
void makeTerminalSafe(google::protobuf::Message& message);

} // namespace corvane::tools::cli
