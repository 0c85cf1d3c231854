#include "workspace/engine/windows/WindowCloser.h"

#include <algorithm>
#include <set>
#include <vector>

#include "workspace/engine/windows/HostWindowLookup.h"

namespace velkora {
namespace {

struct PendingCheck {
    std::shared_ptr<HostWindows> windows;
    std::weak_ptr<Scheduler> queue;  // its own timers hold the check
    uint32_t window = 0;
    int32_t pid = 0;
    std::set<uint32_t> before;  // the listing's windows when the request was made
    WindowCloser::Completion completion;
    int attempt = 1;
};

// A dialog the window's program opened for it: transient for it, or a new dialog of the same program.
bool isDialogFor(const ListedWindow& candidate, uint32_t window, int32_t pid) {
    return candidate.transientFor == window || (candidate.processID == pid && candidate.kind == WindowKind::dialog);
}

void finish(const PendingCheck& check, WindowCloseResult result) {
    if (check.completion) check.completion(result);
}

void checkClosed(std::shared_ptr<PendingCheck> check) {
    HostWindows& windows = *check->windows;
    if (!windows.describe(check->window)) return finish(*check, WindowCloseResult::closed);
    const auto listed = windows.stacking();
    const bool present = listed && std::any_of(listed->begin(), listed->end(),
                                               [&](const ListedWindow& w) { return w.windowID == check->window; });
    if (listed && !present) return finish(*check, WindowCloseResult::closed);
    const std::vector<ListedWindow> current = listed ? *listed : std::vector<ListedWindow>{};
    for (const auto& w : current)
        if (!check->before.contains(w.windowID) && isDialogFor(w, check->window, check->pid))
            return finish(*check, WindowCloseResult::saveDialog);
    // A dialog already attached to the window before the request counts too.
    for (const auto& w : current)
        if (w.transientFor == check->window) return finish(*check, WindowCloseResult::saveDialog);
    if (check->attempt >= WindowCloser::kChecks) return finish(*check, WindowCloseResult::stillOpen);
    ++check->attempt;
    auto queue = check->queue.lock();
    if (!queue) return;
    queue->schedule(WindowCloser::kCheckSpacing, [check = std::move(check)]() mutable { checkClosed(std::move(check)); });
}

void closeNow(std::shared_ptr<HostWindows> windows, std::shared_ptr<Scheduler> queue, const WindowCloser::Request& request,
              const WindowCloser::Log& log, WindowCloser::Completion completion) {
    auto done = [&](WindowCloseResult result) {
        if (completion) completion(result);
    };
    if (!windows) return done(WindowCloseResult::stale);
    const auto listed = windows->stacking();
    if (!listed) return done(WindowCloseResult::stale);
    const auto matches = windowsMatching(*listed, request.pid, request.title, request.frame);
    if (matches.size() != 1) {
        if (log) log("workspace: close refused, " + std::to_string(matches.size()) + " matching windows");
        return done(matches.empty() ? WindowCloseResult::stale : WindowCloseResult::ambiguous);
    }
    const uint32_t window = matches.front().windowID;
    if (request.hasControl && !request.hasControl()) return done(WindowCloseResult::control);
    switch (windows->askToClose(window)) {
        case HostWindows::CloseAsk::noCloseButton: return done(WindowCloseResult::noButton);
        case HostWindows::CloseAsk::failed: return done(WindowCloseResult::stillOpen);
        case HostWindows::CloseAsk::sent: break;
    }
    auto check = std::make_shared<PendingCheck>();
    check->windows = std::move(windows);
    check->queue = queue;
    check->window = window;
    check->pid = request.pid;
    for (const auto& w : *listed) check->before.insert(w.windowID);
    check->completion = std::move(completion);
    queue->schedule(WindowCloser::kCheckSpacing, [check = std::move(check)]() mutable { checkClosed(std::move(check)); });
}

}  // namespace

void WindowCloser::close(std::shared_ptr<HostWindows> windows, std::shared_ptr<Scheduler> queue, Request request, Log log,
                         Completion completion) {
    if (!queue) return;
    queue->post([windows = std::move(windows), queue, request = std::move(request), log = std::move(log),
                 completion = std::move(completion)]() mutable {
        closeNow(std::move(windows), std::move(queue), request, log, std::move(completion));
    });
}

}  // namespace velkora
