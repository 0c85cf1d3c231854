// A Wayland client for tests: a full-screen window (xdg-shell, wl_shm) showing the scene picture with a
// given counter, and a line on standard output for each thing it sees:
//   "output <name> <x>,<y> <width>x<height>"  an output the compositor offers ("output-<n>", in the order
//                                      offered), where it lies on the desktop and its size
//   "ready <width>x<height> <output>"  the picture is committed at that size, full screen on that output
//   "motion <x> <y>"                   the pointer, in the window's pixels
//   "button <code> pressed|released"   a pointer button (Linux input codes)
//   "key <keysym> pressed|released"    a key, as the keymap's symbol name
//   "focus in|out"                     the window gets or loses the keyboard
//   "token <token>"                    with --activation-token: an activation token the compositor gave
//                                      for the window and the key press reported last before it (one for
//                                      each key press)
// Arguments: --counter N (default 1); --follow-new-outputs moves the window onto each output that appears
// after the first; --cursor gives the pointer a picture over the window, as applications do (without
// one the compositor shows no pointer there); --moving shows the next counter at every frame the compositor asks for (a picture that
// changes all over at the display's rate); --activation-token asks the compositor (xdg-activation) for a
// token that another program may use to take the focus from this window, as a launcher does for the
// program it starts; --window WxH opens an ordinary window of that size instead of a full-screen one
// (the compositor places it), and --title T names it (else "velkora-test-client"); --resized WxH is the
// size such a window takes at SIGUSR2. SIGUSR1 shows the next counter (one commit, no change of the
// window).
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/wayland/ScenePicture.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

struct Output {
    wl_output* output = nullptr;
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool announced = false;
};

struct Client {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    std::map<uint32_t, Output> outputs;  // by registry name
    wl_output* fullscreenOn = nullptr;
    bool followNewOutputs = false;
    bool cursor = false;
    wl_surface* cursorSurface = nullptr;
    wl_buffer* cursorBuffer = nullptr;
    bool moving = false;
    xdg_activation_v1* activation = nullptr;
    bool wantsActivationToken = false;
    bool initialRoundTripsDone = false;
    int windowWidth = 0;  // an ordinary window's own size; 0: full screen
    int windowHeight = 0;
    int resizedWidth = 0;  // what SIGUSR2 makes it
    int resizedHeight = 0;
    std::string title = "velkora-test-client";
    uint32_t counter = 1;
    int width = 0;
    int height = 0;
    int pendingWidth = 0;
    int pendingHeight = 0;
    wl_buffer* buffer = nullptr;
    xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
};

Client client;

std::string nameOf(wl_output* output) {
    for (auto& [id, o] : client.outputs)
        if (o.output == output) return o.name;
    return "?";
}

void draw(int width, int height);

const wl_callback_listener frameListener = {
    [](void*, wl_callback* callback, uint32_t) {
        wl_callback_destroy(callback);
        ++client.counter;
        draw(client.width, client.height);
    },
};

void draw(int width, int height) {
    const int stride = width * 4;
    const size_t bytes = size_t(stride) * size_t(height);
    const int fd = memfd_create("velkora-test-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) std::exit(2);
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) std::exit(2);
    const auto picture = velkora::testing::scenePicture(width, height, client.counter);
    std::memcpy(data, picture.data(), bytes);
    munmap(data, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(client.shm, fd, int32_t(bytes));
    if (client.buffer) wl_buffer_destroy(client.buffer);
    client.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    if (client.moving) wl_callback_add_listener(wl_surface_frame(client.surface), &frameListener, nullptr);
    wl_surface_attach(client.surface, client.buffer, 0, 0);
    wl_surface_damage_buffer(client.surface, 0, 0, width, height);
    wl_surface_commit(client.surface);
    client.width = width;
    client.height = height;
    static bool told = false;
    if (!client.moving || !told) std::printf("ready %dx%d %s\n", width, height, nameOf(client.fullscreenOn).c_str());
    told = true;
}

void goFullscreen(wl_output* output) {
    client.fullscreenOn = output;
    xdg_toplevel_set_fullscreen(client.toplevel, output);
    wl_surface_commit(client.surface);
}

const wl_output_listener outputListener = {
    [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {
        auto* o = static_cast<Output*>(data);
        o->x = x;
        o->y = y;
    },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        auto* o = static_cast<Output*>(data);
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            o->width = width;
            o->height = height;
        }
    },
    [](void* data, wl_output* output) {
        auto* o = static_cast<Output*>(data);
        if (o->announced) return;
        o->announced = true;
        std::printf("output %s %d,%d %dx%d\n", o->name.c_str(), o->x, o->y, o->width, o->height);
        if (client.followNewOutputs && client.initialRoundTripsDone && client.toplevel) goFullscreen(output);
    },
    [](void*, wl_output*, int32_t) {},
    [](void*, wl_output*, const char*) {},  // name and description: not sent at the version bound
    [](void*, wl_output*, const char*) {},
};

// A 16 x 16 white square with a black rim, its hot spot at the top left.
void showCursor(wl_pointer* pointer, uint32_t serial) {
    constexpr int side = 16;
    if (!client.cursorSurface) {
        const size_t bytes = size_t(side) * side * 4;
        const int fd = memfd_create("velkora-test-cursor", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) std::exit(2);
        void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) std::exit(2);
        auto* pixels = static_cast<uint32_t*>(data);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                pixels[y * side + x] = (x == 0 || y == 0 || x == side - 1 || y == side - 1) ? 0xff000000u : 0xffffffffu;
        munmap(data, bytes);
        wl_shm_pool* pool = wl_shm_create_pool(client.shm, fd, int32_t(bytes));
        client.cursorBuffer = wl_shm_pool_create_buffer(pool, 0, side, side, side * 4, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        client.cursorSurface = wl_compositor_create_surface(client.compositor);
        wl_surface_attach(client.cursorSurface, client.cursorBuffer, 0, 0);
        wl_surface_damage_buffer(client.cursorSurface, 0, 0, side, side);
        wl_surface_commit(client.cursorSurface);
    }
    wl_pointer_set_cursor(pointer, serial, client.cursorSurface, 0, 0);
}

const wl_pointer_listener pointerListener = {
    [](void*, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
        if (client.cursor) showCursor(pointer, serial);
        std::printf("motion %.2f %.2f\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void*, wl_pointer*, uint32_t, wl_surface*) {},
    [](void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        std::printf("motion %.2f %.2f\n", wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
        std::printf("button %u %s\n", button, state == WL_POINTER_BUTTON_STATE_PRESSED ? "pressed" : "released");
    },
    [](void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
        std::printf("axis %u %.2f\n", axis, wl_fixed_to_double(value));
    },
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
};

const xdg_activation_token_v1_listener activationTokenListener = {
    [](void*, xdg_activation_token_v1* token, const char* text) {
        std::printf("token %s\n", text);
        xdg_activation_token_v1_destroy(token);
    },
};

// The token is bound to this window and to the key press with `serial`: the compositor lets it take the
// focus only from a window that just had input, as this one did.
void askActivationToken(uint32_t serial) {
    if (!client.wantsActivationToken || !client.activation) return;
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(client.activation);
    xdg_activation_token_v1_add_listener(token, &activationTokenListener, nullptr);
    xdg_activation_token_v1_set_serial(token, serial, client.seat);
    xdg_activation_token_v1_set_surface(token, client.surface);
    xdg_activation_token_v1_commit(token);
}

const wl_keyboard_listener keyboardListener = {
    [](void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) return (void)close(fd);
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (text == MAP_FAILED) return;
        if (client.keyState) xkb_state_unref(client.keyState);
        if (client.keymap) xkb_keymap_unref(client.keymap);
        client.keymap = xkb_keymap_new_from_string(client.xkb, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(text, size);
        client.keyState = client.keymap ? xkb_state_new(client.keymap) : nullptr;
    },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
        std::printf("focus in\n");
        // Keys already down when the window gets the keyboard (a seat's first keyboard appears with its
        // first key press) are reported as pressed.
        if (!client.keyState) return;
        for (size_t i = 0; i < keys->size / sizeof(uint32_t); ++i) {
            char name[64] = "?";
            const uint32_t key = static_cast<const uint32_t*>(keys->data)[i];
            xkb_keysym_get_name(xkb_state_key_get_one_sym(client.keyState, key + 8), name, sizeof name);
            std::printf("key %s pressed\n", name);
        }
    },
    [](void*, wl_keyboard*, uint32_t, wl_surface*) { std::printf("focus out\n"); },
    [](void*, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key, uint32_t state) {
        if (client.keyState) {
            char name[64] = "?";
            xkb_keysym_get_name(xkb_state_key_get_one_sym(client.keyState, key + 8), name, sizeof name);
            std::printf("key %s %s\n", name, state == WL_KEYBOARD_KEY_STATE_PRESSED ? "pressed" : "released");
        }
        if (state == WL_KEYBOARD_KEY_STATE_PRESSED) askActivationToken(serial);
    },
    [](void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
        if (client.keyState) xkb_state_update_mask(client.keyState, depressed, latched, locked, 0, 0, group);
    },
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_seat_listener seatListener = {
    [](void*, wl_seat* seat, uint32_t capabilities) {
        if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !client.pointer) {
            client.pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(client.pointer, &pointerListener, nullptr);
        }
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !client.keyboard) {
            client.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(client.keyboard, &keyboardListener, nullptr);
        }
    },
    [](void*, wl_seat*, const char*) {},
};

const xdg_wm_base_listener wmBaseListener = {
    [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener xdgSurfaceListener = {
    [](void*, xdg_surface* surface, uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        int width = client.pendingWidth, height = client.pendingHeight;
        if ((width <= 0 || height <= 0) && client.windowWidth > 0) {
            // An ordinary window the compositor leaves to its own size: the size it is now.
            width = client.width > 0 ? client.width : client.windowWidth;
            height = client.height > 0 ? client.height : client.windowHeight;
        } else if (width <= 0 || height <= 0) {
            for (auto& [id, o] : client.outputs)
                if (o.output == client.fullscreenOn) width = o.width, height = o.height;
        }
        if (width > 0 && height > 0 && (width != client.width || height != client.height || !client.buffer))
            draw(width, height);
        else
            wl_surface_commit(client.surface);
    },
};

const xdg_toplevel_listener toplevelListener = {
    [](void*, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
        client.pendingWidth = width;
        client.pendingHeight = height;
    },
    [](void*, xdg_toplevel*) { std::exit(0); },
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_registry_listener registryListener = {
    [](void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        const std::string which = interface;
        if (which == wl_compositor_interface.name) {
            client.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        } else if (which == wl_shm_interface.name) {
            client.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (which == xdg_wm_base_interface.name) {
            client.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(client.wmBase, &wmBaseListener, nullptr);
        } else if (which == xdg_activation_v1_interface.name) {
            client.activation = static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
        } else if (which == wl_seat_interface.name) {
            client.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
            wl_seat_add_listener(client.seat, &seatListener, nullptr);
        } else if (which == wl_output_interface.name && version >= 2) {
            static int offered = 0;
            Output& o = client.outputs[name];
            o.name = "output-" + std::to_string(offered++);
            o.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
            wl_output_add_listener(o.output, &outputListener, &o);
        }
    },
    [](void*, wl_registry*, uint32_t name) {
        auto found = client.outputs.find(name);
        if (found == client.outputs.end()) return;
        std::printf("output-gone %s\n", found->second.name.c_str());
        client.outputs.erase(found);
    },
};

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--counter" && i + 1 < argc) client.counter = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (argument == "--follow-new-outputs") client.followNewOutputs = true;
        else if (argument == "--cursor") client.cursor = true;
        else if (argument == "--moving") client.moving = true;
        else if (argument == "--activation-token") client.wantsActivationToken = true;
        else if (argument == "--title" && i + 1 < argc) client.title = argv[++i];
        else if ((argument == "--window" || argument == "--resized") && i + 1 < argc) {
            int width = 0, height = 0;
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
                std::fprintf(stderr, "%s takes WxH\n", argument.c_str());
                return 1;
            }
            (argument == "--window" ? client.windowWidth : client.resizedWidth) = width;
            (argument == "--window" ? client.windowHeight : client.resizedHeight) = height;
        }
    }
    client.display = wl_display_connect(nullptr);
    if (!client.display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(client.display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(client.display);
    wl_display_roundtrip(client.display);
    if (!client.compositor || !client.shm || !client.wmBase || client.outputs.empty() ||
        (client.wantsActivationToken && !client.activation)) {
        std::fprintf(stderr, "the compositor lacks what the client needs\n");
        return 1;
    }
    client.initialRoundTripsDone = true;
    client.surface = wl_compositor_create_surface(client.compositor);
    client.xdgSurface = xdg_wm_base_get_xdg_surface(client.wmBase, client.surface);
    xdg_surface_add_listener(client.xdgSurface, &xdgSurfaceListener, nullptr);
    client.toplevel = xdg_surface_get_toplevel(client.xdgSurface);
    xdg_toplevel_add_listener(client.toplevel, &toplevelListener, nullptr);
    xdg_toplevel_set_title(client.toplevel, client.title.c_str());
    if (client.windowWidth > 0) wl_surface_commit(client.surface);
    else goFullscreen(client.outputs.begin()->second.output);
    sigset_t next;
    sigemptyset(&next);
    sigaddset(&next, SIGUSR1);
    sigaddset(&next, SIGUSR2);
    sigprocmask(SIG_BLOCK, &next, nullptr);
    const int signals = signalfd(-1, &next, SFD_CLOEXEC);
    for (;;) {
        while (wl_display_prepare_read(client.display) != 0) wl_display_dispatch_pending(client.display);
        wl_display_flush(client.display);
        pollfd fds[2] = {{wl_display_get_fd(client.display), POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(client.display);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(client.display) != 0) return 0;
        } else {
            wl_display_cancel_read(client.display);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return 0;
        if (wl_display_dispatch_pending(client.display) < 0) return 0;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signals, &info, sizeof info) == sizeof info && client.width > 0) {
                if (info.ssi_signo == SIGUSR2 && client.resizedWidth > 0) {
                    draw(client.resizedWidth, client.resizedHeight);
                } else {
                    ++client.counter;
                    draw(client.width, client.height);
                }
                wl_display_flush(client.display);
            }
        }
    }
}
