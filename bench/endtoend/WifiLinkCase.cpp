/*
 * Runs the sender and receiver programs over a shaped link between two network namespaces and
 * measures freezes, the age of the shown picture and the time from a typed key to its echo. For
 * each mode and transport, runOnce sets up screens, pairing and stored settings, starts the
 * programs, and takes the spans in order within one session. In a span a reader thread first polls
 * the moving window's counter off the receiver's screen; after it is joined, the calling thread
 * types keys at the still window. A run that ends early returns a note and no spans, so
 * runWifiCase prints figures and targets for complete runs only.
 */
#include "WifiLinkCase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchProgramHomes.h"
#include "EchoWindow.h"
#include "EndToEndFixture.h"
#include "EndToEndRig.h"
#include "HeardStats.h"
#include "LoadAverage.h"
#include "ReceiverDesktop.h"
#include "TargetLine.h"
#include "TestScene.h"
#include "support/FakeLogind.h"
#include "support/TestOpenbox.h"
#include "support/TestXServer.h"

namespace velkora::bench {
namespace {

using namespace velkora::testing;
using Clock = std::chrono::steady_clock;

// The receiver's home is made with this ID and the sender's stored settings name the receiver by
// it, so both must use the same text.
constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";
constexpr int kSenderWidth = 1920, kSenderHeight = 1080, kReceiverWidth = 1600, kReceiverHeight = 1000;
// Under Linux's evdev an X keycode is the kernel's key code plus 8; the kernel's code for "a" is
// 30.
constexpr int kKeyA = 30 + 8;  // the X keycode of "a"
// A gap this long between two changes of the counter counts as one freeze, however long it lasts:
// 300 ms and 2 s both add one.
constexpr double kFreezeMs = 250;
// The longest wait for one key's echo. printSpan's text spells out "3 s", so the two change
// together.
constexpr auto kEchoLimit = std::chrono::seconds(3);
// The link's one-way delay and its jitter, and so the round trip the keys' target allows.
constexpr double kDelayMs = 15, kJitterMs = 5, kRoundTripMs = 2 * kDelayMs;

// A span of the run under one set of conditions: first the window moves (freezes, the shown picture's
// age), then it holds still but for its square while keys are typed (typed -> echo).
struct Span {
    const char* name;
    LinkConditions conditions;
    // typingSeconds limits when a key may start, not when its wait ends, so typing can run past
    // it.
    int movingSeconds, typingSeconds;
};

struct SpanFigures {
    bool ran = false;
    // Measured around the reader thread rather than copied from the span, so the rate is per
    // minute actually watched.
    double seconds = 0;  // moving
    int64_t freezes = 0;
    std::vector<double> agesMs;  // the shown picture's age at each reading
    std::vector<double> echoMs;
    // These keys add nothing to echoMs, so the echo percentiles cover only the keys whose colour
    // was seen in time.
    size_t missedEchoes = 0;
    int64_t reportedFreezes = 0;
    // Each entry is already a 95th percentile over one report; printSpan shows the median of them.
    std::vector<double> reportedAge95;
    // 3 freezes in 120 s give 1.5. With no time measured the result is NAN, which fails every "<="
    // target.
    double freezesPerMinute() const { return seconds > 0 ? double(freezes) * 60 / seconds : NAN; }
};

struct RunFigures {
    std::string note;
    std::vector<SpanFigures> spans;
};

// Takes its own copy, so sorting leaves the caller's readings in order. The index is p times the
// count, cut to a whole number: of 10 values, 0.5 picks index 5 and 0.95 picks index 9, the
// largest. The min keeps p = 1 inside the vector, and an empty one gives NAN.
double percentileOf(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

double millisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Where the echo window's picture shows on the receiver's screen, from where its square shows (the
// square is in the window's middle, kMarkSide pixels of it).
Rect echoPicture(const ShownSquare& square) {
    // The scale comes from the square as measured on screen, not from the ratio of the screen
    // sizes. A square shown at five sixths of kMarkSide means a picture of 1600x900.
    const double scale = double(square.side) / EchoWindow::kMarkSide;
    const int width = int(std::lround(kSenderWidth * scale)), height = int(std::lround(kSenderHeight * scale));
    // The square's x and y are its middle, which is also the picture's, so half the size back from
    // it is the top left corner.
    return Rect{square.x - width / 2, square.y - height / 2, width, height};
}

// Reads the window's counter off the receiver's screen about every millisecond until `stop`: the freezes,
// and the shown picture's age at every reading.
void readCounter(const std::string& display, const Rect& picture, const EchoWindow& echo, const std::atomic<bool>& stop,
                 SpanFigures& out) {
    auto* c = xcb_connect(display.c_str(), nullptr);
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Zero stands for no reading yet, when a first value of any size is taken. After that a value
    // must lie from `last` to `last` + 999: with 500, both 499 and 1500 are dropped.
    uint32_t last = 0;
    std::optional<Clock::time_point> changedAt;
    while (!stop) {
        // One row of pixels is enough to read the counter, which keeps each grab small.
        auto row = grab(c, root, picture.x, picture.y + TestScene::counterRow(picture.height), picture.width, 1);
        // Taken after the grab, so the time the grab needs is part of the age.
        const auto now = Clock::now();
        auto value = row ? TestScene::readCounter(*row) : std::nullopt;
        // A misread cell gives a number far from the last one; the counter only grows.
        if (value && *value >= last && (last == 0 || *value < last + 1000)) {
            if (*value > last) {
                // A freeze is counted when the counter moves on again. changedAt is empty until
                // the first value, so the wait for that one is no freeze.
                if (changedAt && millisBetween(*changedAt, now) >= kFreezeMs) ++out.freezes;
                changedAt = now;
                last = *value;
            }
            // Sampled on unchanged values too, so the age keeps rising through a freeze and long
            // freezes weigh more in the percentiles. A value with no known drawing time adds no
            // age.
            if (auto drawn = echo.frameDrawnAt(*value)) out.agesMs.push_back(millisBetween(*drawn, now));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(800));
    }
    // A freeze still going on at the end has no later change to count it, so it is counted here.
    if (changedAt && millisBetween(*changedAt, Clock::now()) >= kFreezeMs) ++out.freezes;
    xcb_disconnect(c);
}

// Types a key now and then until `until` and waits for each one's colour at the square's middle.
void typeThrough(xcb_connection_t* screen, const ShownSquare& square, const EchoWindow& echo, Clock::time_point until,
                 std::mt19937& random, SpanFigures& out) {
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(screen)).data->root;
    // Uneven pauses keep the keys from falling in step with anything periodic, such as frames.
    std::uniform_int_distribution<int> pause(150, 350);
    // Up and left of the middle, where the click that focused the window left the pointer and its cursor.
    const int x = square.x - square.side / 4, y = square.y - square.side / 4;
    // Checked only before a key, so the last key still gets its whole wait after `until` has
    // passed.
    while (Clock::now() < until) {
        // The number of the coming mark gives its colour before the key is typed. This holds only
        // if every earlier key has already been counted in marks().
        const size_t next = echo.marks() + 1;
        const uint32_t colour = EchoWindow::colourOf(next);
        // Taken before the key is sent, so sending it counts towards the echo time.
        const auto typed = Clock::now();
        typeKey(screen, kKeyA);
        std::optional<Clock::time_point> seen;
        while (!seen && Clock::now() - typed < kEchoLimit) {
            auto pixel = grab(screen, root, x, y, 1, 1);
            if (pixel && looksLike(pixel->at(0, 0), colour)) seen = Clock::now();
            else std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (seen) {
            out.echoMs.push_back(millisBetween(typed, *seen));
        } else {
            // The extra wait is at most 300 times 10 ms, and it watches the window's own count
            // instead of the receiver's screen.
            ++out.missedEchoes;
            // A late echo still comes: the next key waits for it, so that it is not taken for its own.
            for (int i = 0; i < 300 && echo.marks() < next; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
}

// The receiver's "stats" the sender logged after `from` (a length of its log): freezes summed, each
// report's shown picture's age p95.
void readReports(const std::string& log, size_t from, SpanFigures& out) {
    // substr throws when the start lies past the end, so the start is held to the log's length.
    for (const auto& stats : statsHeard(log.substr(std::min(from, log.size())))) {
        // A missing or non-numeric field is passed over, since get would throw on the wrong type.
        if (auto freezes = stats.find("freezes"); freezes != stats.end() && freezes->is_number()) out.reportedFreezes += freezes->get<int64_t>();
        if (auto age = stats.find("age95"); age != stats.end() && age->is_number()) out.reportedAge95.push_back(age->get<double>());
    }
}

// Until the programs are started a failure just sets the note and returns; afterwards it must go
// through `fail`, which stops them first. No span is stored before all the setup checks have
// passed.
RunFigures runOnce(const std::filesystem::path& folder, bool quic, bool windowMode, const std::vector<Span>& spans) {
    RunFigures out;
    NetworkPair net(NetworkPair::Link::shaped);
    if (!net.ok) return out.note = "no shaped link between network namespaces (run as root)", out;
    auto senderX = TestXServer::dummyXorg(kSenderWidth, kSenderHeight);
    auto receiverX = TestXServer::xvfb(kReceiverWidth, kReceiverHeight);
    if (senderX.display().empty() || receiverX.display().empty()) return out.note = "an X server did not start", out;
    XConnection deskConnection(senderX.display()), screenConnection(receiverX.display());
    xcb_connection_t *desk = deskConnection.c, *screen = screenConnection.c;
    TestOpenbox openbox(senderX.display(), desk);
    if (!openbox.ready()) return out.note = "openbox did not start on the sender's screen", out;
    const Rect whole{0, 0, kSenderWidth, kSenderHeight};
    // The window covers the sender's whole screen, and echoPicture relies on that when it scales
    // the screen's size to find the picture.
    EchoWindow echo(senderX.display(), whole, true);
    if (!echo.ok()) return out.note = "the echo window could not be made", out;
    dress(desk, echo.window(), whole, "Echo");
    // Over the program's settings window in Mirror; Window mode lists no window kept above the others.
    if (!windowMode) keepAbove(desk, echo.window());
    echo.setMoving(true);

    FakeLogind logind;
    logind.serve();
    BenchProgramHomes homes(folder, kReceiverID);
    ProgramHome &sender = homes.sender, &receiver = homes.receiver, &driver = homes.driver;
    auto paired = runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
    // The ID follows the 7 characters of "sender=" and ends at a space or newline: "sender=ABC ok"
    // gives "ABC". With neither after it, the rest of the output is taken.
    const size_t named = paired.output.find("sender=");
    if (!paired.ok || named == std::string::npos) return out.note = "pairing failed: " + paired.output, out;
    if (windowMode) {
        // The receiver's own layout for this sender: the one window in one pane.
        const std::string senderID = paired.output.substr(named + 7, paired.output.find_first_of(" \n", named + 7) - named - 7);
        // The id "w1" appears again in the layout's root and in the log line awaited below, so all
        // three must agree.
        const nlohmann::json tile{{"id", "w1"}, {"host", senderID}, {"window", echo.window()}, {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}};
        const nlohmann::json layout{{"schema", 3}, {"root", {{"tile", "w1"}}}, {"tiles", nlohmann::json::array({tile})}};
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        // Parsing with exceptions off turns a missing or broken file into a value that is not an
        // object, which the next check reports as a note.
        auto stored = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        if (!stored.is_object()) return out.note = "the receiver's defaults could not be read", out;
        // The layout goes in as a string holding JSON, beside the settings already stored, under a
        // key that ends in the sender's ID.
        stored["workspace.layout." + senderID] = layout.dump();
        receiver.storeDefaults(stored.dump());
    }
    // The QUIC entry brings its own leading comma, so the text is valid JSON with or without it.
    sender.storeDefaults(std::string(R"({"presentation": "menuBar", "mode": ")") + (windowMode ? "window" : "mirror") +
                         R"(", "privacyShield.remote": false, "receiverInputAuthorization.v2": {")" + kReceiverID + R"(": "alwaysAllow"})" +
                         (quic ? std::string(R"(, "quicCapability.v1.)") + kReceiverID + R"(": 1)" : "") + "}");
    // Each program gets its own X display, and the sender's system bus address points at the
    // FakeLogind served above, which therefore has to be running first.
    auto programs = startConnectedPrograms(
        net, sender, receiver,
        {{"DISPLAY", senderX.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}},
        {{"DISPLAY", receiverX.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    // Both programs are signalled before either is waited for, so they shut down side by side. One
    // that never started is null and is skipped.
    auto stop = [&] {
        for (auto* program : {&programs.receiver, &programs.sender})
            if (*program) (*program)->signal(SIGTERM);
        for (auto* program : {&programs.receiver, &programs.sender})
            if (*program) (*program)->waitForExit(std::chrono::seconds(10));
    };
    auto fail = [&](const std::string& note) {
        stop();
        out.note = note;
        return out;
    };
    // Window mode captures its tiles, not a display.
    const bool tilesOnly = windowMode && programs.failure == "capture never started";
    // In Window mode the missing display capture is let through here, and the wait for the tile's
    // own capture line below takes its place.
    if (!programs.failure.empty() && !tilesOnly) return fail(programs.failure);
    // Without this check, a session that came up over the other transport would be reported under
    // the wrong name.
    if (!sender.waitForLog(std::string("connectDebug: protocol=") + (quic ? "quic" : "tcp"), std::chrono::seconds(5)))
        return fail("the session did not run over the transport asked for");
    if (windowMode && !sender.waitForLog("workspace: tile=w1 capture start window=", std::chrono::seconds(90)))
        return fail("the window's tile was never captured");

    // The receiver's window, once the square shows in it; the window's counter there.
    const auto echoShown = waitForEcho(screen, echo);
    if (!echoShown) return fail("the echo window's square never showed in the receiver's window");
    const Rect* shown = &echoShown->window;
    const ShownSquare* square = &echoShown->square;
    // Worked out once and used for every span, so the receiver's window must keep its place and
    // size for the whole run.
    const Rect picture = echoPicture(*square);
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(screen)).data->root;
    {
        // A trial reading: if the picture's place is wrong, the run ends with a note instead of
        // spans without readings.
        auto row = grab(screen, root, picture.x, picture.y + TestScene::counterRow(picture.height), picture.width, 1);
        if (!row || !TestScene::readCounter(*row)) return fail("the window's counter could not be read on the receiver's screen");
    }
    // Control; then a click on the square focuses the window.
    if (const auto failure = takeControlOfEcho(screen, *shown, *square, echo, receiver); !failure.empty()) return fail(failure);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The fixed seed gives every run the same sequence of pauses, which carries on from one span
    // to the next.
    std::mt19937 random(7);
    for (const auto& span : spans) {
        // The conditions change under a live session, so each span starts from whatever state the
        // one before left the programs in.
        net.shaper()->set(span.conditions);
        echo.setMoving(true);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // what was on its way under the last conditions
        SpanFigures figures;
        // Marked after the settling time, so reports logged under the last conditions stay out of
        // this span.
        const size_t logFrom = sender.log().size();
        std::atomic<bool> stopReading{false};
        const auto start = Clock::now();
        // The thread writes into `figures` by reference; nothing else may touch it until the join
        // below.
        std::thread reader([&] { readCounter(receiverX.display(), picture, echo, stopReading, figures); });
        std::this_thread::sleep_for(std::chrono::seconds(span.movingSeconds));
        stopReading = true;
        reader.join();
        figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Read before typing starts, so the receiver's own figures cover the same moving stretch
        // as the screen readings.
        readReports(sender.log(), logFrom, figures);
        echo.setMoving(false);
        // Gives the last moving frames time to arrive, so the keys are timed against a still
        // picture.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        typeThrough(screen, *square, echo, Clock::now() + std::chrono::seconds(span.typingSeconds), random, figures);
        figures.ran = true;
        out.spans.push_back(std::move(figures));
    }
    // The first connection is expected, so 3 logged connections mean 2 reconnects. That note does
    // not drop the figures, as the caller goes by the number of spans.
    const size_t connections = sender.count("connection ready to "), redials = connections > 1 ? connections - 1 : 0;
    if (redials) out.note = std::to_string(redials) + " reconnects";
    stop();
    return out;
}

// A figure without readings prints as nan. The key count is the echoes seen plus those missed.
void printSpan(const Span& span, const SpanFigures& f) {
    std::printf("    %-9s freezes %5.1f a minute (%lld in %.0f s)  shown age p50 %6.1f p95 %6.1f ms  typed->echo p50 %6.1f "
                "p90 %6.1f ms (%zu keys, %zu without echo in 3 s)  receiver's own: %lld freezes, age95 median %.0f ms\n",
                span.name, f.freezesPerMinute(), (long long)f.freezes, f.seconds, percentileOf(f.agesMs, 0.5),
                percentileOf(f.agesMs, 0.95), percentileOf(f.echoMs, 0.5), percentileOf(f.echoMs, 0.9),
                f.echoMs.size() + f.missedEchoes, f.missedEchoes, (long long)f.reportedFreezes, percentileOf(f.reportedAge95, 0.5));
}

}  // namespace

// `only` is matched as a part of names like "Wi-Fi link, QUIC, Mirror"; left empty, all four
// combinations run.
void runWifiCase(const std::filesystem::path& folder, int seconds, const std::string& only) {
    const LinkConditions clean{}, wifi{kDelayMs, kJitterMs, 0.01}, heavy{kDelayMs, kJitterMs, 0.05};
    // With 30 seconds the moving and typing times are 20 and 15, 60 and 30, then 30 and 15; the
    // minimums keep short runs meaningful. The targets below pick spans by position, so clean must
    // stay first.
    const std::vector<Span> spans{{"clean", clean, std::max(10, seconds * 2 / 3), std::max(10, seconds / 2)},
                                  {"1 % loss", wifi, std::max(20, seconds * 2), std::max(10, seconds)},
                                  {"5 % loss", heavy, std::max(10, seconds), std::max(10, seconds / 2)}};
    std::printf("Wi-Fi link: %.0f ms +- %.0f ms (normal) each way, clean, then 1 %% and 5 %% loss each way, one run of both "
                "programs; one moving 1920x1080 window, the receiver's screen %dx%d (load average %s)\n",
                kDelayMs, kJitterMs, kReceiverWidth, kReceiverHeight, loadAverage().c_str());
    std::fflush(stdout);
    for (bool windowMode : {false, true})
        for (bool quic : {false, true}) {
            const std::string name = std::string(quic ? "QUIC" : "TLS/TCP") + ", " + (windowMode ? "Window mode" : "Mirror");
            if (!only.empty() && ("Wi-Fi link, " + name).find(only) == std::string::npos) continue;
            auto run = runOnce(folder / "wifi", quic, windowMode, spans);
            std::printf("  velkora %s%s%s\n", name.c_str(), run.note.empty() ? "" : ": ", run.note.c_str());
            // Fewer spans than asked for means the run ended early; the note is already printed,
            // and the indexing below needs all of them.
            if (run.spans.size() != spans.size()) continue;
            for (size_t i = 0; i < spans.size(); ++i) printSpan(spans[i], run.spans[i]);
            std::printf("  %s targets:\n", name.c_str());
            // The baseline is the same run's clean span, so each mode and transport is judged
            // against itself. A clean median of 40 ms allows 40 + 30 + 10 = 80 ms under loss.
            const double cleanEcho = percentileOf(run.spans[0].echoMs, 0.5);
            printTarget("1 % loss: freezes a minute", run.spans[1].freezesPerMinute(), "<=", 0, run.spans[1].freezes == 0);
            printTarget("5 % loss: freezes a minute", run.spans[2].freezesPerMinute(), "<=", 1,
                        run.spans[2].freezesPerMinute() <= 1);
            for (size_t i : {size_t(1), size_t(2)}) {
                // With no echo seen this is NAN, the comparison is false and the target counts as
                // missed.
                const double echo = percentileOf(run.spans[i].echoMs, 0.5);
                printTarget(i == 1 ? "1 % loss: typed->echo p50, ms" : "5 % loss: typed->echo p50, ms", echo, "<=",
                            cleanEcho + kRoundTripMs + 10, echo <= cleanEcho + kRoundTripMs + 10);
            }
            // Shows each run's results as soon as it ends, even when the output is a pipe or file.
            std::fflush(stdout);
        }
}

}  // namespace velkora::bench
