#include "diagnostics/StreamDiagnosticsDictionary.h"

#include <string>

namespace velkora {
namespace {

using S = StreamDiagnosticsSide;
using T = StreamDiagnosticsTimebase;
using Definition = StreamDiagnosticsMetricDefinition;

// The texts belong to the report format and are kept word for word.
const std::array<Definition, kDiagnosticsStageCount> kStages{{
    {"sender.capture.complete_interval_ms", "ms", S::sender, "MacSender stream(_:didOutputSampleBuffer:) frames with SCFrameStatus.complete (display capture)", T::localMonotonic, "ScreenCaptureKit delivers a complete frame only when the screen changed, so long intervals on a static screen are idle, not stalls. Capture runs at about 2x the target rate (DisplayCaptureSettings)."},
    {"sender.source_age_at_submit_ms", "ms", S::sender, "MacSender.encode: host clock now minus the ScreenCaptureKit sample PTS of the pixels being submitted", T::senderHostClock, "Includes the rate limiter's trailing-edge hold and any replay delay. Display capture only: Window view composites have no capture PTS, so nothing is recorded there."},
    {"sender.encode_ms", "ms", S::sender, "VTCompressionSession submit (MacSender.encode) to its output callback", T::localMonotonic, "Includes VideoToolbox's own queueing when more than one frame is in flight (StreamingPriority in-flight limit 1/2/3)."},
    {"sender.submit_interval_ms", "ms", S::sender, "Successive encoder submissions in MacSender.encode", T::localMonotonic, "Counts duplicates and replays too; see the submit counters for source-unique frames."},
    {"sender.send_ms", "ms", S::sender, "MacSender.sendFramed: frame handed to the transport until its send completion", T::localMonotonic, "A TCP/QUIC send completion means the local stack accepted the bytes, not that the receiver got them."},
    {"sender.window.compose_ms", "ms", S::sender, "WindowWorkspaceEngine.composeTick around WorkspaceCompositor.compose", T::localMonotonic, "CPU-side time to build and render the composite; GPU work that finishes later is not included."},
    {"sender.window.compose_interval_ms", "ms", S::sender, "Successive composites in WindowWorkspaceEngine.composeTick", T::localMonotonic, "The engine composes only when a pane changed, plus about one resend per second when static."},
    {"sender.restart.frame_gap_ms", "ms", S::sender, "Last encoder submission of the previous capture generation to the first submission of the new one (StreamDiagnosticsRecorder.noteGeneration)", T::localMonotonic, "One sample per restart (reconnect, retune, mode change). The interval stages restart their baselines at a restart, so this gap is not in them."},
    {"receiver.arrival_interval_ms", "ms", S::receiver, "StreamReceiver.presentDecodedSample: successive complete video frames off the wire", T::localMonotonic, "A long gap can be an idle source; compare with the sender's capture and submit rates."},
    {"receiver.wire.submit_to_send_ms", "ms", S::receiver, "Frame header snd minus cap (both written by the sender)", T::senderWallClock, "The performance overlay labels this \"encode\". cap is stamped at encoder submission, not at capture, so this is encode plus packaging, not capture-to-send."},
    {"receiver.wire.submit_to_receive_ms", "ms", S::receiver, "Receiver wall clock (mapped with the ping/pong offset) minus cap at presentDecodedSample", T::wallClockMapped, "The performance overlay labels this \"latency\". It starts at encoder submission (not capture) and ends when the frame is handed to the presenter, before any A/V delay, queueing, decode or display. Offset error is up to about half the best round trip. Values outside -50 to 5000 ms are dropped (clock mapping not settled), so p99 and max under-report a pathological latency."},
    {"receiver.decode_ms", "ms", S::receiver, "ReceiverVideoDecoder decode duration (experimental Metal path only)", T::localMonotonic, "The default AVSampleBufferDisplayLayer path decodes inside the system layer and reports no decode time."},
    {"receiver.presenter.queue_age_ms", "ms", S::receiver, "ReceiverVideoPresenter: command yield until the MainActor pump processes it", T::localMonotonic, "Measures the AsyncStream command queue and MainActor scheduling only; the queue is unbounded by design and is not changed here."},
    {"receiver.presentation.enqueue_interval_ms", "ms", S::receiver, "Successive AVSampleBufferDisplayLayer.enqueue calls in ReceiverVideoPresenter", T::localMonotonic, "Enqueued for presentation, not presented: the layer decides when a frame reaches the screen."},
    {"receiver.presentation.observed_submit_to_glass_ms", "ms", S::receiver, "Metal drawable presented handler (StreamReceiver.recordPresented) minus cap", T::wallClockMapped, "Experimental Metal path only, which itself changes timing. Starts at encoder submission, not capture. Not capture-to-photon. Values outside -50 to 5000 ms are dropped, so p99 and max under-report a pathological latency."},
    {"receiver.rtt_ms", "ms", S::receiver, "Receiver ping to sender pong on the control channel", T::localWallClock, "Control-message round trip; it rides behind any queued video on the same connection. Both ends of the span are this device's wall clock (the ping time also feeds the clock offset), so a clock step during a round trip skews one sample; samples outside 0-2000 ms are dropped."},
    {"receiver.restart.frame_gap_ms", "ms", S::receiver, "Last frame arrival before a presentation generation change to the first arrival after it (StreamDiagnosticsRecorder.noteGeneration)", T::localMonotonic, "One sample per resync inside a session. A full reconnect resets the receiver's recorder and records no sample. The arrival interval restarts its baseline at a resync, so this gap is not in it."},
    {"receiver.frame_id.unique_interval_ms", "ms", S::receiver, "PerformanceLabFrameIDProbe: successive decoded frames carrying a new Performance Lab fixture frame ID (ReceiverVideoPresenter.presentDecoded)", T::localMonotonic, "Only while the Performance Lab fixture is on screen and only on the experimental Metal path, which itself changes timing. Measured at the decoded-frame handoff, not on glass."},
}};

const std::array<Definition, kDiagnosticsCounterCount> kCounters{{
    {"sender.capture.complete", "frames", S::sender, "SCK callback, status complete with pixels", T::none, "Display capture only (Mirror, Extend). The closest available proxy for source-unique frames: ScreenCaptureKit sends a complete frame when content changed."},
    {"sender.capture.idle", "frames", S::sender, "SCK callback, status idle", T::none, "The source did not change; not a drop."},
    {"sender.capture.other_status", "frames", S::sender, "SCK callback, status blank/suspended/started/stopped or no pixels", T::none, ""},
    {"sender.admission.admitted", "frames", S::sender, "FrameAdmission.offer returned send", T::none, "Admitted by the rate limiter; may still be dropped by backpressure."},
    {"sender.admission.held_rate_limit", "frames", S::sender, "FrameAdmission.offer returned hold", T::none, "Normal rate limiting at about 2x capture headroom: expected to be roughly as many as admitted frames while content moves."},
    {"sender.admission.held_encoder_busy", "frames", S::sender, "pending_encode backpressure (overlay enc↓)", T::none, "The encoder already had its in-flight limit of frames."},
    {"sender.admission.held_retry", "frames", S::sender, "retryHeldFrame offered a held frame again", T::none, "The trailing-edge hold released the last change on screen."},
    {"sender.admission.dropped_pending_sends", "frames", S::sender, "pending_sends backpressure (overlay net↓)", T::none, "The transport still had its limit of unsent video frames."},
    {"sender.submit.live", "frames", S::sender, "Encoder submission straight from a capture callback", T::none, ""},
    {"sender.submit.held_retry", "frames", S::sender, "Encoder submission of a held frame", T::none, "A delayed but not duplicated frame."},
    {"sender.submit.drop_replay", "frames", S::sender, "replayLastFrameAfterDrop", T::none, "Re-encodes the newest pixels after send backpressure cleared."},
    {"sender.submit.reconnect_replay", "frames", S::sender, "Watchdog keyframe replay on a static screen after reconnect", T::none, ""},
    {"sender.submit.window_composite", "frames", S::sender, "Encoder submission of a Window view composite", T::none, "Uniqueness comes from the compose counters, not the PTS."},
    {"sender.submit.source_unique", "frames", S::sender, "Submission whose capture PTS differs from the previous submission's", T::none, "A pixel buffer captured once and submitted once. Display capture only."},
    {"sender.submit.duplicate", "frames", S::sender, "Submission repeating the previous submission's capture PTS", T::none, "Replays of pixels already encoded."},
    {"sender.submit.uniqueness_unknown", "frames", S::sender, "Submission without a capture PTS (Window view composite, replay before any capture)", T::none, ""},
    {"sender.encode.completed", "frames", S::sender, "VideoToolbox output callback with noErr", T::none, ""},
    {"sender.encode.failed", "frames", S::sender, "Submit or output callback failure", T::none, ""},
    {"sender.encode.stale_discarded", "frames", S::sender, "Encoded output from a retired session or generation", T::none, "Encoded but intentionally never sent."},
    {"sender.encode.bytes", "bytes", S::sender, "Annex B payload size of each encoded frame", T::none, "Video payload only; framing, TLS, QUIC/TCP and IP overhead are not counted."},
    {"sender.encode.keyframes", "frames", S::sender, "Encoded frames that are sync samples", T::none, ""},
    {"sender.send.completed", "frames", S::sender, "Video send completion without error", T::none, ""},
    {"sender.send.errors", "frames", S::sender, "Video send completion with an error", T::none, ""},
    {"sender.send.bytes", "bytes", S::sender, "Framed video bytes whose send completed", T::none, "App payload, not bytes billed by a network: encryption, transport and tunnel overhead are not included."},
    {"sender.window.composites", "frames", S::sender, "WindowWorkspaceEngine composites delivered", T::none, ""},
    {"sender.window.static_resends", "frames", S::sender, "Composites made by the ~1 s static resend, not by a change", T::none, "Duplicates by design (heal a lost frame)."},
    {"session.route_changes", "events", std::nullopt, "Route class changed between samples", T::none, "Sampled about every 2 s."},
    {"session.generation_resets", "events", std::nullopt, "Capture or presentation generation changed; interval baselines restart", T::none, ""},
    {"session.colour_samples", "events", std::nullopt, "A colour metadata extraction (pixel buffer attachments, format description extensions, SPS VUI), taken once per stream generation or format change", T::none, "Counts extractions, not frames. Never per frame; the Colour metadata group reports what they found."},
    {"receiver.arrival.frames", "frames", S::receiver, "Complete video frames at presentDecodedSample", T::none, ""},
    {"receiver.arrival.bytes", "bytes", S::receiver, "Sample buffer size of each arrived frame", T::none, "Video payload only."},
    {"receiver.presentation.enqueued", "frames", S::receiver, "AVSampleBufferDisplayLayer.enqueue or Metal handoff", T::none, "Enqueued for presentation, never confirmed on glass."},
    {"receiver.presentation.stale_discarded", "frames", S::receiver, "Presenter generation check discarded a frame", T::none, ""},
    {"receiver.presentation.observed", "frames", S::receiver, "Metal drawable presented handler", T::none, "Experimental Metal path only. The only presentation this app can observe."},
    {"receiver.presentation.layer_flushes", "events", S::receiver, "Display layer failed and was flushed", T::none, ""},
    {"receiver.frame_id.read", "frames", S::receiver, "Decoded frames whose Performance Lab frame-ID strip was read", T::none, "Experimental Metal path only; only while the lab fixture is visible."},
    {"receiver.frame_id.unique", "frames", S::receiver, "Read frame IDs that differ from the previous read ID", T::none, "Source-unique fixture frames that reached the decoded-frame handoff."},
    {"receiver.frame_id.duplicate", "frames", S::receiver, "Read frame IDs equal to the previous read ID", T::none, "The same source frame handed over again (replay, static resend or re-encode)."},
    {"receiver.frame_id.skipped", "frames", S::receiver, "IDs provably missing between two successive read IDs: the ID difference minus one, minus the frames that arrived in between but could not be read", T::none, "A lower bound on fixture frames drawn on the Mac that never reached this point (an unread frame may have carried a missing ID). Rate limiting at a lower target FPS skips frames by design. Counted only while the reader follows a strip."},
    {"receiver.frame_id.unreadable", "frames", S::receiver, "Decoded frames where a located strip failed its guard or checksum", T::none, "Blended, partially updated or heavily compressed frames; also the fixture leaving the screen."},
    {"receiver.frame_id.unexamined", "frames", S::receiver, "Decoded frames the reader did not read while it searched for a lost strip again (it probes one frame in 30)", T::none, "Not counted as skipped: the reader re-baselines when it finds the strip again."},
    {"receiver.frame_id.discontinuity", "events", S::receiver, "Read ID went backwards or jumped by more than half the counter range", T::none, "Fixture restarted; counting starts again from the new ID."},
}};

const std::array<Definition, kDiagnosticsGaugeCount> kGauges{{
    {"sender.encode.pending", "frames", S::sender, "Frames in flight in the encoder, sampled at each submission", T::none, ""},
    {"sender.send.pending", "frames", S::sender, "Video frames awaiting send completion, sampled at each send", T::none, ""},
    {"receiver.presenter.queue_depth", "commands", S::receiver, "ReceiverVideoPresenter commands yielded but not yet processed, sampled at each yield", T::none, "Counts only commands yielded while diagnostics were on."},
    {"sender.window.tiles", "panes", S::sender, "Panes on the canvas at each composite", T::none, ""},
    {"sender.window.floats", "panes", S::sender, "Floating panes on the canvas at each composite", T::none, ""},
    {"sender.window.dimmed_tiles", "panes", S::sender, "Panes drawn dimmed (offscreen, closed, paused) at each composite", T::none, ""},
    {"sender.window.tiles_with_frame", "panes", S::sender, "Panes that had a captured frame at each composite", T::none, ""},
}};

}  // namespace

std::optional<DiagnosticsStage> diagnosticsStageFromRaw(int raw) {
    if (raw < 0 || raw >= int(kDiagnosticsStageCount)) return std::nullopt;
    return DiagnosticsStage(raw);
}

bool isIntervalStage(DiagnosticsStage stage) {
    using St = DiagnosticsStage;
    return stage == St::captureInterval || stage == St::submitInterval || stage == St::composeInterval ||
           stage == St::arrivalInterval || stage == St::presentationEnqueueInterval ||
           stage == St::frameIDUniqueInterval;
}

const Definition& Definition::forStage(DiagnosticsStage stage) { return kStages[size_t(stage)]; }
const Definition& Definition::forCounter(DiagnosticsCounter counter) { return kCounters[size_t(counter)]; }
const Definition& Definition::forGauge(DiagnosticsGauge gauge) { return kGauges[size_t(gauge)]; }

const std::vector<Definition>& Definition::sessionMetrics() {
    static const std::vector<Definition> metrics{
        {"receiver.rtt_jitter_ms", "ms", S::receiver, "Smoothed absolute difference of successive RTT samples (RFC 3550: starts at 0, gain 1/16), over the session", T::localWallClock,
         "Control-channel jitter, not video arrival jitter. A session value, not a window value; reported only after " +
             std::to_string(kMinimumRoundTripsForJitter) + " RTT samples (one per receiver ping, about every 2 s)."},
        {"resource.process_cpu_percent", "% of one core", std::nullopt, "getrusage(RUSAGE_SELF) user+system time delta over wall time between samples", T::sampled, "Whole process, sampled once per window (5 s). Not GPU, encoder or decoder hardware load."},
        {"resource.memory_footprint_mb", "MB", std::nullopt, "task_info TASK_VM_INFO phys_footprint", T::sampled, "Whole process."},
        {"resource.thermal_state", "state", std::nullopt, "ProcessInfo.thermalState", T::sampled, "Coarse four-level system state."},
        {"resource.low_power_mode", "bool", std::nullopt, "ProcessInfo.isLowPowerModeEnabled", T::sampled, ""},
        {"resource.battery_state", "state", std::nullopt, "UIDevice.batteryState (iOS, only while the diagnostics page is open)", T::sampled, "Unknown elsewhere."},
    };
    return metrics;
}

std::vector<Definition> Definition::dictionary() {
    std::vector<Definition> all;
    all.reserve(kDiagnosticsStageCount + kDiagnosticsCounterCount + kDiagnosticsGaugeCount + sessionMetrics().size());
    for (size_t i = 0; i < kDiagnosticsStageCount; ++i) all.push_back(forStage(DiagnosticsStage(i)));
    for (size_t i = 0; i < kDiagnosticsCounterCount; ++i) all.push_back(forCounter(DiagnosticsCounter(i)));
    for (size_t i = 0; i < kDiagnosticsGaugeCount; ++i) all.push_back(forGauge(DiagnosticsGauge(i)));
    for (const auto& metric : sessionMetrics()) all.push_back(metric);
    return all;
}

}  // namespace velkora
