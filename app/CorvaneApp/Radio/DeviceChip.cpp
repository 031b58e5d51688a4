#include "Radio/DeviceChip.hpp"

namespace corvane::app {

DeviceChip::DeviceChip(AppSession&, QWidget* parent)
    : ToolbarStandIn(QStringLiteral("DeviceChip"), QStringLiteral("toolbar.device"), QSize(140, 26), parent) {}

} // namespace corvane::app
