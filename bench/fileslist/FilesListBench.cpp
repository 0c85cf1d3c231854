// "list" of a folder of 100,000 files (2,000 entries come back), beside `ls -1U` of the same folder in the
// same run. The listing keeps at most 2,000 entries however large the folder, so its peak memory should
// not grow with the folder: each run reports how far the peak resident size rose during the listing.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../ProcessMemory.h"
#include "files/FileListing.h"

namespace {

namespace fs = std::filesystem;

// A folder of `count` empty files below a private temporary folder, made once per size.
struct BigFolder {
    fs::path top;
    fs::path folder;
    explicit BigFolder(int count) {
        std::string pattern = (fs::temp_directory_path() / "velkora-fileslist-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        top = pattern;
        folder = top / "Shared";
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) std::ofstream(folder / ("file" + std::to_string(i) + ".txt"));
    }
    ~BigFolder() {
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }
};

BigFolder& folderOf(int count) {
    if (count == 100000) {
        static BigFolder big(100000);
        return big;
    }
    static BigFolder small(10000);
    return small;
}

using velkora::bench::resetPeakMemory;
using velkora::bench::statusKiB;

void listOfFolder(benchmark::State& state) {
    BigFolder& big = folderOf(int(state.range(0)));
    velkora::FileRules rules;
    rules.home = big.top.string();
    velkora::FinderOrder order;
    long peakRise = 0;
    size_t entries = 0;
    for (auto _ : state) {
        const long before = statusKiB("VmRSS:");
        resetPeakMemory();
        auto result = velkora::listFolder(rules, big.folder.string(), {}, false, order);
        peakRise = std::max(peakRise, statusKiB("VmHWM:") - before);
        if (auto* listing = std::get_if<velkora::FolderListing>(&result)) entries = listing->entries.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["entries"] = double(entries);
    state.counters["peakRiseKiB"] = double(peakRise);
}
BENCHMARK(listOfFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void lsOfFolder(benchmark::State& state) {
    BigFolder& big = folderOf(int(state.range(0)));
    const std::string folder = big.folder.string();
    for (auto _ : state) {
        const char* argv[] = {"/bin/ls", "-1U", folder.c_str(), nullptr};
        if (!velkora::bench::runQuietly(argv)) {
            state.SkipWithError("ls could not start");
            break;
        }
    }
}
BENCHMARK(lsOfFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
