#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "diagnostics/StreamDiagnosticsExport.h"

namespace velkora {
namespace {

TEST(StreamDiagnosticsExport, SanitisesTheBuildLabel) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1.4.2 (87)", "1.4.2 (87)"},
        {"Beta_2 (Build)", "beta2 (build)"},
        {std::string(40, 'a'), std::string(32, 'a')},
        {"__**\u00e9\u00e9", "unknown"},
        {"", "unknown"},
        {"\u212a\u00c4-1", "k-1"},
    };
    for (const auto& [text, label] : cases) EXPECT_EQ(sanitizedBuildLabel(text), label) << text;
}

TEST(StreamDiagnosticsExport, ReadsTheKernelsReleaseNumbers) {
    using Numbers = std::array<int64_t, 3>;
    EXPECT_EQ(StreamDiagnosticsBuildInfo::releaseNumbers("6.1.0-18-amd64"), (Numbers{6, 1, 0}));
    EXPECT_EQ(StreamDiagnosticsBuildInfo::releaseNumbers("5.15"), (Numbers{5, 15, 0}));
    EXPECT_EQ(StreamDiagnosticsBuildInfo::releaseNumbers("weird"), (Numbers{0, 0, 0}));
    const auto current = StreamDiagnosticsBuildInfo::current("Beta_2 (Build)");
    EXPECT_EQ(current.appVersion, "beta2 (build)");
    EXPECT_GT(current.osMajor, 0);
    EXPECT_EQ(current.platform, StreamDiagnosticsBuildInfo::Platform::linuxOS);
    EXPECT_EQ(current.deviceClass, StreamDiagnosticsBuildInfo::DeviceClass::unknown);
    EXPECT_EQ(current.toJSON()["platform"], "linux");
    EXPECT_EQ(StreamDiagnosticsBuildInfo::fromJSON(current.toJSON()), current);
}

TEST(StreamDiagnosticsExport, WritesOneSortedDocumentWithAVerdictPerSnapshot) {
    StreamDiagnosticsSnapshot window;
    window.side = StreamDiagnosticsSide::sender;
    window.windowSeconds = 1.9;
    window.counters["sender.capture.complete"] = 4;
    window.rttJitterMs = -std::numeric_limits<double>::infinity();
    StreamDiagnosticsBuildInfo build;
    build.appVersion = "1.4.2 (87)";
    build.osMajor = 6;
    // 2026-03-01T14:05:59Z
    const auto report = StreamDiagnosticsExport::make({window}, build, 1772373959.5);
    ASSERT_EQ(report.sessions.size(), 1u);
    EXPECT_EQ(report.sessions[0].verdict.reason, StreamVerdictReason::windowTooShort);

    const auto bytes = encodeDiagnosticsExport(report);
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find("\n  \""), std::string::npos) << "pretty-printed";
    const auto read = nlohmann::ordered_json::parse(*bytes);
    std::vector<std::string> keys;
    for (const auto& [key, value] : read.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"build", "classifierThresholds", "generatedAt", "limitations",
                                              "metricDictionaryVersion", "schemaVersion", "sessions"}));
    EXPECT_EQ(read["generatedAt"], "2026-03-01T14:05:00Z");
    EXPECT_EQ(read["schemaVersion"], 1);
    EXPECT_EQ(read["metricDictionaryVersion"], 2);
    EXPECT_EQ(read["build"]["platform"], "unknown");
    EXPECT_EQ(read["build"]["deviceClass"], "unknown");
    EXPECT_EQ(read["build"]["appVersion"], "1.4.2 (87)");
    ASSERT_EQ(read["classifierThresholds"].size(), 13u);
    EXPECT_EQ(read["classifierThresholds"].begin().key(), "activeSourceIdleShare");
    EXPECT_EQ(read["classifierThresholds"]["minimumRTTSamples"], 8);
    EXPECT_EQ(read["classifierThresholds"]["refreshMatchTolerance"], 0.1);
    ASSERT_EQ(read["limitations"].size(), 6u);
    EXPECT_EQ(read["limitations"][5], "Byte counts are app payload, not bytes billed by a network.");
    const auto& session = read["sessions"][0];
    EXPECT_EQ(session["verdict"]["cause"], "unknownInsufficientData");
    EXPECT_EQ(session["snapshot"]["rttJitterMs"], "-inf");
    // Sorted at every level: the snapshot's own keys too.
    std::string previous;
    for (const auto& [key, value] : session["snapshot"].items()) {
        EXPECT_LT(previous, key);
        previous = key;
    }
    // The snapshot reads back as it was written.
    EXPECT_EQ(StreamDiagnosticsSnapshot::fromJSON(nlohmann::json(session["snapshot"])), window);
}

TEST(StreamDiagnosticsExport, AReportOfNoSessionIsStillValid) {
    const auto bytes = encodeDiagnosticsExport(StreamDiagnosticsExport::make({}, {}, 0));
    ASSERT_TRUE(bytes);
    const auto read = nlohmann::json::parse(*bytes);
    EXPECT_TRUE(read["sessions"].is_array() && read["sessions"].empty());
    EXPECT_EQ(read["generatedAt"], "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace velkora
