/*
 * Finds out which processes play sound by asking the PulseAudio server for its playing streams.
 * listProcesses() posts listOnce() to the queue, so the caller does not wait for the server.
 * listOnce() connects, runs a main loop of its own until the list is complete, an error occurs or
 * the time limit passes, and then releases what it made. The done callback runs on the queue, not
 * on the caller's thread.
 */
#include "platform/linux/pulse/PulseAudioApplications.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdlib>

#include "foundation/Executor.h"

namespace velkora {

namespace {

constexpr Duration kAnswerLimit = std::chrono::seconds(5);

struct Listing {
    std::vector<int32_t> processes;
    bool done = false;
};

// One question, start to end, on the calling thread.
Result<std::vector<int32_t>> listOnce() {
    pa_mainloop* mainloop = pa_mainloop_new();
    if (!mainloop) return unexpected(Error{"cannot reach the sound server", 0});
    pa_context* context = pa_context_new(pa_mainloop_get_api(mainloop), "Velkora");
    Listing listing;
    pa_operation* operation = nullptr;
    std::optional<Error> problem;
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        problem = Error{"cannot reach the sound server", 0};
    // The loop sleeps until the server writes or the answer's time is up.
    bool late = false;
    // pa_mainloop_iterate() blocks below, so a silent server would hold up the queue for good;
    // after five seconds this timer wakes the loop and sets late.
    pa_time_event* deadline = nullptr;
    if (!problem)
        deadline = pa_context_rttime_new(context, pa_rtclock_now() + pa_usec_t(kAnswerLimit / std::chrono::microseconds(1)),
                                         [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
                                             *static_cast<bool*>(user) = true;
                                         }, &late);
    while (!problem && !listing.done) {
        if (pa_mainloop_iterate(mainloop, 1, nullptr) < 0) {
            problem = Error{"the sound server connection ended", 0};
            break;
        }
        if (late) {
            problem = Error{"the sound server did not answer", 0};
            break;
        }
        const auto state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state)) {
            problem = Error{"the sound server connection ended", 0};
        } else if (state == PA_CONTEXT_READY && !operation) {
            // Asked on the first pass that finds the context ready; the operation kept here stops
            // later passes from asking again.
            operation = pa_context_get_sink_input_info_list(context, [](pa_context*, const pa_sink_input_info* info,
                                                                         int eol, void* user) {
                auto* out = static_cast<Listing*>(user);
                if (eol) {
                    out->done = true;
                    return;
                }
                const char* pid = info ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
                // A stream that names no process is left out of the answer.
                if (!pid) return;
                const int32_t process = int32_t(std::atol(pid));
                // One program can have several streams playing: two from process 4242 give a
                // single entry.
                if (std::find(out->processes.begin(), out->processes.end(), process) == out->processes.end())
                    out->processes.push_back(process);
            }, &listing);
            if (!operation) problem = Error{"the sound server refused the listing", 0};
        }
    }
    // The timer, the operation and the context all depend on the main loop, so it is freed after
    // them.
    if (deadline) pa_mainloop_get_api(mainloop)->time_free(deadline);
    if (operation) pa_operation_unref(operation);
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(mainloop);
    if (problem) return unexpected(*problem);
    return listing.processes;
}

}  // namespace

PulseAudioApplications::PulseAudioApplications() : queue_(std::make_shared<SerialQueue>("audio.applications")) {}

void PulseAudioApplications::listProcesses(std::function<void(Result<std::vector<int32_t>>)> done) {
    queue_->post([done = std::move(done)] { done(listOnce()); });
}

}  // namespace velkora
