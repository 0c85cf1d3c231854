#pragma once
// What a screen reader sees of a program: its accessible elements read over the accessibility bus, each
// with its role, name, state and place on the screen (for clicks through XTest). The test process joins
// the bus once (the library keeps one connection per process) and reads afresh on every call, with the
// library's cache off. Tests that use it link libatspi.
#include <atspi/atspi.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velkora::testing {

struct AccessibleElement {
    std::string role;  // the library's role name: "push button", "label", "list item", "text", "frame", ...
    std::string name;
    std::string description;
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
    bool enabled = false;
    bool selected = false;
    bool checked = false;  // a check box or switch that is on
    bool showing = false;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

class AccessibleTree {
public:
    // Joins the accessibility bus at `address`; a process joins one bus only, the first one it is given.
    explicit AccessibleTree(const std::string& address) {
        static const bool joined = [&] {
            setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
            const bool connected = atspi_init() >= 0;
            // Connected now; programs this process starts find their bus as on a desktop, not through this.
            unsetenv("AT_SPI_BUS_ADDRESS");
            return connected;
        }();
        joined_ = joined;
    }
    bool joined() const { return joined_; }

    // Every element of the program whose process is `pid`, in tree order; none while it has not joined.
    std::vector<AccessibleElement> elements(pid_t pid) const {
        std::vector<AccessibleElement> found;
        if (!joined_) return found;
        // Lets the library take in the bus's news of programs that came and went.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int count = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < count; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!application) continue;
            if (int(atspi_accessible_get_process_id(application, nullptr)) == int(pid)) {
                atspi_accessible_set_cache_mask(application, ATSPI_CACHE_NONE);
                atspi_accessible_clear_cache(application);
                collect(application, found, 0);
            }
            g_object_unref(application);
        }
        g_object_unref(desktop);
        return found;
    }

    // The first shown element that `matches`, once there is one, or none after `limit`.
    std::optional<AccessibleElement> waitFor(pid_t pid, const std::function<bool(const AccessibleElement&)>& matches,
                                             std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            for (const auto& element : elements(pid))
                if (element.showing && matches(element)) return element;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }
    std::optional<AccessibleElement> waitFor(pid_t pid, const std::string& role, const std::string& name,
                                             std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return waitFor(pid, [&](const AccessibleElement& e) { return e.role == role && e.name == name; }, limit);
    }
    // Waits until `holds` is true of the program's shown elements; whether it came true.
    bool waitUntil(pid_t pid, const std::function<bool(const std::vector<AccessibleElement>&)>& holds,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            std::vector<AccessibleElement> shown;
            for (auto& element : elements(pid))
                if (element.showing) shown.push_back(std::move(element));
            if (holds(shown)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Presses the first shown element of `role` named `name` as a screen reader does, through its
    // accessible "press" action, with no input event at all; whether there was one that took the press.
    bool press(pid_t pid, const std::string& role, const std::string& name) const {
        if (!joined_) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        bool pressed = false;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int count = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < count && !pressed; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!application) continue;
            if (int(atspi_accessible_get_process_id(application, nullptr)) == int(pid)) {
                atspi_accessible_set_cache_mask(application, ATSPI_CACHE_NONE);
                atspi_accessible_clear_cache(application);
                if (AtspiAccessible* found = find(application, role, name, 0)) {
                    pressed = pressAction(found);
                    g_object_unref(found);
                }
            }
            g_object_unref(application);
        }
        g_object_unref(desktop);
        return pressed;
    }

    // One line per shown element, for a failure's message.
    std::string describe(pid_t pid) const {
        std::string out;
        for (const auto& e : elements(pid))
            if (e.showing)
                out += e.role + " \"" + e.name + "\"" + (e.enabled ? "" : " disabled") + (e.selected ? " selected" : "") + " at " +
                       std::to_string(e.x) + "," + std::to_string(e.y) + "\n";
        return out;
    }

    // The element that took the keyboard focus last, with the elements beside it: its parent and what the
    // parent holds, in tree order. Popups are not among a program's windows on the bus, so what they show
    // is reached only from the focus news a program sends. Created before the focus moves: programs send
    // that news only once something on the bus listens for it.
    class FocusWatch {
    public:
        explicit FocusWatch(const AccessibleTree& tree) {
            if (!tree.joined()) return;
            listener_ = atspi_event_listener_new(&FocusWatch::heard, this, nullptr);
            registered_ = atspi_event_listener_register(listener_, "object:state-changed:focused", nullptr);
        }
        ~FocusWatch() {
            if (registered_) atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
            if (listener_) g_object_unref(listener_);
            if (focused_) g_object_unref(focused_);
        }
        FocusWatch(const FocusWatch&) = delete;
        FocusWatch& operator=(const FocusWatch&) = delete;

        bool listening() const { return registered_; }
        // Drops the focus heard so far: what `waitFor` reads next is a later move of the focus.
        void forget() {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (focused_) g_object_unref(focused_);
            focused_ = nullptr;
        }
        // The last focused element of the program `pid` and the elements beside it, once the focused one
        // `matches`; none after `limit`. The first element is the parent.
        std::optional<std::vector<AccessibleElement>> waitFor(pid_t pid, const std::function<bool(const AccessibleElement&)>& matches,
                                                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            do {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                if (focused_ && int(atspi_accessible_get_process_id(focused_, nullptr)) == int(pid)) {
                    atspi_accessible_clear_cache(focused_);
                    std::vector<AccessibleElement> self;
                    collect(focused_, self, 0, 0);
                    if (!self.empty() && matches(self.front())) {
                        std::vector<AccessibleElement> beside;
                        if (AtspiAccessible* parent = atspi_accessible_get_parent(focused_, nullptr)) {
                            collect(parent, beside, 0, 1);
                            g_object_unref(parent);
                        }
                        if (!beside.empty()) return beside;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } while (std::chrono::steady_clock::now() < deadline);
            return std::nullopt;
        }

    private:
        static void heard(AtspiEvent* event, void* self) {
            auto* watch = static_cast<FocusWatch*>(self);
            if (event->detail1 == 1 && event->source) {
                if (watch->focused_) g_object_unref(watch->focused_);
                watch->focused_ = ATSPI_ACCESSIBLE(g_object_ref(event->source));
            }
            // The library hands each event over to the listener, which frees it.
            g_boxed_free(ATSPI_TYPE_EVENT, event);
        }

        AtspiEventListener* listener_ = nullptr;
        bool registered_ = false;
        AtspiAccessible* focused_ = nullptr;
    };

private:
    static std::string text(gchar* value) {
        std::string out = value ? value : "";
        g_free(value);
        return out;
    }

    // `node` and what it holds, down to `deepest` levels below the program.
    static void collect(AtspiAccessible* node, std::vector<AccessibleElement>& found, int depth, int deepest = 40) {
        if (depth > deepest) return;
        AccessibleElement element;
        element.role = text(atspi_accessible_get_role_name(node, nullptr));
        element.name = text(atspi_accessible_get_name(node, nullptr));
        element.description = text(atspi_accessible_get_description(node, nullptr));
        if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
            element.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
            element.selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
            element.checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
            element.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            g_object_unref(states);
        }
        if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
            if (AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                element.x = box->x;
                element.y = box->y;
                element.width = box->width;
                element.height = box->height;
                g_free(box);
            }
            g_object_unref(component);
        }
        found.push_back(std::move(element));
        const int count = atspi_accessible_get_child_count(node, nullptr);
        for (int i = 0; i < count; ++i)
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
                collect(child, found, depth + 1, deepest);
                g_object_unref(child);
            }
    }

    // The first shown node of `role` named `name` under `node`, with a reference the caller drops.
    static AtspiAccessible* find(AtspiAccessible* node, const std::string& role, const std::string& name, int depth) {
        if (depth > 40) return nullptr;
        bool showing = false;
        if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
            showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            g_object_unref(states);
        }
        if (showing && text(atspi_accessible_get_role_name(node, nullptr)) == role &&
            text(atspi_accessible_get_name(node, nullptr)) == name)
            return static_cast<AtspiAccessible*>(g_object_ref(node));
        const int count = atspi_accessible_get_child_count(node, nullptr);
        for (int i = 0; i < count; ++i)
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
                AtspiAccessible* found = find(child, role, name, depth + 1);
                g_object_unref(child);
                if (found) return found;
            }
        return nullptr;
    }

    // Does the node's action named "press" (any case), or its first action when none is named so.
    static bool pressAction(AtspiAccessible* node) {
        AtspiAction* action = atspi_accessible_get_action_iface(node);
        if (!action) return false;
        const int count = atspi_action_get_n_actions(action, nullptr);
        int chosen = count > 0 ? 0 : -1;
        for (int i = 0; i < count; ++i) {
            std::string actionName = text(atspi_action_get_action_name(action, i, nullptr));
            for (char& c : actionName) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (actionName == "press") chosen = i;
        }
        GError* error = nullptr;
        const bool done = chosen >= 0 && atspi_action_do_action(action, chosen, &error);
        if (error) g_error_free(error);
        g_object_unref(action);
        return done;
    }

    bool joined_ = false;
};

}  // namespace velkora::testing
