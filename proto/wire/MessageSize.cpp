/*
 * Puts one shared limit on both directions of a server or client channel.
 */
#include "wire/MessageSize.hpp"

#include <grpcpp/server_builder.h>
#include <grpcpp/support/channel_arguments.h>

namespace corvane::wire {

// Call it before BuildAndStart, since a running server keeps its limits.
void applyMessageSize(grpc::ServerBuilder& builder) {
    builder.SetMaxReceiveMessageSize(kGrpcMaxMessageBytes);
    builder.SetMaxSendMessageSize(kGrpcMaxMessageBytes);
}

void applyMessageSize(grpc::ChannelArguments& arguments) {
    arguments.SetMaxReceiveMessageSize(kGrpcMaxMessageBytes);
    arguments.SetMaxSendMessageSize(kGrpcMaxMessageBytes);
}

} // namespace corvane::wire
