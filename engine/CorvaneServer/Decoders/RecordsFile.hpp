#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::server {

// A kept job's records file ("<base>.records") mapped read-only, so its frames are parsed where
// they lie. Empty when the file is missing, empty or cannot be mapped.
class MappedRecordsFile {
public:
    explicit MappedRecordsFile(const std::string& path);
    ~MappedRecordsFile();
    MappedRecordsFile(const MappedRecordsFile&) = delete;
    MappedRecordsFile& operator=(const MappedRecordsFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// Calls `visit` with each record framed in `bytes` (the pipe's framing: a varint length, then the
// encoding), in order, and its encoding within `bytes`. The bytes end at the first frame that
// is cut short or whose length is malformed (a write in progress or a crash); a frame whose body
// does not parse is skipped. `scratch` is reused for every record. Returns the records visited.
std::size_t
forEachRecord(std::string_view bytes, v1::DecodeRecord& scratch,
              const std::function<void(const v1::DecodeRecord& record, std::string_view encoding)>& visit);

} // namespace corvane::server
