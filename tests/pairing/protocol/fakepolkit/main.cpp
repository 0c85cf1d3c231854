// A stand-in polkit authority on a private message bus for the owner-authentication tests. It owns
// org.freedesktop.PolicyKit1 and answers CheckAuthorization as its first argument says:
//   grant | dismiss | deny | noagent | hold | wrongaction
// A held check gets no answer until CancelCheckAuthorization, or until SIGUSR1 tells it the owner gave
// the password (the owner's answer to a dialog that waits as long as they take). It checks that the call
// asks for our action (the second argument when given, else the pairing's) with user interaction on a
// bus-name subject, prints "ready" once it owns the name, "held <id>" when it holds a check, "cancelled
// <id>" when a held check is cancelled and "granted <id>" when it is granted.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string mode;
std::string expectedAction = "org.velkora.pair-device";
sd_bus_message* held = nullptr;
std::string heldID;

int onCheck(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* kind = nullptr;
    const char* action = nullptr;
    const char* cancellation = nullptr;
    uint32_t flags = 0;
    int r = sd_bus_message_enter_container(m, 'r', "sa{sv}");
    if (r >= 0) r = sd_bus_message_read(m, "s", &kind);
    if (r >= 0) r = sd_bus_message_skip(m, "a{sv}");
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_read(m, "s", &action);
    if (r >= 0) r = sd_bus_message_skip(m, "a{ss}");
    if (r >= 0) r = sd_bus_message_read(m, "us", &flags, &cancellation);
    if (r < 0) return r;
    if (std::strcmp(kind, "system-bus-name") != 0 || action != expectedAction ||
        flags != 1 || mode == "wrongaction")
        return sd_bus_error_set(error, "org.freedesktop.PolicyKit1.Error.Failed", "unexpected check");
    if (mode == "grant") return sd_bus_reply_method_return(m, "(bba{ss})", 1, 0, 0);
    if (mode == "dismiss") return sd_bus_reply_method_return(m, "(bba{ss})", 0, 0, 1, "polkit.dismissed", "true");
    if (mode == "deny") return sd_bus_reply_method_return(m, "(bba{ss})", 0, 0, 0);
    if (mode == "noagent") return sd_bus_reply_method_return(m, "(bba{ss})", 0, 1, 0);
    held = sd_bus_message_ref(m);
    heldID = cancellation;
    std::printf("held %s\n", cancellation);
    std::fflush(stdout);
    return 1;
}

int onCancel(sd_bus_message* m, void*, sd_bus_error*) {
    const char* id = nullptr;
    int r = sd_bus_message_read(m, "s", &id);
    if (r < 0) return r;
    if (held && heldID == id) {
        sd_bus_reply_method_errorf(held, "org.freedesktop.PolicyKit1.Error.Cancelled", "cancelled");
        held = sd_bus_message_unref(held);
        std::printf("cancelled %s\n", id);
        std::fflush(stdout);
    }
    return sd_bus_reply_method_return(m, "");
}

// The owner's grant of the held check, if one is held.
void grantHeld() {
    if (!held) return;
    sd_bus_reply_method_return(held, "(bba{ss})", 1, 0, 0);
    held = sd_bus_message_unref(held);
    std::printf("granted %s\n", heldID.c_str());
    std::fflush(stdout);
}

// Milliseconds until the bus's next timeout (-1: none).
int pollTimeout(sd_bus* bus) {
    uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t at = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    return until <= at ? 0 : int((until - at + 999) / 1000);
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})", onCheck, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CancelCheckAuthorization", "s", "", onCancel, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    mode = argv[1];
    if (argc > 2) expectedAction = argv[2];
    sigset_t told;
    sigemptyset(&told);
    sigaddset(&told, SIGUSR1);
    if (sigprocmask(SIG_BLOCK, &told, nullptr) < 0) return 8;
    const int signals = signalfd(-1, &told, SFD_CLOEXEC);
    if (signals < 0) return 8;
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return 3;
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/PolicyKit1/Authority",
                                 "org.freedesktop.PolicyKit1.Authority", kVtable, nullptr) < 0)
        return 4;
    if (sd_bus_request_name(bus, "org.freedesktop.PolicyKit1", 0) < 0) return 5;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 6;
        if (r > 0) continue;
        const int events = sd_bus_get_events(bus);
        if (events < 0) return 7;
        pollfd waits[] = {{sd_bus_get_fd(bus), short(events), 0}, {signals, POLLIN, 0}};
        if (poll(waits, 2, pollTimeout(bus)) < 0) return 7;
        if (waits[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) == ssize_t(sizeof info)) grantHeld();
        }
    }
}
