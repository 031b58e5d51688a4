#pragma once

namespace grpc {
class ServerBuilder;
class ChannelArguments;
} // namespace grpc

namespace corvane::wire {

// gRPC refuses messages above 4 MiB by default; state snapshots, conversations and record pages
// outgrow that, so every server and client raises both directions to this one limit.
constexpr int kGrpcMaxMessageBytes = 64 * 1024 * 1024;

// Sets the send and receive limits of a server to kGrpcMaxMessageBytes.
void applyMessageSize(grpc::ServerBuilder& builder);

// Sets the send and receive limits of a client channel to kGrpcMaxMessageBytes.
void applyMessageSize(grpc::ChannelArguments& arguments);

} // namespace corvane::wire
