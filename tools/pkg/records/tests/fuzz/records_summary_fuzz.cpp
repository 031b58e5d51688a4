// Decoded records come from plug-ins through the daemon: any record must summarise and fold
// without a crash.
#include "pkg/records/Registry.hpp"
#include "pkg/records/Summary.hpp"
#include "pkg/records/Table.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::v1::DecodeRecord record;
    if (!record.ParseFromArray(data, static_cast<int>(size))) {
        corvane::tools::records::RawText(std::string_view(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    corvane::tools::records::Summary(record);
    corvane::tools::records::Registry registry;
    registry.Apply(record);
    registry.Rows();
    corvane::tools::records::Table table;
    table.Apply(record);
    table.Apply(record);
    table.Rows();
    return 0;
}
