// 2 GiB from a multiplexer tunnel (a UNIX stream socket, as the service hands over) through the USB bridge
// to a reader on its loopback TCP port, and the same 2 GiB through socat splicing a UNIX socket to a TCP
// reader, in one run: the throughput of each, their ratio, and how far the process's resident size grew
// while the bridge carried the bytes. Target: the bridge at least 0.8x socat, resident growth under 1 MiB.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "ProcessMemory.h"
#include "ThroughputVersus.h"
#include "routes/UsbmuxTLSBridge.h"

using namespace velkora;
using asio::ip::tcp;
using Steady = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr size_t kTotal = size_t(2) << 30;
constexpr size_t kBlock = 256 * 1024;

// Writes kTotal bytes to `fd` in blocks, then closes it.
void writeAll(int fd) {
    std::string block(kBlock, '\x5a');
    for (size_t sent = 0; sent < kTotal;) {
        const ssize_t n = ::write(fd, block.data(), std::min(block.size(), kTotal - sent));
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::close(fd);
}

// Reads to the end of the stream; the byte count.
size_t readAll(tcp::socket& socket) {
    std::vector<char> buffer(kBlock);
    size_t total = 0;
    std::error_code ec;
    while (!ec) total += socket.read_some(asio::buffer(buffer), ec);
    return total;
}

using bench::Carried;
using bench::mibPerSecond;

Carried throughTheBridge() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
    SerialQueue queue("bench.usbbridge");
    auto bridge = UsbmuxTLSBridge::make(std::nullopt, queue, [tunnel = ends[0]](std::optional<std::string>, uint16_t, auto done) {
        done(std::make_shared<UsbmuxTunnel>(tunnel));
    });
    std::promise<std::variant<uint16_t, USBBridgeError>> started;
    bridge->start([&](std::variant<uint16_t, USBBridgeError> result) { started.set_value(std::move(result)); });
    auto port = started.get_future().get();
    if (!std::holds_alternative<uint16_t>(port)) return {};
    asio::io_context io;
    tcp::socket reader(io);
    reader.connect({asio::ip::address_v4::loopback(), std::get<uint16_t>(port)});
    bridge->expectPeer(reader.local_endpoint().port());
    std::vector<char> warm(kBlock);  // the reader's buffer, before the count starts
    const long before = bench::statusKiB("VmRSS:");
    bench::resetPeakMemory();
    const auto start = Steady::now();
    std::thread writer(writeAll, ends[1]);
    const size_t bytes = readAll(reader);
    const auto took = Steady::now() - start;
    writer.join();
    const long peak = bench::statusKiB("VmHWM:");
    bridge->stop();
    return {mibPerSecond(bytes, took), bytes, peak - before};
}

Carried throughSocat() {
    const auto folder = std::filesystem::temp_directory_path() / ("usbbridge-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "tunnel").string();
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    const std::string listen = "UNIX-LISTEN:" + path;
    const std::string target = "TCP:127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    const char* argv[] = {"socat", "-b65536", listen.c_str(), target.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {};
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {  // socat listens once it has started
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::snprintf(where.sun_path, sizeof where.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Carried carried;
    if (fd >= 0) {
        tcp::socket reader(io);
        acceptor.accept(reader);
        const auto start = Steady::now();
        std::thread writer(writeAll, fd);
        carried.bytes = readAll(reader);
        carried.mibps = mibPerSecond(carried.bytes, Steady::now() - start);
        writer.join();
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::filesystem::remove_all(folder);
    return carried;
}

void BM_UsbBridgeVersusSocat(benchmark::State& state) {
    for (auto _ : state) {
        const Carried bridge = throughTheBridge();
        bench::reportVersus(state, "bridge", bridge, "socat", throughSocat(), kTotal);
    }
}

}  // namespace

BENCHMARK(BM_UsbBridgeVersusSocat)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
