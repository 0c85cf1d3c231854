/*
 * Fixed tables describe the diagnostics figures: what each is called, its unit and side, where it
 * is taken, on which clock, and what the number covers. A row's position ties the text to the
 * measurement, because the tables are indexed by the value of DiagnosticsStage, DiagnosticsCounter
 * or DiagnosticsGauge, and DiagnosticsWindow picks its histograms by the same stage value.
 * forStage, forCounter and forGauge look up one row. Session figures have no enumerator and live
 * in a list of their own, and dictionary() joins the four groups. The code here only describes and
 * classifies; it takes no measurements.
 */
#include "diagnostics/StreamDiagnosticsDictionary.h"

#include <string>

namespace velkora {
namespace {

using S = StreamDiagnosticsSide;
using T = StreamDiagnosticsTimebase;
using Definition = StreamDiagnosticsMetricDefinition;

// Ids, units, sides and clocks belong to the report format and never change; the sources and notes say
// where this program takes each figure and what it does and does not include.
const std::array<Definition, kDiagnosticsStageCount> kStages{{
    {"sender.capture.complete_interval_ms", "ms", S::sender, "SenderVideoPipeline::handleScreenSample: successive capture samples with pixels (display capture: XShmScreenCapture on X11, PipeWireScreenCapture for Mutter's screen cast and the desktop portal)", T::localMonotonic, "The capture ticks at the target frame rate and delivers pixels only when the screen changed (X damage on X11, a new PipeWire buffer otherwise), so long intervals on a still screen are idle, not stalls."},
    {"sender.source_age_at_submit_ms", "ms", S::sender, "SenderVideoPipeline::recordSubmission: the continuous clock now minus the capture time stamp (the capture tick) of the pixels being submitted", T::senderHostClock, "Includes the rate limiter's trailing-edge hold and any replay delay. Display capture only: Window view composites have no capture time stamp, so nothing is recorded there."},
    {"sender.encode_ms", "ms", S::sender, "SenderVideoPipeline::encodeFrame handing a picture to VideoEncoderSession (libx264 or libx265 through libavcodec) until its answer in handleEncodedFrame", T::localMonotonic, "Includes the conversion from BGRA to 4:2:0 and the wait behind other pictures when more than one is in flight (StreamingPriority in-flight limit 1/2/3)."},
    {"sender.submit_interval_ms", "ms", S::sender, "Successive encoder submissions in SenderVideoPipeline::encodeFrame", T::localMonotonic, "Counts duplicates, replays and still-screen refinements too; see the submit counters for source-unique frames."},
    {"sender.send_ms", "ms", S::sender, "SenderMediaPipeline::sendMedia: framed video handed to the transport until its send completion", T::localMonotonic, "A TCP/QUIC send completion means the local stack accepted the bytes, not that the receiver got them."},
    {"sender.window.compose_ms", "ms", S::sender, "WindowWorkspaceEngine::composeTick, from the start of a pass to its hand-over to the canvas compositor (renderCompositeThen)", T::localMonotonic, "With the CPU compositor (WorkspaceCompositor) the drawing is included; where the display server draws (ServerWorkspaceCompositor), the server's drawing that finishes later is not."},
    {"sender.window.compose_interval_ms", "ms", S::sender, "Successive composites in WindowWorkspaceEngine::composeTick", T::localMonotonic, "The engine composes only when a pane changed, plus about one resend per second when static."},
    {"sender.restart.frame_gap_ms", "ms", S::sender, "Last encoder submission of the previous capture generation to the first submission of the new one (StreamDiagnosticsRecorder::noteGeneration)", T::localMonotonic, "One sample per restart (reconnect, retune, mode change). The interval stages restart their baselines at a restart, so this gap is not in them."},
    {"receiver.arrival_interval_ms", "ms", S::receiver, "ReceiverMediaPipeline::presentFrame: successive complete video frames off the wire", T::localMonotonic, "A long gap can be an idle source; compare with the sender's capture and submit rates."},
    {"receiver.wire.submit_to_send_ms", "ms", S::receiver, "Frame header snd minus cap (both written by the sender)", T::senderWallClock, "The performance overlay labels this \"encode\". cap is stamped at encoder submission, not at capture, so this is encode plus packaging, not capture-to-send."},
    {"receiver.wire.submit_to_receive_ms", "ms", S::receiver, "Receiver wall clock (mapped with the ping/pong offset) minus cap at ReceiverMediaPipeline::presentFrame", T::wallClockMapped, "The performance overlay labels this \"latency\". It starts at encoder submission (not capture) and ends when the frame is handed to the display path, before any A/V delay, queueing, decode or display. Offset error is up to about half the best round trip. Values outside -50 to 5000 ms are dropped (clock mapping not settled), so p99 and max under-report a pathological latency."},
    {"receiver.decode_ms", "ms", S::receiver, "VideoDecodeSession::decode (libavcodec) on DecodingDisplayLayer's decode queue, for each frame decoded without error", T::localMonotonic, "Measured for every frame this receiver decodes. The wait on the decode queue before a frame's decode starts is not included."},
    {"receiver.presenter.queue_age_ms", "ms", S::receiver, "ReceiverPictureSurface: a decoded picture handed to the main actor until the main actor takes it", T::localMonotonic, "Measures the wait for the window's thread only. A picture still waiting is replaced by a newer one, which is not timed again, so at most one hand-over waits at a time."},
    {"receiver.presentation.enqueue_interval_ms", "ms", S::receiver, "Successive DecodingDisplayLayer::enqueue calls", T::localMonotonic, "Enqueued for decode and display, not shown: a picture of a decode backlog may be skipped, and the window paints when it next can."},
    {"receiver.presentation.observed_submit_to_glass_ms", "ms", S::receiver, "Not measured by this program", T::wallClockMapped, "The receiver does not learn when a picture reaches the screen, so this stage stays empty. Nothing here measures capture-to-photon."},
    {"receiver.rtt_ms", "ms", S::receiver, "Receiver ping to sender pong on the control channel", T::localWallClock, "Control-message round trip; it rides behind any queued video on the same connection. Both ends of the span are the receiver's wall clock (the ping time also feeds the clock offset), so a clock step during a round trip skews one sample; samples outside 0-2000 ms are dropped."},
    {"receiver.restart.frame_gap_ms", "ms", S::receiver, "Last frame arrival before a presentation generation change to the first arrival after it (StreamDiagnosticsRecorder::noteGeneration)", T::localMonotonic, "One sample per resync inside a session. A full reconnect resets the receiver's recorder and records no sample. The arrival interval restarts its baseline at a resync, so this gap is not in it."},
    {"receiver.frame_id.unique_interval_ms", "ms", S::receiver, "PerformanceLabFrameIDProbe: successive decoded pictures carrying a new Performance Lab fixture frame ID (ReceiverPictureSurface::showPicture)", T::localMonotonic, "Only while the Performance Lab fixture is on screen. Read where the display layer hands a decoded picture to the window, not on screen; pictures skipped in a decode backlog are not read."},
    {"receiver.presentation.shown_age_ms", "ms", S::receiver, "ShownPictures: receiver wall clock (mapped with the ping/pong offset) minus cap when DecodingDisplayLayer hands the decoded picture to the window", T::wallClockMapped, "The age of what is shown, where the wire figure (submit to receive) stops at arrival: it takes in the decode queue, a picture held back for coming late and a backlog's skipped pictures. It starts at encoder submission, not capture. Offset error is up to about half the best round trip; values outside -50 to 5000 ms are dropped."},
}};

// Row i describes the counter whose enumerator has the value i, so the order must follow
// DiagnosticsCounter. Swapping two rows still compiles and gives both figures the wrong text; a
// surplus row does not compile. Some counters are read together: makePeerSummary adds the three
// capture counters to get the base of its idle share, and divides the encoder-busy and
// pending-sends counters by the admitted one, so a changed meaning in one shifts those shares. As
// the skipped row defines it, ID 10 followed by ID 15 with two unreadable frames between them
// counts 15 - 10 - 1 - 2 = 2.
const std::array<Definition, kDiagnosticsCounterCount> kCounters{{
    {"sender.capture.complete", "frames", S::sender, "SenderVideoPipeline::handleScreenSample: a capture sample with pixels", T::none, "Display capture only (Mirror, Extend). The closest available proxy for source-unique frames: the capture delivers pixels only when the screen changed."},
    {"sender.capture.idle", "frames", S::sender, "A capture tick that found the screen unchanged (idle sample)", T::none, "The source did not change; not a drop."},
    {"sender.capture.other_status", "frames", S::sender, "A capture sample marked complete that carried no pixels", T::none, "The capture backends send pixels with every complete sample, so this is expected to stay 0."},
    {"sender.admission.admitted", "frames", S::sender, "FrameAdmission::offer admitted the frame", T::none, "Admitted by the rate limiter; may still be dropped by backpressure."},
    {"sender.admission.held_rate_limit", "frames", S::sender, "FrameAdmission::offer held the frame or folded it into the retry already armed", T::none, "Normal rate limiting for frames that came before their slot at the target rate. The capture ticks at the target rate, so few are held while content moves steadily."},
    {"sender.admission.held_encoder_busy", "frames", S::sender, "pending_encode backpressure in CaptureFramePath::submitAdmitted (overlay enc\u2193)", T::none, "The encoder already had its in-flight limit of frames."},
    {"sender.admission.held_retry", "frames", S::sender, "CaptureFramePath::retryHeldFrame offered a held frame again", T::none, "The trailing-edge hold released the last change on screen."},
    {"sender.admission.dropped_pending_sends", "frames", S::sender, "pending_sends backpressure in CaptureFramePath::submitAdmitted (overlay net\u2193)", T::none, "The transport still had its limit of unsent video frames."},
    {"sender.submit.live", "frames", S::sender, "Encoder submission straight from a capture sample", T::none, ""},
    {"sender.submit.held_retry", "frames", S::sender, "Encoder submission of a held frame", T::none, "A delayed but not duplicated frame."},
    {"sender.submit.drop_replay", "frames", S::sender, "CaptureFramePath::replayLastFrame, or SenderVideoPipeline::refineStillScreen", T::none, "Re-encodes the newest pixels after send backpressure cleared, or a still screen's last frame refined."},
    {"sender.submit.reconnect_replay", "frames", S::sender, "SenderVideoPipeline::replayStaticScreen: key frame replay of a static screen after reconnect", T::none, ""},
    {"sender.submit.window_composite", "frames", S::sender, "Encoder submission of a Window view composite", T::none, "Uniqueness comes from the compose counters, not the capture time stamp."},
    {"sender.submit.source_unique", "frames", S::sender, "Submission whose capture time stamp differs from the previous submission's", T::none, "A picture captured once and submitted once. Display capture only."},
    {"sender.submit.duplicate", "frames", S::sender, "Submission repeating the previous submission's capture time stamp", T::none, "Replays of pixels already encoded."},
    {"sender.submit.uniqueness_unknown", "frames", S::sender, "Submission without a capture time stamp (Window view composite, replay before any capture)", T::none, ""},
    {"sender.encode.completed", "frames", S::sender, "Encoder answers in SenderVideoPipeline::handleEncodedFrame that were not failures: encoded frames and stale answers", T::none, ""},
    {"sender.encode.failed", "frames", S::sender, "Picture refused by VideoEncoderSession, or an answer with a failure status, without data or not convertible to Annex B", T::none, ""},
    {"sender.encode.stale_discarded", "frames", S::sender, "Encoded output from a retired session or generation", T::none, "Encoded but intentionally never sent."},
    {"sender.encode.bytes", "bytes", S::sender, "Annex B payload size of each encoded frame", T::none, "Video payload only; framing, TLS, QUIC/TCP and IP overhead are not counted."},
    {"sender.encode.keyframes", "frames", S::sender, "Encoded frames that are key frames (SenderVideoEncoder::isSyncSample)", T::none, ""},
    {"sender.send.completed", "frames", S::sender, "Video send completion without error", T::none, ""},
    {"sender.send.errors", "frames", S::sender, "Video send completion with an error", T::none, ""},
    {"sender.send.bytes", "bytes", S::sender, "Framed video bytes whose send completed", T::none, "App payload, not bytes billed by a network: encryption, transport and tunnel overhead are not included."},
    {"sender.window.composites", "frames", S::sender, "Composite passes of WindowWorkspaceEngine::composeTick", T::none, ""},
    {"sender.window.static_resends", "frames", S::sender, "Composites made by the ~1 s static resend, not by a change", T::none, "Duplicates by design (heal a lost frame)."},
    {"session.route_changes", "events", std::nullopt, "Route class changed between samples", T::none, "Sampled about every 2 s."},
    {"session.generation_resets", "events", std::nullopt, "Capture or presentation generation changed; interval baselines restart", T::none, ""},
    {"session.colour_samples", "events", std::nullopt, "A colour metadata reading (the BGRA pictures handed to the encoder, which carry no colour labels; the encoder's colour settings and its parameter sets' VUI; on the receiver, a new stream format's parameter sets), taken once per stream generation or format change", T::none, "Counts readings, not frames. Never per frame; the Colour metadata group reports what they found."},
    {"receiver.arrival.frames", "frames", S::receiver, "Complete video frames at ReceiverMediaPipeline::presentFrame", T::none, ""},
    {"receiver.arrival.bytes", "bytes", S::receiver, "Compressed sample size of each arrived frame", T::none, "Video payload only."},
    {"receiver.presentation.enqueued", "frames", S::receiver, "DecodingDisplayLayer::enqueue", T::none, "Enqueued for decode and display, never confirmed on screen."},
    {"receiver.presentation.stale_discarded", "frames", S::receiver, "Frames ReceiverVideoPresenter dropped because they belong to an older presentation generation", T::none, "Compressed and decoded frames alike; a reconnect or a Resync makes the frames still on their way stale."},
    {"receiver.presentation.observed", "frames", S::receiver, "Not measured by this program", T::none, "The receiver does not learn when a picture reaches the screen, so this stays 0."},
    {"receiver.presentation.layer_flushes", "events", S::receiver, "Failed display layers ReceiverVideoPresenter flushed before the next frame", T::none, "A layer fails on a frame it cannot decode; each flush asks the sender for a key frame (at most one a second)."},
    {"receiver.frame_id.read", "frames", S::receiver, "Decoded pictures whose Performance Lab frame-ID strip was read (ReceiverPictureSurface::showPicture)", T::none, "Only while the lab fixture is visible."},
    {"receiver.frame_id.unique", "frames", S::receiver, "Read frame IDs that differ from the previous read ID", T::none, "Source-unique fixture frames that reached the decoded-picture handoff."},
    {"receiver.frame_id.duplicate", "frames", S::receiver, "Read frame IDs equal to the previous read ID", T::none, "The same source frame handed over again (replay, static resend or re-encode)."},
    {"receiver.frame_id.skipped", "frames", S::receiver, "IDs provably missing between two successive read IDs: the ID difference minus one, minus the frames that arrived in between but could not be read", T::none, "A lower bound on fixture frames drawn on the sending computer that never reached this point (an unread frame may have carried a missing ID). Rate limiting at a lower target FPS skips frames by design. Counted only while the reader follows a strip."},
    {"receiver.frame_id.unreadable", "frames", S::receiver, "Decoded pictures where a located strip failed its guard or checksum", T::none, "Blended, partially updated or heavily compressed frames; also the fixture leaving the screen."},
    {"receiver.frame_id.unexamined", "frames", S::receiver, "Decoded pictures the reader did not read while it searched for a lost strip again (it probes one picture in 30)", T::none, "Not counted as skipped: the reader re-baselines when it finds the strip again."},
    {"receiver.frame_id.discontinuity", "events", S::receiver, "Read ID went backwards or jumped by more than half the counter range", T::none, "Fixture restarted; counting starts again from the new ID."},
    {"receiver.presentation.freezes", "events", S::receiver, "ShownPictures: no new picture for 250 ms or more while the sender's picture changed, counted when the next picture is shown", T::none, "The gap between two shown pictures minus the time the sender's picture stood still between them (frame stamps cap and chg); the sender's drops before encoding count, a still screen does not. A freeze still going on is counted once it ends."},
}};

// Same rule of order as the counters, here for DiagnosticsGauge. A gauge is a level, not a total:
// DiagnosticsGaugeAccumulator keeps the last, highest and summed readings and their number, so
// readings 2, 4 and 3 leave last 3, max 4, sum 9 and samples 3, a mean of 3. The rows name an
// event as the moment of sampling (a submission, a send, a hand-over, a composite), not a timer. A
// mean therefore weighs events, not time: a queue that stays full while nothing is submitted adds
// no readings.
const std::array<Definition, kDiagnosticsGaugeCount> kGauges{{
    {"sender.encode.pending", "frames", S::sender, "Frames in flight in the encoder, sampled at each submission", T::none, ""},
    {"sender.send.pending", "frames", S::sender, "Video frames awaiting send completion, sampled at each send", T::none, ""},
    {"receiver.presenter.queue_depth", "commands", S::receiver, "Pictures ReceiverPictureSurface handed to the main actor and not yet taken, sampled at each hand-over", T::none, "Counts only hand-overs made while diagnostics were on."},
    {"sender.window.tiles", "panes", S::sender, "Panes on the canvas at each composite", T::none, ""},
    {"sender.window.floats", "panes", S::sender, "Floating panes on the canvas at each composite", T::none, ""},
    {"sender.window.dimmed_tiles", "panes", S::sender, "Panes drawn dimmed (offscreen, closed, paused) at each composite", T::none, ""},
    {"sender.window.tiles_with_frame", "panes", S::sender, "Panes that had a captured frame at each composite", T::none, ""},
    {"sender.window.readback_share", "%", S::sender, "Share of the canvas read back from the display server at each composite (ServerWorkspaceCompositor)", T::none, "Only where the display server composes; a pass reads back only what its buffer lacks, 100 when the whole canvas is read."},
}};

}  // namespace

// Turns a stored or received number into a stage, or none when it names no row. The range is
// checked before the cast, because forStage and DiagnosticsWindow::histogram index their arrays
// with the stage unchecked. With the 19 rows of kStages, 0 to 18 are accepted, while -1 and 19 are
// refused.
std::optional<DiagnosticsStage> diagnosticsStageFromRaw(int raw) {
    // The count is cast to int so that both comparisons are signed; compared with an unsigned
    // count, a negative raw value would convert to a very large one.
    if (raw < 0 || raw >= int(kDiagnosticsStageCount)) return std::nullopt;
    return DiagnosticsStage(raw);
}

// Tells the stages that time the distance between successive events of one kind from those that
// time a span, such as an encode or a round trip. Only for the first kind does a long value mean a
// gap in the stream, which is what DiagnosticsWindow::recordInterval counts against its
// thresholds. That method does not ask this function itself, so its caller has to choose the right
// stages.
bool isIntervalStage(DiagnosticsStage stage) {
    using St = DiagnosticsStage;
    // The list is written out by hand: a new interval stage that is not added here is answered
    // with false, and no compile error points to it. The two restart gap stages are left out on
    // purpose of their definition: they hold one sample per restart or resync, and the interval
    // stages start a new baseline there, so that one break is not counted in both.
    return stage == St::captureInterval || stage == St::submitInterval || stage == St::composeInterval ||
           stage == St::arrivalInterval || stage == St::presentationEnqueueInterval ||
           stage == St::frameIDUniqueInterval;
}

// The stage must be a real enumerator, since the array access checks no bounds; a number from
// outside goes through diagnosticsStageFromRaw first. The reference points into a constant table
// that lives as long as the program, so callers may keep it without copying.
const Definition& Definition::forStage(DiagnosticsStage stage) { return kStages[size_t(stage)]; }
// The lookup is by position alone and never compares ids, so it costs the same for the first row
// and the last, and it is only as right as the order of kCounters.
const Definition& Definition::forCounter(DiagnosticsCounter counter) { return kCounters[size_t(counter)]; }
// The value must be below kDiagnosticsGaugeCount, as dictionary() ensures with its loop bound.
const Definition& Definition::forGauge(DiagnosticsGauge gauge) { return kGauges[size_t(gauge)]; }

// Describes the figures that belong to no stage, counter or gauge and so have no enumerator to
// look them up by; callers walk the list. It is built on the first call and kept for the rest of
// the program. The language makes that first initialisation happen once even when several threads
// arrive together, and later calls return the same vector, so references to its elements stay
// valid.
const std::vector<Definition>& Definition::sessionMetrics() {
    // The jitter note is put together at run time so that the number of round trips it names
    // follows kMinimumRoundTripsForJitter instead of a second copy in the text. With the gain of
    // 1/16 it describes, jitter starts at 0, a first difference of 16 ms moves it to 1, and a
    // second one to 1 + 15/16 = 1.9375, so a single outlier shows only weakly. The CPU figure is
    // relative to one core and can pass 100: 10 s of processor time within a 5 s window is 200.
    static const std::vector<Definition> metrics{
        {"receiver.rtt_jitter_ms", "ms", S::receiver, "Smoothed absolute difference of successive RTT samples (RFC 3550: starts at 0, gain 1/16), over the session", T::localWallClock,
         "Control-channel jitter, not video arrival jitter. A session value, not a window value; reported only after " +
             std::to_string(kMinimumRoundTripsForJitter) + " RTT samples (one per receiver ping, about every 2 s)."},
        {"resource.process_cpu_percent", "% of one core", std::nullopt, "getrusage(RUSAGE_SELF) user+system time delta over wall time between samples", T::sampled, "Whole process, sampled once per window (5 s). Not GPU, encoder or decoder hardware load."},
        {"resource.memory_footprint_mb", "MB", std::nullopt, "/proc/self/smaps_rollup: Anonymous plus Swap", T::sampled, "Whole process."},
        {"resource.thermal_state", "state", std::nullopt, "Not measured by this program", T::sampled, "Always unknown: the resource sampler reads no thermal state."},
        {"resource.low_power_mode", "bool", std::nullopt, "power-profiles-daemon's active profile is \"power-saver\" (LinuxDeviceConditions)", T::sampled, "Off when no power-profiles-daemon answers on the system bus."},
        {"resource.battery_state", "state", std::nullopt, "Not measured by this program", T::sampled, "Never reported."},
    };
    return metrics;
}

// Joins the groups in a fixed order: stages, counters, gauges, session metrics. Within the first
// three the order is that of the enumerators, so with 19 stages and 43 counters the first counter
// stands at index 19, the first gauge at 62 and, after 8 gauges, the first session metric at 70.
// The caller gets its own copy, and changing it does not touch the tables.
std::vector<Definition> Definition::dictionary() {
    std::vector<Definition> all;
    // Room for the full list is reserved at once, 19 + 43 + 8 + 6 = 76 entries with the present
    // tables, so the vector does not move its entries while it grows. Asking for the size here
    // also builds the session list if this is its first use.
    all.reserve(kDiagnosticsStageCount + kDiagnosticsCounterCount + kDiagnosticsGaugeCount + sessionMetrics().size());
    // The loops run over the numeric values and cast each one back to its enum, which relies on
    // the enumerators being numbered from 0 without holes, as the tables do too. A row added to a
    // table together with its count is picked up here without a change.
    for (size_t i = 0; i < kDiagnosticsStageCount; ++i) all.push_back(forStage(DiagnosticsStage(i)));
    for (size_t i = 0; i < kDiagnosticsCounterCount; ++i) all.push_back(forCounter(DiagnosticsCounter(i)));
    for (size_t i = 0; i < kDiagnosticsGaugeCount; ++i) all.push_back(forGauge(DiagnosticsGauge(i)));
    // These are copied from the shared list, which stays as it was for the next caller.
    for (const auto& metric : sessionMetrics()) all.push_back(metric);
    return all;
}

}  // namespace velkora
