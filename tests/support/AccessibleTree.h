#pragma once
// What a screen reader sees of a program: its accessible elements read over the accessibility bus, each
// with its role, name, state and place on the screen (for clicks through XTest). The test process joins
// the bus once (the library keeps one connection per process) and reads afresh on every call. Tests that
// use it link libatspi and libsystemd.
//
// A program answers each question about one element in a turn of its event loop, a millisecond or more
// apart while it streams; a tree of a few hundred elements asked one question at a time took seconds to
// read. So the elements are read over a connection of this process's own, all questions about one level
// of the tree sent before the first answer is awaited. Pressing and the focus news go through the library.
//
// Every read keeps an account of what it did: the programs the registry listed, the questions that went
// unanswered or were answered with an error. A wait that runs out with nothing of its program shown
// writes that account to the standard error, and `describe` adds it, so that such a failure says why.
#include <atspi/atspi.h>
#include <stdlib.h>
#include <systemd/sd-bus.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
            busAddress() = address;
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
    // An element that went away while it was read reads as an empty one, as it would through the library.
    std::vector<AccessibleElement> elements(pid_t pid) const {
        std::vector<AccessibleElement> found;
        lastRead_.clear();
        if (!joined_) {
            lastRead_ = "the test never joined the accessibility bus";
            return found;
        }
        // The library's own connection takes in the bus's news of programs that came and went, which
        // would pile up unread between presses.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        sd_bus* bus = connection(lastRead_);
        for (const auto& [name, path] : Reading::applications(bus, pid, lastRead_)) Reading(bus, name, path).read(found, lastRead_);
        return found;
    }
    // What the last read of `elements`, `waitFor`, `waitUntil` or `describe` asked and was answered.
    const std::string& lastRead() const { return lastRead_; }

    // The first shown element that `matches`, once there is one, or none after `limit`.
    std::optional<AccessibleElement> waitFor(pid_t pid, const std::function<bool(const AccessibleElement&)>& matches,
                                             std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool shown = false;
        do {
            shown = false;
            for (const auto& element : elements(pid)) {
                if (element.showing && matches(element)) return element;
                shown |= element.showing;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        ranOut(pid, shown, limit);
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
        bool anyShown = false;
        do {
            std::vector<AccessibleElement> shown;
            for (auto& element : elements(pid))
                if (element.showing) shown.push_back(std::move(element));
            if (holds(shown)) return true;
            anyShown = !shown.empty();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        ranOut(pid, anyShown, limit);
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

    // One line per shown element, for a failure's message; with none shown, what the read found instead,
    // and what the last wait that ran out with nothing shown found.
    std::string describe(pid_t pid) const {
        std::string out;
        for (const auto& e : elements(pid))
            if (e.showing)
                out += e.role + " \"" + e.name + "\"" + (e.enabled ? "" : " disabled") + (e.selected ? " selected" : "") + " at " +
                       std::to_string(e.x) + "," + std::to_string(e.y) + "\n";
        if (out.empty()) {
            out = "nothing of program " + std::to_string(pid) + " is shown: " + lastRead_ + "\n";
            if (!lastFailedWait_.empty()) out += lastFailedWait_ + "\n";
        }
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
    static std::string& busAddress() {
        static std::string address;
        return address;
    }
    // This process's own connection to the accessibility bus, opened on first use and again on a read
    // after one that could not be opened or has closed: one failed opening costs that read, not the
    // rest of the test. Null while it cannot be opened, with why in `account`.
    static sd_bus* connection(std::string& account) {
        static std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> bus(nullptr, sd_bus_flush_close_unref);
        if (bus && sd_bus_is_open(bus.get()) > 0) return bus.get();
        if (bus) account = "the connection to the accessibility bus had closed; opened again. ";
        sd_bus* opened = nullptr;
        int result = sd_bus_new(&opened);
        const char* step = "sd_bus_new";
        if (result >= 0 && (result = sd_bus_set_address(opened, busAddress().c_str())) < 0) step = "sd_bus_set_address";
        else if (result >= 0 && (result = sd_bus_set_bus_client(opened, 1)) < 0) step = "sd_bus_set_bus_client";
        else if (result >= 0 && (result = sd_bus_start(opened)) < 0) step = "sd_bus_start";
        if (result < 0) {
            opened = sd_bus_unref(opened);
            account += "no connection to the accessibility bus at " + busAddress() + ": " + step + " failed: " + std::strerror(-result);
        }
        bus.reset(opened);
        return bus.get();
    }

    // A wait ran out: with nothing of its program shown, why the last read found nothing.
    void ranOut(pid_t pid, bool shown, std::chrono::milliseconds limit) const {
        if (shown) return;
        lastFailedWait_ = "a wait for program " + std::to_string(pid) + " ran out after " + std::to_string(limit.count()) +
                          " ms with nothing of it shown; its last read: " + lastRead_;
        std::cerr << "AccessibleTree: " << lastFailedWait_ << std::endl;
    }
    // The error's name and message, or the failed call's errno text when it has none.
    static std::string errorText(const sd_bus_error& error, int result) {
        if (sd_bus_error_is_set(&error)) return std::string(error.name) + ": " + (error.message ? error.message : "");
        return std::strerror(-result);
    }

    // One read of a program's elements: the questions about a level of its tree are all in flight at
    // once, and the next level is asked about once every answer about this one is in.
    class Reading {
    public:
        // The element at `path` of the program at bus name `name`.
        Reading(sd_bus* bus, const std::string& name, const std::string& path) : bus_(bus) { nodes_.push_back(Node{name, path, {}, {}, {}}); }
        // Questions still unanswered when the read gave up are dropped with their slots.
        ~Reading() {
            for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        // The bus names and root objects of the programs on the bus whose process is `pid`; with none,
        // why in `account`: the registry's answer, or what it listed and which process each is.
        static std::vector<std::pair<std::string, std::string>> applications(sd_bus* bus, pid_t pid, std::string& account) {
            std::vector<std::pair<std::string, std::string>> found;
            if (!bus) return found;
            sd_bus_message* reply = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            const int listed = sd_bus_call_method(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                  "org.a11y.atspi.Accessible", "GetChildren", &error, &reply, "");
            if (listed < 0) {
                account += "the registry's GetChildren failed: " + errorText(error, listed);
                sd_bus_error_free(&error);
                return found;
            }
            std::string programs;
            for (const auto& [name, path] : children(reply)) {
                const auto process = processOf(bus, name);
                if (process.pid && int(*process.pid) == int(pid)) found.emplace_back(name, path);
                programs += " " + name + " " + path + " (" + process.text + ")";
            }
            sd_bus_message_unref(reply);
            if (found.empty())
                account += "the registry lists no program of process " + std::to_string(pid) + ":" + (programs.empty() ? " none at all" : programs) +
                           "; on the bus:" + connectionsOf(bus, pid);
            return found;
        }
        struct Process {
            std::optional<uint32_t> pid;
            std::string text;  // "pid N", or why there is none
        };
        // The process of the connection named `name` on the bus, as the bus tells it.
        static Process processOf(sd_bus* bus, const std::string& name) {
            Process process;
            sd_bus_message* answer = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            uint32_t value = 0;
            const int asked = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                 "GetConnectionUnixProcessID", &error, &answer, "s", name.c_str());
            if (asked < 0) process.text = "GetConnectionUnixProcessID failed: " + errorText(error, asked);
            else if (sd_bus_message_read(answer, "u", &value) > 0) process = Process{value, "pid " + std::to_string(value)};
            else process.text = "GetConnectionUnixProcessID gave no pid";
            sd_bus_error_free(&error);
            sd_bus_message_unref(answer);
            return process;
        }
        // The bus's own connections of process `pid`, whether or not the registry lists them.
        static std::string connectionsOf(sd_bus* bus, pid_t pid) {
            char** names = nullptr;
            const int listed = sd_bus_list_names(bus, &names, nullptr);
            if (listed < 0) return std::string(" ListNames failed: ") + std::strerror(-listed);
            std::string out;
            for (char** name = names; name && *name; ++name) {
                if ((*name)[0] == ':') {
                    const auto process = processOf(bus, *name);
                    if (process.pid && int(*process.pid) == int(pid)) out += std::string(" ") + *name;
                }
                free(*name);
            }
            free(names);
            return out.empty() ? " no connection of process " + std::to_string(pid) : out + " of process " + std::to_string(pid);
        }

        // Appends the element and all below it, down to 40 levels below it, in tree order; what was read
        // when the program has not answered within 20 s. Adds to `account` what was read and what failed.
        void read(std::vector<AccessibleElement>& found, std::string& account) {
            if (!bus_) return;
            std::vector<size_t> level{0};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            std::string stopped;
            for (int depth = 0; depth <= 40 && !level.empty(); ++depth) {
                for (size_t node : level) ask(node);
                if (!(stopped = awaitAnswers(deadline)).empty()) break;
                std::vector<size_t> next;
                for (size_t node : level)
                    for (auto& [childName, childPath] : std::exchange(nodes_[node].childPaths, {})) {
                        nodes_[node].children.push_back(nodes_.size());
                        next.push_back(nodes_.size());
                        nodes_.push_back(Node{std::move(childName), std::move(childPath), {}, {}, {}});
                    }
                level = std::move(next);
            }
            flatten(0, found);
            account += (account.empty() ? "" : "; ") + std::string("read ") + std::to_string(nodes_.size()) + " elements of " + nodes_[0].name +
                       " " + nodes_[0].path + ", " + std::to_string(asked_) + " questions";
            if (!stopped.empty()) account += ", " + std::to_string(pending_) + " of them unanswered when the read stopped: " + stopped;
            if (errors_ > 0) account += ", " + std::to_string(errors_) + " answered with an error, the first: " + firstError_;
        }

    private:
        struct Node {
            std::string name, path;
            AccessibleElement element;
            std::vector<std::pair<std::string, std::string>> childPaths;
            std::vector<size_t> children;
        };
        enum class Question { role, name, description, state, extents, children };
        struct Asked {
            Reading* reading;
            size_t node;
            Question question;
        };

        void ask(size_t node) {
            const Node& n = nodes_[node];
            const char* name = n.name.c_str();
            const char* path = n.path.c_str();
            constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
            constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
            sent(sd_bus_call_method_async(bus_, slot(), name, path, kAccessible, "GetRole", answered, asked(node, Question::role), ""));
            sent(sd_bus_call_method_async(bus_, slot(), name, path, kProperties, "Get", answered, asked(node, Question::name), "ss", kAccessible, "Name"));
            sent(sd_bus_call_method_async(bus_, slot(), name, path, kProperties, "Get", answered, asked(node, Question::description), "ss", kAccessible,
                                          "Description"));
            sent(sd_bus_call_method_async(bus_, slot(), name, path, kAccessible, "GetState", answered, asked(node, Question::state), ""));
            sent(sd_bus_call_method_async(bus_, slot(), name, path, "org.a11y.atspi.Component", "GetExtents", answered, asked(node, Question::extents),
                                          "u", uint32_t(ATSPI_COORD_TYPE_SCREEN)));
            sent(sd_bus_call_method_async(bus_, slot(), name, path, kAccessible, "GetChildren", answered, asked(node, Question::children), ""));
        }
        sd_bus_slot** slot() { return &slots_.emplace_back(nullptr); }
        Asked* asked(size_t node, Question question) { return questions_.emplace_back(std::make_unique<Asked>(Asked{this, node, question})).get(); }
        void sent(int result) {
            ++asked_;
            if (result >= 0) ++pending_;
            else noteError("a question could not be sent: " + std::string(std::strerror(-result)));
        }
        void noteError(const std::string& error) {
            if (errors_++ == 0) firstError_ = error;
        }

        // Empty once every question asked was answered (an error is an answer), or why not all were
        // before `deadline`.
        std::string awaitAnswers(std::chrono::steady_clock::time_point deadline) {
            while (pending_ > 0) {
                const int processed = sd_bus_process(bus_, nullptr);
                if (processed < 0) return std::string("sd_bus_process failed: ") + std::strerror(-processed);
                if (processed > 0) continue;
                const auto left = deadline - std::chrono::steady_clock::now();
                if (left <= std::chrono::steady_clock::duration::zero()) return "no answer within 20 s";
                // A signal handled meanwhile ends the wait early; the answers are still coming.
                const int waited = sd_bus_wait(bus_, uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
                if (waited < 0 && waited != -EINTR) return std::string("sd_bus_wait failed: ") + std::strerror(-waited);
            }
            return {};
        }

        static constexpr const char* kQuestionNames[] = {"GetRole", "Get Name", "Get Description", "GetState", "GetExtents", "GetChildren"};

        static int answered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
            auto* asked = static_cast<Asked*>(userdata);
            Reading& reading = *asked->reading;
            --reading.pending_;
            if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
                // Elements without a place on the screen (the program itself) have no extents to give.
                if (asked->question != Question::extents)
                    reading.noteError(std::string(kQuestionNames[size_t(asked->question)]) + " of " + reading.nodes_[asked->node].path + ": " +
                                      errorText(*error, -EIO));
                return 0;
            }
            Node& node = reading.nodes_[asked->node];
            AccessibleElement& element = node.element;
            switch (asked->question) {
                case Question::role: {
                    uint32_t role = 0;
                    if (sd_bus_message_read(reply, "u", &role) > 0) element.role = roleName(role);
                    break;
                }
                case Question::name:
                case Question::description: {
                    const char* value = nullptr;
                    if (sd_bus_message_read(reply, "v", "s", &value) > 0 && value)
                        (asked->question == Question::name ? element.name : element.description) = value;
                    break;
                }
                case Question::state: {
                    const void* words = nullptr;
                    size_t size = 0;
                    if (sd_bus_message_read_array(reply, 'u', &words, &size) >= 0) {
                        const auto has = [&](AtspiStateType state) {
                            const size_t word = size_t(state) / 32;
                            return word < size / sizeof(uint32_t) && (static_cast<const uint32_t*>(words)[word] >> (unsigned(state) % 32) & 1u);
                        };
                        element.enabled = has(ATSPI_STATE_ENABLED);
                        element.selected = has(ATSPI_STATE_SELECTED);
                        element.checked = has(ATSPI_STATE_CHECKED);
                        element.showing = has(ATSPI_STATE_SHOWING);
                    }
                    break;
                }
                case Question::extents: {
                    int32_t x = 0, y = 0, width = 0, height = 0;
                    if (sd_bus_message_read(reply, "(iiii)", &x, &y, &width, &height) > 0) {
                        element.x = x;
                        element.y = y;
                        element.width = width;
                        element.height = height;
                    }
                    break;
                }
                case Question::children:
                    node.childPaths = children(reply);
                    break;
            }
            return 0;
        }

        // The (bus name, object) pairs of a reply listing children.
        static std::vector<std::pair<std::string, std::string>> children(sd_bus_message* reply) {
            std::vector<std::pair<std::string, std::string>> found;
            if (sd_bus_message_enter_container(reply, 'a', "(so)") <= 0) return found;
            const char* name = nullptr;
            const char* path = nullptr;
            while (sd_bus_message_read(reply, "(so)", &name, &path) > 0) found.emplace_back(name, path);
            sd_bus_message_exit_container(reply);
            return found;
        }

        // The role's name as the library gives it.
        static std::string roleName(uint32_t role) {
            if (role >= ATSPI_ROLE_COUNT || role == ATSPI_ROLE_EXTENDED) return "";
            return text(atspi_role_get_name(AtspiRole(role)));
        }

        void flatten(size_t node, std::vector<AccessibleElement>& found) {
            found.push_back(nodes_[node].element);
            for (size_t child : nodes_[node].children) flatten(child, found);
        }

        sd_bus* bus_;
        std::vector<Node> nodes_;
        std::deque<sd_bus_slot*> slots_;
        std::vector<std::unique_ptr<Asked>> questions_;
        size_t pending_ = 0;
        size_t asked_ = 0;
        size_t errors_ = 0;
        std::string firstError_;
    };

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
    mutable std::string lastRead_, lastFailedWait_;
};

}  // namespace velkora::testing
