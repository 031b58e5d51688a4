#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/ui/Style.hpp"

#include <corvane/v1/control.pb.h>

#include <google/protobuf/repeated_ptr_field.h>

#include <string>

namespace corvane::tools::cli {

using DeviceList = google::protobuf::RepeatedPtrField<corvane::v1::DeviceDescriptor>;

// What an empty device list on a terminal is followed by (no newline at the end).
extern const char* const kNoRadioChecklist;

// The device's "held_externally" feature is the flag true.
bool heldExternally(const corvane::v1::DeviceDescriptor& device);
// "AVAILABLE", "IN_USE (other program)", "DISCONNECTED".
std::string deviceStateString(const corvane::v1::DeviceDescriptor& device);
// The state string in the ink of what it means for this device.
std::string deviceStateCell(const ui::Style& style, const corvane::v1::DeviceDescriptor& device);
// The device table on App.Stdout, fitted to the terminal unless wide (or not a terminal); followed
// by the --wide hint on a terminal.
MaybeError printDeviceTable(const App& app, const DeviceList& devices, bool wide);

} // namespace corvane::tools::cli
