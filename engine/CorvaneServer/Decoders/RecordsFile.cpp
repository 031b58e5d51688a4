#include "CorvaneServer/Decoders/RecordsFile.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include <google/protobuf/io/coded_stream.h>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {

MappedRecordsFile::MappedRecordsFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const auto size = static_cast<std::size_t>(status.st_size);
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
            ::madvise(data, size, MADV_SEQUENTIAL);
            data_ = data;
            size_ = size;
        }
    }
    ::close(fd);
}

MappedRecordsFile::~MappedRecordsFile() {
    if (data_ != nullptr)
        ::munmap(data_, size_);
}

std::size_t
forEachRecord(std::string_view bytes, v1::DecodeRecord& scratch,
              const std::function<void(const v1::DecodeRecord& record, std::string_view encoding)>& visit) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t position = 0;
    std::size_t visited = 0;
    while (position < bytes.size()) {
        const std::size_t left = bytes.size() - position;
        // A coded stream addresses at most INT_MAX bytes; only the length is read through it, so
        // each frame gets its own over the next few bytes.
        google::protobuf::io::CodedInputStream header(data + position,
                                                      static_cast<int>(std::min<std::size_t>(left, 10)));
        std::uint64_t length = 0;
        // Fails when the bytes end inside the varint or a tenth byte still has its continuation bit.
        if (!header.ReadVarint64(&length))
            break;
        const auto headerBytes = static_cast<std::size_t>(header.CurrentPosition());
        if (length > left - headerBytes)
            break;
        const auto body = static_cast<std::size_t>(length);
        const std::size_t frameBytes = headerBytes + body;
        if (body <= INT_MAX &&
            scratch.ParseFromArray(data + position + headerBytes, static_cast<int>(body))) {
            ++visited;
            visit(scratch, bytes.substr(position + headerBytes, body));
        }
        position += frameBytes;
    }
    return visited;
}

} // namespace corvane::server
