#pragma once

#include "Theme/ToolbarStandIn.hpp"

namespace corvane::app {

class AppSession;

// The toolbar's device button; its menu comes later.
class DeviceChip : public ToolbarStandIn {
public:
    explicit DeviceChip(AppSession& session, QWidget* parent = nullptr);
};

} // namespace corvane::app
