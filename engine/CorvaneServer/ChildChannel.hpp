#pragma once

namespace corvane::server {

// What a child's standard output runs on. A pipe moves data in 4 KiB pages that the writer
// allocates and the reader frees one by one; a stream socket moves a long write in 32 KiB pieces,
// so reading megabyte frames from one costs the reader about a quarter less.
enum class ChildOutput { pipe, socket };

// The two ends of one of a child's standard streams, both close-on-exec and never 0, 1 or 2, so
// duplicating them onto the child's standard descriptors cannot overwrite one another.
struct ChannelEnds {
    int read = -1;
    int write = -1;
};

// A pipe, or a one-way stream socket pair (its read end refuses writes, so the child finds its
// output at an end if it reads it). Throws EngineError (INTERNAL) "cannot make a pipe for a child
// process: <reason>" (the same words for a socket: it stands in for the pipe).
ChannelEnds makeChildChannel(ChildOutput kind);

} // namespace corvane::server
