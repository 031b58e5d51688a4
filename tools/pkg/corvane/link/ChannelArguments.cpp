#include "pkg/corvane/link/ChannelArguments.hpp"

#include "wire/MessageSize.hpp"

namespace corvane::link {

grpc::ChannelArguments clientChannelArguments() {
    grpc::ChannelArguments args;
    corvane::wire::applyMessageSize(args);
    // Stands for the 1 MiB per-stream window; gRPC C++ has no per-connection initial window.
    args.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 1 << 20);
    // A channel of its own, with a short back-off, so that a fresh channel never inherits another
    // channel's long reconnect wait.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
    // gRPC also takes this as the time one connection attempt may take to its SETTINGS frame; at
    // 100 ms a loaded machine failed calls with UNAVAILABLE, so it keeps gRPC's own 20 s.
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 20000);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
    // A long error trailer must still arrive.
    args.SetInt(GRPC_ARG_MAX_METADATA_SIZE, 64 * 1024);
    return args;
}

} // namespace corvane::link
