/*
 * Merges the two sources of endpoints into one list and brings an entry of it up as a hosted
 * device. Opening and attaching fail separately: a server that cannot be opened is still attached,
 * in the disconnected state, while a failed attach closes the device and ends the work for that
 * server.
 */
#include "CorvaneDaemon/RemoteDongles.hpp"

#include <exception>
#include <memory>
#include <string>
#include <unordered_set>
#include <variant>

#include "EngineCore/DeviceState.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/Devices/RTLTCPDevice.hpp"

namespace corvane::daemon {

namespace {

// The feature's value is a variant, and get_if gives null for anything but a string, so a missing
// tuner and one that is not text both read "unknown".
std::string tunerName(const engine::DeviceDescriptor& descriptor) {
    const auto found = descriptor.features.find("tuner");
    if (found != descriptor.features.end())
        if (const auto* name = std::get_if<std::string>(&found->second))
            return *name;
    return "unknown";
}

} // namespace

std::vector<RemoteDongle> remoteDongles(const std::vector<RTLTCPEndpoint>& configured,
                                        const std::vector<server::RememberedEndpoint>& remembered) {
    std::vector<RemoteDongle> list;
    std::unordered_set<std::string> seen;
    // The first entry with a given text wins and keeps its origin: "a:1" in both lists gives one
    // dongle marked operatorFlag.
    const auto add = [&](RTLTCPEndpoint endpoint, engine::VirtualDeviceOrigin origin) {
        if (seen.insert(endpoint.text()).second)
            list.push_back({std::move(endpoint), origin});
    };
    for (const auto& endpoint : configured)
        add(endpoint, engine::VirtualDeviceOrigin::operatorFlag);
    for (const auto& endpoint : remembered)
        add({endpoint.host, endpoint.port}, engine::VirtualDeviceOrigin::client);
    return list;
}

void attachRemoteDongle(engine::DefaultDeviceRegistry& registry, const RemoteDongle& dongle,
                        spdlog::logger& log) {
    const std::string name = dongle.endpoint.text();
    auto device = std::make_shared<engine::RTLTCPDevice>(dongle.endpoint.host, dongle.endpoint.port);
    bool opened = true;
    try {
        device->open();
    } catch (const std::exception& error) {
        opened = false;
        // Marked before the attach below, so the registry is handed a device that already says it
        // is disconnected.
        device->setState(engine::DeviceState::disconnected);
        log.warn("rtl_tcp {} is not answering ({}); hosting it and waiting", name, error.what());
    }
    try {
        const auto attachment = registry.attachVirtualDevice(device, dongle.origin);
        const std::string id = attachment.descriptor.id.string();
        if (attachment.alreadyHosted)
            log.info("rtl_tcp {} already attached as {}", name, id);
        else if (!opened)
            log.info("attached rtl_tcp {} as {}, disconnected", name, id);
        else
            log.info("attached rtl_tcp {} as {} ({})", name, id, tunerName(attachment.descriptor));
    } catch (const std::exception& error) {
        log.error("rtl_tcp {}: {}", name, error.what());
        // Also reached when open() failed earlier, so close() has to cope with a device that never
        // opened.
        device->close();
    }
}

} // namespace corvane::daemon
