// A device zipping a shared folder of 10,000 files (500 MB) and unzipping the archive again, each through
// the file service's "zip" and "unzip" requests, beside `bsdtar` packing and unpacking the same folder and
// archive in the same run. The goal is at most 1.2 times bsdtar's time for each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../FilesBenchShare.h"
#include "../ProcessMemory.h"
#include "files/FileService.h"

namespace {

namespace fs = std::filesystem;

// The ID under which the service is granted the shared folder; the requests' "root" carries the
// same one.
constexpr const char* kZipRootID = "2C4E6A8B-1D3F-4A5B-9C7D-0E2F4A6B8C1D";
constexpr int kFiles = 10'000;
constexpr size_t kFileBytes = 50'000;

// The shared folder with "Notes" of 100 folders of 100 files each: text-like bytes that deflate to about
// a third, as documents do.
struct ZipTree : velkora::bench::FilesBenchShare {
    // The seed is fixed and the generator runs on from file to file, so a run packs the same tree
    // as the last one while the files differ from each other.
    ZipTree() : FilesBenchShare("fileszip") {
        std::string bytes(kFileBytes, ' ');
        uint32_t state = 12345;
        for (int i = 0; i < kFiles; ++i) {
            const fs::path folder = shared / "Notes" / ("part " + std::to_string(i / 100));
            // The folder is made on the first file of its hundred: files 200 to 299 go to "part
            // 2", created at i = 200.
            if (i % 100 == 0) fs::create_directories(folder);
            for (auto& c : bytes) {
                state = state * 1103515245 + 12345;
                // The string holds 20 characters, so the index 0 to 19 never reaches its closing
                // NUL. The shift drops the generator's low bits, which repeat with short periods.
                // The first state is 3554416254; shifted it is 54236, and 54236 % 20 = 16 picks
                // 'f'.
                c = "etaoin shrdlu\ncmfwyp"[(state >> 16) % 20];
            }
            std::ofstream(folder / ("note " + std::to_string(i) + ".txt"), std::ios::binary) << bytes;
        }
    }
};

// Built on first use, which is before a benchmark's timed loop, and then shared by all four.
ZipTree& zipTree() {
    static ZipTree tree;
    return tree;
}

// Turns the service's asynchronous replies into blocking calls, one request at a time, since there
// is a single promise for the answer.
struct ArchivingService {
    std::shared_ptr<velkora::FileService> service;
    std::shared_ptr<velkora::SerialQueue> queue = std::make_shared<velkora::SerialQueue>("bench.files");
    std::shared_ptr<velkora::SerialQueue> work = std::make_shared<velkora::SerialQueue>("bench.files.work");
    std::promise<nlohmann::ordered_json> answer;

    explicit ArchivingService(const ZipTree& tree) {
        service = tree.grantingService(
            queue, kZipRootID, {velkora::FilesCapability::browse, velkora::FilesCapability::modify},
            [this](const nlohmann::ordered_json& message) {
                // A promise takes one value and throws on a second, so "state" messages are passed
                // over and the first other message ends the wait.
                if (message.value("op", "") != "state") answer.set_value(message);
            },
            [this](velkora::FileService::Setup& setup) { setup.workQueue = work; });
    }
    // Stopped before any member goes: `answer`, declared last, is destroyed first, and the
    // service's callback writes to it.
    ~ArchivingService() { service->stop(); }

    nlohmann::ordered_json ask(const nlohmann::json& request) {
        // The fresh promise and its future must be in place before the request goes out, as the
        // reply may come from another thread.
        answer = {};
        auto reply = answer.get_future();
        service->handleRequest(request, false);
        return reply.get();
    }
};

bool runBsdtar(std::vector<std::string> arguments) {
    // The pointers borrow from `arguments`, which lives until the call returns; the null ends the
    // list.
    std::vector<const char*> argv{"bsdtar"};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return velkora::bench::runQuietly(argv.data());
}

// Counts unpacked bytes, 500,000,000 a pass, for zipping and unzipping alike, so the rates compare
// directly.
void setBytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * int64_t(kFileBytes)); }

void zipThroughService(benchmark::State& state) {
    ZipTree& tree = zipTree();
    ArchivingService archiving(tree);
    for (auto _ : state) {
        // The empty path is the shared folder itself; "names" limits the zip to "Notes", leaving
        // out a "Packed.zip" beside it.
        auto reply = archiving.ask({{"type", "filesRequest"}, {"op", "zip"}, {"root", kZipRootID},
                                    {"path", nlohmann::json::array()}, {"names", {"Notes"}}});
        if (reply.value("name", "") != "Notes.zip") state.SkipWithError("the zip failed");
        state.PauseTiming();
        fs::remove(tree.shared / "Notes.zip");
        state.ResumeTiming();
    }
    setBytes(state);
}
// Wall time is what counts: the work runs on the service's queues, outside the benchmark thread's
// CPU time.
BENCHMARK(zipThroughService)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void zipWithBsdtar(benchmark::State& state) {
    ZipTree& tree = zipTree();
    const std::string archive = (tree.top / "Notes.zip").string();
    for (auto _ : state) {
        // With -a the ".zip" suffix selects the format, and -C makes the entries start at "Notes".
        if (!runBsdtar({"-a", "-cf", archive, "-C", tree.shared.string(), "--", "Notes"}))
            state.SkipWithError("bsdtar could not start");
        state.PauseTiming();
        fs::remove(archive);
        state.ResumeTiming();
    }
    setBytes(state);
}
BENCHMARK(zipWithBsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The archive both unpack, made once by bsdtar.
std::string benchArchive() {
    static const std::string archive = [] {
        ZipTree& tree = zipTree();
        // Placed in the shared folder so that the "unzip" request can name it.
        const std::string path = (tree.shared / "Packed.zip").string();
        runBsdtar({"-a", "-cf", path, "-C", tree.shared.string(), "--", "Notes"});
        return path;
    }();
    return archive;
}

void unzipThroughService(benchmark::State& state) {
    ZipTree& tree = zipTree();
    // Called so that the archive exists before timing starts.
    benchArchive();
    ArchivingService archiving(tree);
    for (auto _ : state) {
        auto reply = archiving.ask({{"type", "filesRequest"}, {"op", "unzip"}, {"root", kZipRootID}, {"path", {"Packed.zip"}}});
        if (reply.value("name", "") != "Packed") state.SkipWithError("the unzip failed");
        state.PauseTiming();
        fs::remove_all(tree.shared / "Packed");
        state.ResumeTiming();
    }
    setBytes(state);
}
BENCHMARK(unzipThroughService)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void unzipWithBsdtar(benchmark::State& state) {
    ZipTree& tree = zipTree();
    const std::string archive = benchArchive();
    const fs::path into = tree.top / "Unpacked";
    for (auto _ : state) {
        // Needed on every pass, as -C wants an existing folder and the last pass removed it.
        fs::create_directories(into);
        if (!runBsdtar({"-xf", archive, "--no-same-owner", "--no-same-permissions", "--no-acls", "--no-fflags", "-C",
                        into.string()}))
            state.SkipWithError("bsdtar could not start");
        state.PauseTiming();
        fs::remove_all(into);
        state.ResumeTiming();
    }
    setBytes(state);
}
BENCHMARK(unzipWithBsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
