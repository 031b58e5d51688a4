#pragma once

#include <grpcpp/support/channel_arguments.h>

namespace corvane::link {

// The arguments every client channel to the daemon is made with: large messages, a channel of its
// own with a short reconnect back-off, and room for a long error trailer.
grpc::ChannelArguments clientChannelArguments();

} // namespace corvane::link
