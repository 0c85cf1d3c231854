// Datagrams from anyone on the network, sent to a live QUIC listener on loopback: the endpoint routes each
// by its connection ID, opens a handshake for an Initial it can accept and drops everything else. None may
// crash the listener. The datagram travels through the kernel, so an input's work may finish while the
// next one is sent; a crash still ends the run with the input that was last sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "foundation/Executor.h"
#include "../PrivateFolders.h"
#include "pairing/identity/DeviceIdentity.h"
#include "quic/QuicListener.h"
#include "transport/quic/QUICServiceNames.h"

using namespace velkora;

namespace {

SerialQueue* listenQueue = nullptr;
std::shared_ptr<quic::Listener> listener;
int sender = -1;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::usePrivateFolders("quic-dispatch");  // any log line stays in this process's own folder

    auto identity = makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
    if (!identity) std::abort();
    quic::ListenerSettings settings;
    settings.tls.certificatePem = (*identity)->certificatePem();
    settings.tls.privateKeyPem = (*identity)->privateKeyPem();
    settings.tls.alpn = kQUICApplicationProtocol;
    settings.tls.acceptPeer = [](std::string_view) { return false; };
    listenQueue = new SerialQueue("fuzz.quic.listener");
    auto made = quic::Listener::make(*listenQueue, settings);
    if (!made) std::abort();
    listener = *made;
    listener->setNewConnectionHandler([](std::shared_ptr<quic::Connection>) { std::abort(); });
    listener->start();

    sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sender < 0 || connect(sender, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1500) return 0;
    if (send(sender, data, size, 0) < 0) return 0;
    listenQueue->sync([] {});
    listenQueue->sync([] {});
    return 0;
}
