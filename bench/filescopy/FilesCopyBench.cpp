// A whole file copied between the receiver's transfer queue and the program's file service over one
// pinned TLS 1.3 connection on loopback: the download for saving (ranges checked against their digests,
// staged as "NAME.part" and renamed once complete), then the upload of the same file back (chunks under
// the unacknowledged bound, ended with the SHA-256 of the whole file). Each message is framed, and large
// ones split into "chunk" messages, as the connection carries them. Beside it, in the same run, the same
// file through `socat` over loopback TCP with `sha256sum` on both ends. Both ends of the copy live in this
// process, so its CPU time and the rise of its peak memory cover both; socat's are its processes'.
// Target: at least 150 MB/s each way; the peak memory rising less than 16 MiB whatever the file's size.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "FilesBenchShare.h"
#include "ProcessCpu.h"
#include "ProcessMemory.h"
#include "files/FileService.h"
#include "tls/TlsBenchPair.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "wire/ControlChunking.h"
#include "workspace/client/messages/RemoteFilesReply.h"
#include "receiver/files/RemoteTransferQueue.h"

namespace {

namespace fs = std::filesystem;
using velkora::bench::processCpuMillis;
using velkora::bench::resetPeakMemory;
using velkora::bench::statusKiB;

constexpr const char* kCopyRootID = "0C1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F";

// A file of `mebibytes` MiB of varied bytes in a shared folder below a private temporary folder, with an
// empty folder "in" beside it for the uploads.
struct CopiedFile : velkora::bench::FilesBenchShare {
    int64_t size = 0;
    explicit CopiedFile(int mebibytes) : FilesBenchShare("filescopy") {
        fs::create_directories(shared / "in");
        size = writeVariedFile("big.bin", mebibytes);
    }
};

CopiedFile& copiedFileOf(int mebibytes) {
    if (mebibytes == 1024) {
        static CopiedFile big(1024);
        return big;
    }
    static CopiedFile small(128);
    return small;
}

double copySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One end of the connection: each message goes out as one length-prefixed frame (split into "chunk"
// messages past the control bound) and each frame read is handed on whole.
struct FramedEnd {
    std::shared_ptr<velkora::TlsConnection> connection;
    std::function<void(const nlohmann::json&)> onMessage;
    velkora::ControlChunkAssembler assembler;
    std::mutex sending;
    int64_t chunkID = 0;

    void send(const nlohmann::ordered_json& message) {
        std::lock_guard lock(sending);
        const std::string type = message.value("type", "");
        auto prepared = velkora::prepareControlMessageSend(message.dump(), type, true, chunkID);
        for (auto& text : prepared.texts) connection->send(*velkora::makeLengthPrefixedFrameString(text), {});
    }
    void readFrames() {
        connection->receive(velkora::kFrameLengthSize, [this](velkora::Result<std::string> head) {
            if (!head.ok()) return;
            const uint32_t length = velkora::readFrameLength(reinterpret_cast<const uint8_t*>(head->data()));
            connection->receive(length, [this](velkora::Result<std::string> payload) {
                if (!payload.ok()) return;
                const auto message = nlohmann::json::parse(*payload, nullptr, false);
                if (message.is_object() && message.value("type", "") == "chunk") {
                    auto whole = velkora::receiveControlChunk(assembler, message, copySeconds(), true);
                    if (whole.parsed) onMessage(*whole.parsed);
                } else if (message.is_object()) {
                    onMessage(message);
                }
                readFrames();
            });
        });
    }
};

// The program's file service behind the listening end, granting browse, download and upload; the
// receiver's transfer queue on a queue of its own behind the dialling end.
struct CopyLink {
    velkora::bench::Pair pair;
    FramedEnd device, sender;
    std::shared_ptr<velkora::SerialQueue> serviceQueue = std::make_shared<velkora::SerialQueue>("bench.files");
    std::shared_ptr<velkora::FileService> service;
    velkora::SerialQueue clientQueue{"bench.client"};
    std::unique_ptr<velkora::RemoteTransferQueue> transfers;
    std::promise<velkora::RemoteTransferItem>* settled = nullptr;
    int64_t req = 0;

    explicit CopyLink(const CopiedFile& file) {
        auto [dialled, accepted] = pair.connect();
        if (!dialled) std::abort();
        device.connection = dialled;
        sender.connection = accepted;

        service = file.grantingService(
            serviceQueue, kCopyRootID,
            {velkora::FilesCapability::browse, velkora::FilesCapability::download, velkora::FilesCapability::upload},
            [this](const nlohmann::ordered_json& message) { sender.send(message); });
        sender.onMessage = [this](const nlohmann::json& request) { service->handleRequest(request, false); };

        clientQueue.sync([&] {
            transfers = std::make_unique<velkora::RemoteTransferQueue>(clientQueue, (file.top / "RemoteFinder").string());
            transfers->nextRequestID = [this] { return ++req; };
            transfers->send = [this](const std::string& op, nlohmann::ordered_json payload, int64_t id) {
                nlohmann::ordered_json message{{"type", "filesRequest"}, {"op", op}, {"req", id}};
                for (auto& [key, value] : payload.items()) message[key] = std::move(value);
                device.send(message);
                return true;
            };
            transfers->onSettled = [this](const velkora::RemoteTransferItem& item) {
                if (settled) settled->set_value(item);
            };
        });
        device.onMessage = [this](const nlohmann::json& message) {
            auto reply = velkora::RemoteFilesReply::decode(message);
            if (reply) clientQueue.post([this, reply = std::move(*reply)] { transfers->handle(reply); });
        };
        device.readFrames();
        sender.readFrames();
    }
    ~CopyLink() {
        clientQueue.sync([&] { transfers.reset(); });
        service->stop();
        device.connection->cancel();
        sender.connection->cancel();
    }

    // Adds one transfer on the client's queue and waits until it settles.
    velkora::RemoteTransferItem run(const std::function<void()>& add) {
        std::promise<velkora::RemoteTransferItem> done;
        clientQueue.sync([&] { settled = &done; add(); });
        auto item = done.get_future().get();
        clientQueue.sync([&] { settled = nullptr; });
        return item;
    }
};

struct CopyFigures {
    double cpuMillis = 0;
    long peakRise = 0;
};

void reportCopy(benchmark::State& state, const CopiedFile& file, const CopyFigures& figures) {
    const double bytes = double(state.iterations()) * double(file.size);
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["cpu_s_per_GB"] = velkora::bench::cpuSecondsPerGigabyte(figures.cpuMillis, bytes);
    state.counters["peakRiseKiB"] = double(figures.peakRise);
}

void downloadOverTls(benchmark::State& state) {
    CopiedFile& file = copiedFileOf(int(state.range(0)));
    CopyLink link(file);
    CopyFigures figures;
    for (auto _ : state) {
        const long before = statusKiB("VmRSS:");
        resetPeakMemory();
        const double cpu = processCpuMillis();
        auto item = link.run([&] { link.transfers->addDownload(kCopyRootID, {"big.bin"}, false); });
        figures.cpuMillis += processCpuMillis() - cpu;
        figures.peakRise = std::max(figures.peakRise, statusKiB("VmHWM:") - before);
        if (item.state != velkora::RemoteTransferItem::State::done) {
            state.SkipWithError(("the download ended " + item.reason).c_str());
            break;
        }
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(fs::path(item.localPath).parent_path(), ignored);
        state.ResumeTiming();
    }
    reportCopy(state, file, figures);
}
BENCHMARK(downloadOverTls)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void uploadOverTls(benchmark::State& state) {
    CopiedFile& file = copiedFileOf(int(state.range(0)));
    CopyLink link(file);
    CopyFigures figures;
    const std::string source = (file.shared / "big.bin").string();
    for (auto _ : state) {
        const long before = statusKiB("VmRSS:");
        resetPeakMemory();
        const double cpu = processCpuMillis();
        auto item = link.run([&] { link.transfers->addUpload(source, kCopyRootID, {"in"}, "ask"); });
        figures.cpuMillis += processCpuMillis() - cpu;
        figures.peakRise = std::max(figures.peakRise, statusKiB("VmHWM:") - before);
        if (item.state != velkora::RemoteTransferItem::State::done) {
            state.SkipWithError(("the upload ended " + item.reason).c_str());
            break;
        }
        state.PauseTiming();
        std::error_code ignored;
        fs::remove(file.shared / "in/big.bin", ignored);
        state.ResumeTiming();
    }
    reportCopy(state, file, figures);
}
BENCHMARK(uploadOverTls)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

double childrenCpuMillis() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
}

// The same file through socat on loopback TCP: the sending end sums it before sending, the receiving end
// sums what it writes.
void socatOverTcp(benchmark::State& state) {
    CopiedFile& file = copiedFileOf(int(state.range(0)));
    const std::string source = (file.shared / "big.bin").string();
    const std::string target = (file.top / "socat.bin").string();
    CopyFigures figures;
    for (auto _ : state) {
        const std::string port = std::to_string(freeLoopbackPort());
        const std::string script =
            "socat -u TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr STDOUT | tee '" + target +
            "' | sha256sum >/dev/null & sha256sum '" + source + "' >/dev/null && socat -u 'FILE:" + source +
            "' TCP:127.0.0.1:" + port + ",retry=100,interval=0.01; wait";
        const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
        const double cpu = childrenCpuMillis();
        if (!velkora::bench::runQuietly(argv) || fs::file_size(target) != uint64_t(file.size)) {
            state.SkipWithError("socat did not copy the file");
            break;
        }
        figures.cpuMillis += childrenCpuMillis() - cpu;
    }
    std::error_code ignored;
    fs::remove(target, ignored);
    reportCopy(state, file, figures);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters.erase("peakRiseKiB");
    state.counters["childPeakKiB"] = double(usage.ru_maxrss);  // the largest process's peak
}
BENCHMARK(socatOverTcp)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
