#include "platform/linux/x11/displays/RandrMonitorList.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>

#include "platform/displays/DisplayUUID.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

namespace {

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    auto* reply = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr);
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)));
    free(reply);
    return name;
}

std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The EDID block of an output, empty when it has none.
std::vector<uint8_t> edidOf(xcb_connection_t* connection, xcb_randr_output_t output, xcb_atom_t edid) {
    std::vector<uint8_t> bytes;
    auto* reply = xcb_randr_get_output_property_reply(
        connection, xcb_randr_get_output_property(connection, output, edid, XCB_ATOM_ANY, 0, 256, 0, 0), nullptr);
    if (!reply) return bytes;
    if (reply->format == 8) {
        const auto* data = xcb_randr_get_output_property_data(reply);
        bytes.assign(data, data + xcb_randr_get_output_property_data_length(reply));
    }
    free(reply);
    return bytes;
}

std::string outputName(xcb_connection_t* connection, xcb_randr_output_t output) {
    auto* reply = xcb_randr_get_output_info_reply(connection, xcb_randr_get_output_info(connection, output, XCB_CURRENT_TIME),
                                                  nullptr);
    if (!reply) return {};
    std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(reply)),
                     size_t(xcb_randr_get_output_info_name_length(reply)));
    free(reply);
    return name;
}

}  // namespace

void RandrMonitorList::readPersistentIDs(xcb_connection_t* connection, xcb_window_t root,
                                         std::vector<MonitorDescription>& monitors) {
    auto* edidAtom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, 4, "EDID"), nullptr);
    const xcb_atom_t edid = edidAtom ? edidAtom->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(edidAtom);
    auto* reply = xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr);
    if (!reply) return;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
        const auto* info = it.data;
        const int outputs = xcb_randr_monitor_info_outputs_length(info);
        const uint32_t displayID = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
        std::optional<std::string> uuid;
        if (outputs > 0) {
            const xcb_randr_output_t output = xcb_randr_monitor_info_outputs(info)[0];
            const auto block = edid != XCB_ATOM_NONE ? edidOf(connection, output, edid) : std::vector<uint8_t>{};
            if (!block.empty()) uuid = persistentDisplayUUID("edid", block);
            else if (auto name = outputName(connection, output); !name.empty()) uuid = persistentDisplayUUID("output", bytesOf(name));
        }
        if (!uuid) uuid = persistentDisplayUUID("monitor", bytesOf(atomName(connection, info->name)));
        for (auto& monitor : monitors)
            if (monitor.displayID == displayID) monitor.persistentID = uuid;
    }
    free(reply);
}

RandrMonitorList::RandrMonitorList(std::string display) : display_(std::move(display)) {}

RandrMonitorList::~RandrMonitorList() {
    if (connection_) xcb_disconnect(connection_);
}

Result<std::vector<MonitorDescription>> RandrMonitorList::monitors() {
    if (connection_ && xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    if (!connection_) {
        int screenNumber = 0;
        std::string problem;
        auto* connection = connectToXServer(display_, &screenNumber, &problem);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return failure(problem);
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        connection_ = connection;
        root_ = screens.data->root;
    }
    return read(connection_, root_);
}

Result<std::vector<MonitorDescription>> RandrMonitorList::read(xcb_connection_t* connection, xcb_window_t root) {
    auto* version = xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr);
    const bool hasMonitors = version && (version->major_version > 1 || version->minor_version >= 5);
    free(version);
    if (!hasMonitors) return failure("the X server has no RandR 1.5 monitors");
    auto* reply = xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr);
    if (!reply) return failure("RandR did not list the monitors");
    std::vector<MonitorDescription> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
        const auto* info = it.data;
        MonitorDescription monitor;
        const int outputs = xcb_randr_monitor_info_outputs_length(info);
        monitor.displayID = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
        monitor.name = atomName(connection, info->name);
        monitor.primary = info->primary != 0;
        monitor.pixels = PixelRect{info->x, info->y, info->width, info->height};
        monitors.push_back(std::move(monitor));
    }
    free(reply);
    if (monitors.empty()) return monitors;
    const MonitorDescription* primary = &monitors.front();
    for (const auto& monitor : monitors)
        if (monitor.primary) {
            primary = &monitor;
            break;
        }
    const int originX = primary->pixels.x;
    const int originY = primary->pixels.y;
    for (auto& monitor : monitors)
        monitor.bounds = PixelRect{monitor.pixels.x - originX, monitor.pixels.y - originY, monitor.pixels.width,
                                   monitor.pixels.height};
    return monitors;
}

}  // namespace velkora
