// The frame-ID probe as the receiver runs it on every decoded picture: 1920 x 1080 luma planes whose top
// carries the fixture's strip as the fixture draws it filling the screen (cells of 1920 / 54 pixels, four
// cells tall), a new frame ID in every picture, the probe following the strip;
// then the scan of a picture without a strip, which a search pays once in 30 pictures. Then the fixture
// drawn at 1280 x 800 for each kind of picture, one refresh and one paint at a time.
// Targets: read p99 under 0.3 ms a picture, draw p99 under 4 ms, no allocation per picture read.
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <vector>

#include "AllocationCount.h"
#include "PaintTiming.h"
#include "TargetLine.h"
#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabFrameIDProbe.h"
#include "support/FrameIDStrip.h"
#include "support/QtTestApplication.h"
#include "views/perflab/PerformanceLabFixtureView.h"

namespace velkora {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080, kStride = 1984, kPictures = 3000;
constexpr int kDrawWidth = 1280, kDrawHeight = 800, kDraws = 600;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

bool readBench() {
    const double cell = kWidth / 54.0;
    const int stripRows = int(4 * cell);
    StreamDiagnosticsSwitch on(true);
    StreamDiagnosticsRecorder recorder(StreamDiagnosticsSide::receiver, on, 0);
    PerformanceLabFrameIDProbe probe;
    std::vector<uint8_t> plane = testing::frameIDPlane(kWidth, kHeight, kStride, 0, stripRows, 2 * cell, cell, 1, 0);
    const PerformanceLabLumaRows rows{plane.data(), kWidth, kHeight, kStride, false};
    std::vector<double> times;
    times.reserve(kPictures);
    long allocations = 0;
    double now = 1000;
    for (int i = 0; i < kPictures; ++i) {
        const auto row = testing::frameIDRow(kWidth, 2 * cell, cell, uint32_t(i + 1), 0);
        for (int y = 0; y < stripRows; ++y) std::copy(row.begin(), row.end(), plane.begin() + std::ptrdiff_t(y) * kStride);
        const long before = bench::heapAllocations();
        const auto start = Clock::now();
        probe.handlePicture(recorder, 1, rows, now += 16.7);
        times.push_back(msSince(start));
        if (i > 0) allocations += bench::heapAllocations() - before;  // the first sizes the row buffer
    }
    const auto tally = probe.tally();
    std::vector<double> scans;
    std::vector<uint8_t> blank(size_t(kStride) * kHeight, 128);
    std::vector<uint8_t> buffer;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        const auto found = PerformanceLabFrameIDProbe::search({blank.data(), kWidth, kHeight, kStride, false}, buffer);
        scans.push_back(msSince(start));
        if (found) return false;
    }
    std::printf("frame-ID read, %d pictures %dx%d: read %lld unique %lld skipped %lld unreadable %lld\n", kPictures, kWidth,
                kHeight, (long long)tally.read, (long long)tally.unique, (long long)tally.skipped, (long long)tally.unreadable);
    std::printf("  following: p50 %.4f ms  p99 %.4f ms  max %.4f ms\n", bench::percentileOf(times, 0.5),
                bench::percentileOf(times, 0.99), bench::percentileOf(times, 1));
    std::printf("  a search over a picture without a strip (one picture in 30 while searching): p50 %.4f ms  p99 %.4f ms\n",
                bench::percentileOf(scans, 0.5), bench::percentileOf(scans, 0.99));
    const double p99 = bench::percentileOf(times, 0.99);
    bench::printTarget("read p99 (ms a picture)", p99, "<", 0.3, p99 < 0.3);
    bench::printTarget("allocations per picture read", double(allocations) / (kPictures - 1), "=", 0, allocations == 0);
    return tally.read == kPictures && tally.unique == kPictures;
}

void drawBench() {
    testing::application();
    QImage image(kDrawWidth, kDrawHeight, QImage::Format_RGB32);
    // What a painter costs by itself: begun on the image and ended, drawing nothing.
    long painterAllocations = 0;
    for (int i = 0; i < kDraws; ++i) {
        const long before = bench::heapAllocations();
        QPainter painter(&image);
        painter.end();
        painterAllocations += bench::heapAllocations() - before;
    }
    std::printf("a painter begun and ended on the image: allocations %.1f\n", double(painterAllocations) / kDraws);
    double worst = 0;
    for (auto id : {PerformanceLabWorkloadID::frameCounter, PerformanceLabWorkloadID::scrollingText,
                    PerformanceLabWorkloadID::highMotion, PerformanceLabWorkloadID::cursorTarget}) {
        PerformanceLabFixtureView view(PerformanceLabWorkload::workload(id));
        std::vector<double> times;
        long allocations = 0;
        for (int i = 0; i < kDraws; ++i) {
            const long before = bench::heapAllocations();
            const auto start = Clock::now();
            view.step(i / 60.0);
            QPainter painter(&image);
            view.render(painter, QSizeF(kDrawWidth, kDrawHeight));
            painter.end();
            times.push_back(msSince(start));
            if (i > 0) allocations += bench::heapAllocations() - before;
        }
        const double p99 = bench::percentileOf(times, 0.99);
        worst = std::max(worst, p99);
        std::printf("fixture draw %s %dx%d: p50 %.3f ms  p99 %.3f ms  allocations a picture %.1f\n",
                    std::string(rawValue(id)).c_str(), kDrawWidth, kDrawHeight, bench::percentileOf(times, 0.5), p99,
                    double(allocations) / (kDraws - 1));
    }
    bench::printTarget("draw p99, slowest picture kind (ms)", worst, "<", 4, worst < 4);
}

}  // namespace
}  // namespace velkora

int main() {
    if (!velkora::readBench()) {
        std::fprintf(stderr, "the probe did not read every picture\n");
        return 1;
    }
    velkora::drawBench();
    return 0;
}
