// A bus connection driven by its descriptor: what the other side sends is processed on the queue as it
// comes, with nothing polling, and the watch's own calls get their answers.
#include "platform/linux/dbus/BusWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "foundation/Executor.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Runs `task` on `queue` and waits for it.
void onQueue(SerialQueue& queue, const std::function<void()>& task) { queue.sync(task); }

struct Heard {
    std::atomic<int> messages{0};     // signals or replies the watched connection's handlers saw
    std::atomic<int> afterwards{0};   // runs of the watch's callback that followed one
};

int count(sd_bus_message*, void* heard, sd_bus_error*) {
    static_cast<Heard*>(heard)->messages++;
    return 0;
}

bool waitFor(const std::atomic<int>& value, int atLeast) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (value.load() >= atLeast) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

struct Case {
    const char* name;
    // Arranges, on the queue, what the watched connection `watched` waits for; then `other` may act.
    std::function<void(sd_bus* watched, BusWatch& watch, Heard& heard, sd_bus_slot** slot)> arrange;
    std::function<void(sd_bus* other)> act;
};

class BusWatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(BusWatchTest, WhatArrivesIsProcessedOnTheQueueAndTheCallbackFollows) {
    TempHome home;
    PrivateBus bus(home / "bus");
    ASSERT_TRUE(bus.up());
    sd_bus* watched = bus.connect();
    sd_bus* other = bus.connect("org.velkora.Other");
    ASSERT_TRUE(watched && other);
    SerialQueue queue("test.buswatch");
    Heard heard;
    sd_bus_slot* slot = nullptr;
    std::unique_ptr<BusWatch> watch;
    onQueue(queue, [&] {
        watch = BusWatch::start(queue, watched, [&] {
            if (heard.messages > heard.afterwards) heard.afterwards = heard.messages.load();
        });
        if (watch) GetParam().arrange(watched, *watch, heard, &slot);
    });
    ASSERT_TRUE(watch);
    GetParam().act(other);
    EXPECT_TRUE(waitFor(heard.messages, 1)) << GetParam().name;
    EXPECT_TRUE(waitFor(heard.afterwards, 1)) << GetParam().name;
    onQueue(queue, [&] {
        watch.reset();
        sd_bus_slot_unref(slot);
    });
    sd_bus_flush_close_unref(watched);
    sd_bus_flush_close_unref(other);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, BusWatchTest,
    ::testing::Values(
        // A signal another connection sends, heard through a match.
        Case{"Signal",
             [](sd_bus* watched, BusWatch&, Heard& heard, sd_bus_slot** slot) {
                 sd_bus_match_signal(watched, slot, nullptr, "/org/velkora/Other", "org.velkora.Other", "Changed", count, &heard);
                 sd_bus_flush(watched);
             },
             [](sd_bus* other) {
                 // The match is in place: adding it waited for the daemon's answer.
                 sd_bus_emit_signal(other, "/org/velkora/Other", "org.velkora.Other", "Changed", "");
                 sd_bus_flush(other);
             }},
        // The answer to a call the watched connection made, queued for sending and then kicked.
        Case{"Reply",
             [](sd_bus* watched, BusWatch& watch, Heard& heard, sd_bus_slot** slot) {
                 sd_bus_call_method_async(watched, slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "GetId", count, &heard, "");
                 watch.kick();
             },
             [](sd_bus*) {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkora::testing
