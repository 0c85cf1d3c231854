// A device downloading a file: "read" requests of 1 MiB answered by the file service on its own queue,
// with the "data" messages' Base64 and JSON text and each read's digest included, beside `sha256sum` of
// the same file in the same run. Throughput is the file's bytes per second. A read holds one range at a
// time, so the peak memory should not grow with the file: each run reports how far the peak resident
// size rose while the file was read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

constexpr const char* kReadRootID = "6A1F3B5C-7D9E-4F1A-8B3C-5D7E9F1A3B5C";

// A file of `mebibytes` MiB of varied bytes in a shared folder below a private temporary folder.
struct BigFile : velkora::bench::FilesBenchShare {
    int64_t size = 0;
    explicit BigFile(int mebibytes) : FilesBenchShare("filesread") { size = writeVariedFile("big.bin", mebibytes); }
};

BigFile& fileOf(int mebibytes) {
    if (mebibytes == 1024) {
        static BigFile big(1024);
        return big;
    }
    static BigFile small(256);
    return small;
}

using velkora::bench::resetPeakMemory;
using velkora::bench::statusKiB;

// A file service on the program's own queues with a browse-and-download grant over `file`'s folder. Each
// message it sends is written out as the connection would carry it, and counted.
struct ReadingService {
    std::shared_ptr<velkora::FileService> service;
    std::shared_ptr<velkora::SerialQueue> queue = std::make_shared<velkora::SerialQueue>("bench.files");
    size_t textBytes = 0;
    std::promise<nlohmann::ordered_json> answer;

    explicit ReadingService(const BigFile& file) {
        service = file.grantingService(queue, kReadRootID, {velkora::FilesCapability::browse, velkora::FilesCapability::download},
                                       [this](const nlohmann::ordered_json& message) {
                                           textBytes += message.dump().size();
                                           const std::string op = message.value("op", "");
                                           if (op != "data" && op != "state") answer.set_value(message);
                                       });
    }
    ~ReadingService() { service->stop(); }

    nlohmann::ordered_json ask(const nlohmann::json& request) {
        answer = {};
        auto reply = answer.get_future();
        service->handleRequest(request, false);
        return reply.get();
    }
};

void readThroughService(benchmark::State& state) {
    BigFile& file = fileOf(int(state.range(0)));
    ReadingService reading(file);
    long peakRise = 0;
    for (auto _ : state) {
        const long before = statusKiB("VmRSS:");
        resetPeakMemory();
        auto opened = reading.ask({{"type", "filesRequest"}, {"op", "download"}, {"root", kReadRootID}, {"path", {"big.bin"}}});
        const int64_t x = opened.value("x", int64_t(0));
        for (int64_t offset = 0; offset < file.size; offset += 1 << 20) {
            auto read = reading.ask({{"type", "filesRequest"}, {"op", "read"}, {"x", x}, {"o", offset}, {"n", 1 << 20}});
            if (!read.value("ok", false)) {
                state.SkipWithError("a read failed");
                break;
            }
        }
        reading.service->handleRequest({{"type", "filesRequest"}, {"op", "close"}, {"x", x}}, false);
        peakRise = std::max(peakRise, statusKiB("VmHWM:") - before);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file.size);
    state.counters["peakRiseKiB"] = double(peakRise);
    state.counters["sentMiB"] = double(reading.textBytes) / double(1 << 20) / double(state.iterations());
}
BENCHMARK(readThroughService)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void sha256sumOfFile(benchmark::State& state) {
    BigFile& file = fileOf(int(state.range(0)));
    const std::string path = (file.shared / "big.bin").string();
    for (auto _ : state) {
        const char* argv[] = {"sha256sum", path.c_str(), nullptr};
        if (!velkora::bench::runQuietly(argv)) {
            state.SkipWithError("sha256sum could not start");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file.size);
}
BENCHMARK(sha256sumOfFile)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
