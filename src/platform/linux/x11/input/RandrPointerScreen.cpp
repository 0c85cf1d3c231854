/*
 * Reads the pointer and the monitor list of an X server over a shared connection. `open` settles
 * whether the server sends RandR change events, and that decides whether `monitors` may keep its
 * list between calls or has to read it each time. Before it answers from the kept list, `monitors`
 * drains the waiting events through `changesArrived` and compares this process's own count of
 * monitor changes. `pointer` and `monitorNames` keep nothing and ask the server anew, so they do
 * not take the lock.
 */
#include "platform/linux/x11/input/RandrPointerScreen.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/displays/RandrMonitorRequests.h"
#include "platform/linux/x11/input/XPointerChanges.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {
namespace {

// XCB hands out replies as malloc'd memory that the caller owns, so they go back through `free`,
// not `delete`. A null reply, which is what a failed request gives, is fine to hold.
template <class T>
using Reply = std::unique_ptr<T, decltype(&free)>;

template <class T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &free);
}

std::string pointerScreenAtomName(xcb_connection_t* c, xcb_atom_t atom) {
    auto name = reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!name) return {};
    return std::string(xcb_get_atom_name_name(name.get()), size_t(xcb_get_atom_name_name_length(name.get())));
}

}  // namespace

// Only the 128-byte base block is looked at; a shorter or null block gives an empty name, and its
// checksum is not examined.
std::string edidMonitorName(const uint8_t* edid, size_t size) {
    if (!edid || size < 128) return {};
    // The base block holds four descriptors of 18 bytes each. One that starts with zero bytes
    // carries text or limits instead of a timing, and its fourth byte tells which.
    for (size_t offset : {54u, 72u, 90u, 108u}) {
        const uint8_t* d = edid + offset;
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC) continue;
        std::string name;
        // The text takes bytes 5 to 17, so 13 characters at most, and ends early at a newline.
        // Padding spaces are cut off: "Desk 2  " followed by a newline gives "Desk 2".
        for (size_t i = 5; i < 18 && d[i] != 0x0A && d[i] != 0; ++i)
            if (d[i] >= 0x20 && d[i] < 0x7F) name.push_back(char(d[i]));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }
    return {};
}

Result<std::shared_ptr<RandrPointerScreen>> RandrPointerScreen::open(std::shared_ptr<XServerConnection> connection,
                                                                     std::shared_ptr<XPointerChanges> changes) {
    xcb_connection_t* c = connection->get();
    // Monitors came with RandR 1.5, so an answer of 1.4 fails here, as does no answer at all.
    auto version = reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
        return failure("the X server has no RandR 1.5");
    // Without the change events the list is read on every call.
    std::optional<uint8_t> firstEvent;
    // This answer belongs to the connection's own cache and must not be freed, unlike the replies.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    // The checked form waits for the server and brings a refusal back here. Unchecked, the error
    // would turn up later among the events. A refusal does not fail `open`; it leaves `firstEvent`
    // empty.
    auto* refused = xcb_request_check(
        c, xcb_randr_select_input_checked(c, connection->root(),
                                          XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                              XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE));
    if (!refused && randr && randr->present) firstEvent = randr->first_event;
    free(refused);
    // The constructor is private, so `make_shared` could not reach it.
    return std::shared_ptr<RandrPointerScreen>(new RandrPointerScreen(std::move(connection), firstEvent, std::move(changes)));
}

// Null without a change watch, and also when that watch cannot tell of moves; the caller then gets
// no calls at all.
std::shared_ptr<void> RandrPointerScreen::watchChanges(std::function<void()> changed) {
    return changes_ ? changes_->watchMoves(std::move(changed)) : nullptr;
}

// The position is in root-window pixels, the same space as the rectangles of `monitors`, so the
// two can be compared without conversion.
std::optional<ScreenPoint> RandrPointerScreen::pointer() {
    xcb_connection_t* c = connection_->get();
    auto answer = reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->root()), nullptr));
    if (!answer) return std::nullopt;
    return ScreenPoint{double(answer->root_x), double(answer->root_y)};
}

// Monitors in root-window pixels, numbered as the capture side numbers them (first output, else the
// monitor's name atom), so a session injects on the display it captures.
std::vector<ScreenMonitor> RandrPointerScreen::monitors() {
    std::lock_guard guard(lock_);
    // Taken before the list is read: a monitor this process changes during the read leaves the
    // stored count behind the current one, and the next call reads again.
    const uint64_t ownChanges = randrMonitorChanges();
    // `changesArrived` stands first so that it runs on each call. Behind one of the other
    // conditions it could be skipped, and events would pile up in the connection.
    if (changesArrived() || !firstEvent_ || ownChanges != keptAtChange_) kept_.reset();
    if (kept_) return *kept_;
    std::vector<ScreenMonitor> out;
    auto listed = RandrMonitorList::read(connection_->get(), connection_->root());
    if (!listed) return out;  // a failed read is tried again next time
    for (const auto& m : *listed)
        out.push_back(ScreenMonitor{m.displayID, ScreenRect{double(m.pixels.x), double(m.pixels.y), double(m.pixels.width),
                                                            double(m.pixels.height)}});
    // Sorting by id keeps the order steady even if the server lists the same monitors in another
    // order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    kept_ = out;
    keptAtChange_ = ownChanges;
    return out;
}

// Called with `lock_` held. It empties the whole queue instead of stopping at the first match, so
// a burst of changes costs one new read of the list. Polling does not block.
bool RandrPointerScreen::changesArrived() {
    if (!firstEvent_) return false;
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->get())) {
        // The top bit marks events sent by another client and is not part of the type.
        const uint8_t type = event->response_type & 0x7f;
        // RandR has two event codes, counted from its base: with a base of 89, 89 is a screen
        // change and 90 covers CRTC and output changes.
        changed |= type == *firstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == *firstEvent_ + XCB_RANDR_NOTIFY;
        free(event);
    }
    // A lost connection lists nothing; reading again reports that as before.
    return changed || xcb_connection_has_error(connection_->get());
}

// The keys are the same ids that `monitors` gives, so the two results can be joined. An empty map
// means the monitors could not be read or there are none.
std::map<uint32_t, std::string> RandrPointerScreen::monitorNames() {
    xcb_connection_t* c = connection_->get();
    std::map<uint32_t, std::string> names;
    // The last argument asks for active monitors only.
    auto answer = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_->root(), 1), nullptr));
    if (!answer) return names;
    // Looks the atom up without creating it. If no client has made it, no output can have the
    // property, and the names come from RandR.
    auto edidAtom = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 4, "EDID"), nullptr));
    for (auto it = xcb_randr_get_monitors_monitors_iterator(answer.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        std::string name;
        if (edidAtom && edidAtom->atom != XCB_ATOM_NONE && xcb_randr_monitor_info_outputs_length(m) > 0) {
            const xcb_randr_output_t output = xcb_randr_monitor_info_outputs(m)[0];
            // The length counts units of four bytes, so 64 asks for up to 256 bytes, enough for
            // the base block that holds the name.
            auto edid = reply(xcb_randr_get_output_property_reply(
                c, xcb_randr_get_output_property(c, output, edidAtom->atom, XCB_ATOM_ANY, 0, 64, 0, 0), nullptr));
            if (edid && edid->format == 8)
                name = edidMonitorName(xcb_randr_get_output_property_data(edid.get()),
                                       size_t(xcb_randr_get_output_property_data_length(edid.get())));
        }
        if (name.empty()) name = pointerScreenAtomName(c, m->name);
        names[xcb_randr_monitor_info_outputs_length(m) > 0 ? xcb_randr_monitor_info_outputs(m)[0] : m->name] = name;
    }
    return names;
}

}  // namespace velkora
