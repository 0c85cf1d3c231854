// 1 GiB from a dialled relay tunnel through the test relay service to an accepted tunnel (a writer on the
// dialled tunnel's loopback port, two TLS links and the service between, a reader on the accepting side's
// loopback port), and the same 1 GiB through a chain of three socat relays on loopback that do the same
// work (plain TCP into TLS, TLS to TLS, TLS out to plain TCP), in one run: the throughput of each, their
// ratio, and how far the process's resident size grew while the relay carried the bytes.
// Target: the relay at least 0.7x socat's chain, memory flat.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <thread>

#include "ProcessMemory.h"
#include "ThroughputVersus.h"
#include "routes/relay/RelayTestDevice.h"

using namespace velkora;
using asio::ip::tcp;
using Steady = std::chrono::steady_clock;

// POSIX leaves it to the program to declare this; spawn() passes it on so that the socat children
// inherit this process's environment.
extern char** environ;

namespace {

// 2^30 bytes, which is exactly 4096 blocks of kBlock, so the last write of a full run is a whole
// block too.
constexpr size_t kTotal = size_t(1) << 30;
constexpr size_t kBlock = 256 * 1024;

// Runs on its own thread while readAll() drains the far end. Each asio::write sends its whole
// block or sets ec, and an error ends the loop early.
void writeAll(tcp::socket& socket) {
    std::string block(kBlock, '\x5a');
    std::error_code ec;
    for (size_t sent = 0; sent < kTotal && !ec;) sent += asio::write(socket, asio::buffer(block.data(), std::min(block.size(), kTotal - sent)), ec);
    // Closes only the sending side, so a reader still short of kTotal sees end of stream instead
    // of waiting for more.
    socket.shutdown(tcp::socket::shutdown_send, ec);
}

// Stops at the last expected byte without waiting for end of stream, which keeps connection
// teardown out of the timing. An error or an early end gives a total below kTotal.
size_t readAll(tcp::socket& socket) {
    std::vector<char> buffer(kBlock);
    size_t total = 0;
    std::error_code ec;
    while (!ec && total < kTotal) total += socket.read_some(asio::buffer(buffer), ec);
    return total;
}

using bench::Carried;
using bench::mibPerSecond;
using Device = testing::RelayTestDevice;

// Checks up to 2000 times with 10 ms after each failed check, so it gives up after roughly 20 s.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        if (done()) return true;
    return false;
}

// Gives an empty Carried when the devices do not register or the dial yields no tunnel. Locals are
// destroyed in reverse order, so both devices go before the relay they were built on.
Carried throughTheRelay() {
    testing::TestRelay relay;
    asio::io_context io;
    // Port 0 lets the kernel pick; the acceptor must listen first because its port is what the
    // accepting device is given below.
    tcp::acceptor serving(io, {asio::ip::address_v4::loopback(), 0});
    Device accepting(relay, RelayRole::sender, relay.serverKeySHA256());
    accepting.servePort = serving.local_endpoint().port();
    Device dialling(relay, RelayRole::receiver, relay.serverKeySHA256());
    if (!eventually([&] { return accepting.registered && dialling.registered; })) return {};
    std::promise<RelayDialResult> dialled;
    dialling.client->dial(accepting.relayID(), RelayService::knock, [&](RelayDialResult result) { dialled.set_value(result); });
    // Blocks here until the dial callback has set the promise, which lives on this stack and is
    // captured by reference.
    auto result = dialled.get_future().get();
    auto* tunnel = std::get_if<std::shared_ptr<RelayTunnel>>(&result);
    if (!tunnel) return {};
    tcp::socket writer(io);
    writer.open(tcp::v4());
    // Bound before connecting so that the local port is already known and the tunnel can be told
    // which peer to expect.
    writer.bind({asio::ip::address_v4::loopback(), 0});
    (*tunnel)->expectPeer(writer.local_endpoint().port());
    writer.connect({asio::ip::address_v4::loopback(), (*tunnel)->localPort()});
    tcp::socket reader = serving.accept();
    std::vector<char> warm(kBlock);
    // The baseline is taken with the tunnel already up, so connection set-up is not counted as
    // growth; the blocks that writeAll() and readAll() allocate are.
    const long before = bench::statusKiB("VmRSS:");
    bench::resetPeakMemory();
    const auto start = Steady::now();
    std::thread writing(writeAll, std::ref(writer));
    const size_t bytes = readAll(reader);
    const auto took = Steady::now() - start;
    writing.join();
    const long peak = bench::statusKiB("VmHWM:");
    (*tunnel)->close();
    return {mibPerSecond(bytes, took), bytes, peak - before};
}

// Takes the strings by value because argv points into them and needs mutable characters. Gives -1
// when the program could not be started.
pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    return posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? child : -1;
}

// The probe closes on return, which leaves the port for a socat to bind.
uint16_t freePort(asio::io_context& io) {
    tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

// Whether something listens on 127.0.0.1 at `port`, by the kernel's table (a probe connection would be
// taken by a socat that serves one connection).
bool listening(uint16_t port) {
    // Local addresses are listed in hex as address:port, so port 8080 is matched as ":1F90"; state
    // 0A is LISTEN. The heading row fails the state test.
    std::ifstream table("/proc/net/tcp");
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) return true;
    }
    return false;
}

// Data runs writer, first, relay, last, reader. Any failure before the transfer leaves the result
// empty, and memory growth is not measured here.
Carried throughSocat() {
    const auto folder = std::filesystem::temp_directory_path() / ("relay-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string key = (folder / "key.pem").string(), cert = (folder / "cert.pem").string();
    const char* makeCert[] = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-subj", "/CN=bench", "-days", "1", "-keyout", key.c_str(), "-out", cert.c_str(), nullptr};
    if (!bench::runQuietly(makeCert)) return {};
    asio::io_context io;
    tcp::acceptor serving(io, {asio::ip::address_v4::loopback(), 0});
    const auto in = std::to_string(freePort(io)), middle = std::to_string(freePort(io)), out = std::to_string(freePort(io));
    // The certificate is self-signed, so the connecting socats also need verify=0 or they would
    // refuse it.
    const std::string tls = ",cert=" + cert + ",key=" + key + ",verify=0";
    const pid_t last = spawn({"socat", "-b65536", "OPENSSL-LISTEN:" + out + ",bind=127.0.0.1,reuseaddr" + tls,
                              "TCP:127.0.0.1:" + std::to_string(serving.local_endpoint().port())});
    const pid_t relay = spawn({"socat", "-b65536", "OPENSSL-LISTEN:" + middle + ",bind=127.0.0.1,reuseaddr" + tls,
                               "OPENSSL:127.0.0.1:" + out + ",verify=0"});
    const pid_t first = spawn({"socat", "-b65536", "TCP-LISTEN:" + in + ",bind=127.0.0.1,reuseaddr",
                               "OPENSSL:127.0.0.1:" + middle + ",verify=0"});
    Carried carried;
    const bool up = eventually([&] {
        return listening(uint16_t(std::stoi(in))) && listening(uint16_t(std::stoi(middle))) && listening(uint16_t(std::stoi(out)));
    });
    tcp::socket writer(io);
    // Starts as an error so that the transfer is skipped when the listeners never came up and no
    // connect was tried.
    std::error_code ec = asio::error::connection_refused;
    if (up) writer.connect({asio::ip::address_v4::loopback(), uint16_t(std::stoi(in))}, ec);
    if (!ec) {
        tcp::socket reader = serving.accept();
        const auto start = Steady::now();
        std::thread writing(writeAll, std::ref(writer));
        carried.bytes = readAll(reader);
        carried.mibps = mibPerSecond(carried.bytes, Steady::now() - start);
        writing.join();
    }
    for (pid_t child : {first, relay, last}) {
        // A failed spawn is -1, and kill(-1) would signal every process this user may signal.
        if (child <= 0) continue;
        ::kill(child, SIGTERM);
        // A socat that already exited stays a zombie until this wait, so its pid cannot have been
        // reused when it is signalled.
        int status = 0;
        waitpid(child, &status, 0);
    }
    std::filesystem::remove_all(folder);
    return carried;
}

void BM_RelayVersusSocatChain(benchmark::State& state) {
    for (auto _ : state) {
        // Finishes before the socat chain starts, so the two never compete for the processor.
        const Carried relay = throughTheRelay();
        bench::reportVersus(state, "relay", relay, "socat", throughSocat(), kTotal);
    }
}

}  // namespace

// One iteration, since each already moves 1 GiB twice; real time, because much of the work happens
// in other threads and processes that this thread's CPU time would miss.
BENCHMARK(BM_RelayVersusSocatChain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
