// The installed-apps index over a private data folder of 2,000 generated desktop entries (names, icons,
// categories, some localized names, some not to be listed): one whole scan and its publication, as the
// first "appCatalogRequest" runs it, and how far the index raises the process's peak memory. Beside it,
// in the same run, `cat` of all the files (one process reading each) and `gio list` of the folder. 20
// passes of each. Reports p50 and the longest, in milliseconds.
// Target: the scan within 2x of `cat`'s time, the index under 8 MiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProcessMemory.h"
#include "TargetLine.h"
#include "support/TempHome.h"
#include "workspace/apps/AppCatalog.h"
#include "workspace/apps/DesktopEntryScan.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kEntries = 2000, kPasses = 20;

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ScanOf2000Entries(benchmark::State& state) {
    testing::TempHome home;
    const fs::path folder = home / "bench-data" / "applications";
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < kEntries; ++i) {
        const std::string id = "org.example.App" + std::to_string(i);
        const fs::path file = folder / (id + ".desktop");
        std::ofstream out(file);
        out << "[Desktop Entry]\nType=Application\nName=Application " << i << "\nName[de]=Anwendung " << i
            << "\nGenericName=Tool\nComment=Does thing number " << i << "\nExec=/bin/true %U\nIcon=app-" << i
            << "\nCategories=Utility;Development;\nKeywords=one;two;three;\nStartupWMClass=App" << i << "\n";
        if (i % 10 == 0) out << "NoDisplay=true\n";
        files.push_back(file.string());
    }
    const std::vector<std::string> folders = applicationFolders({(home / "bench-data").string()});

    std::vector<double> scans, cats, gios;
    long indexKiB = 0;
    size_t listed = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass) {
            bench::resetPeakMemory();
            const long before = bench::statusKiB("VmHWM:");
            const auto start = Clock::now();
            AppCatalog catalog;
            catalog.publishScan(scanDesktopEntries(folders));
            scans.push_back(since(start));
            indexKiB = std::max(indexKiB, bench::statusKiB("VmHWM:") - before);
            catalog.fetchEntries([&](const auto& entries, int64_t) { listed = entries.size(); });

            std::vector<const char*> cat{"cat"};
            for (const auto& file : files) cat.push_back(file.c_str());
            cat.push_back(nullptr);
            const auto catStart = Clock::now();
            if (!bench::runQuietly(cat.data())) return state.SkipWithError("cat did not run");
            cats.push_back(since(catStart));

            const std::string uri = "file://" + folder.string();
            const char* gio[] = {"gio", "list", uri.c_str(), nullptr};
            const auto gioStart = Clock::now();
            if (!bench::runQuietly(gio)) return state.SkipWithError("gio did not run");
            gios.push_back(since(gioStart));
        }
    }
    if (listed != size_t(kEntries - kEntries / 10)) return state.SkipWithError(("listed " + std::to_string(listed)).c_str());
    const double scan = median(scans), cat = median(cats), gio = median(gios);
    state.counters["scan_p50_ms"] = scan;
    state.counters["cat_p50_ms"] = cat;
    state.counters["gio_list_p50_ms"] = gio;
    state.counters["index_kib"] = double(indexKiB);
    std::printf("%d entries, %d passes: scan p50 %.2f ms, max %.2f ms; cat p50 %.2f ms; gio list p50 %.2f ms; index %ld KiB\n",
                kEntries, kPasses, scan, *std::max_element(scans.begin(), scans.end()), cat, gio, indexKiB);
    bench::printTarget("scan p50 / cat p50", scan / cat, "<", 2.0, scan / cat < 2.0);
    bench::printTarget("index peak memory (MiB)", double(indexKiB) / 1024, "<", 8.0, indexKiB < 8 * 1024);
}

BENCHMARK(BM_ScanOf2000Entries)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
