"""The framed pipe as the daemon, corv and the decoder plug-ins speak it: each message is a varint
length and that many bytes of protobuf. The test fakes and plugfeed read and write it with these.
"""

MAX_BODY = 4 * 1024 * 1024


class Truncated(Exception):
    """The stream ended inside a message."""


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def framed(message):
    body = message.SerializeToString()
    return varint(len(body)) + body


def read_exact(stream, n):
    data = bytearray()
    while len(data) < n:
        chunk = stream.read(n - len(data))
        if not chunk:
            raise Truncated()
        data += chunk
    return bytes(data)


def read_body(stream, limit=MAX_BODY):
    """The next body, None at a clean end; Truncated inside a message; ValueError over the limit."""
    first = stream.read(1)
    if not first:
        return None
    length, shift, byte = 0, 0, first[0]
    while True:
        length |= (byte & 0x7F) << shift
        if not byte & 0x80:
            break
        shift += 7
        if shift > 63:
            raise ValueError("length varint past ten bytes")
        more = stream.read(1)
        if not more:
            raise Truncated()
        byte = more[0]
    if length > limit:
        raise ValueError(f"message of {length} bytes over the limit")
    return read_exact(stream, length)


def read_whole(stream, limit=MAX_BODY):
    """The next body, or None at the end, whether the stream ended cleanly or inside a message."""
    try:
        return read_body(stream, limit)
    except Truncated:
        return None
