// Takes the steps of the end-to-end road that no page of the program takes yet, through the calls those
// pages make, on the program's own files:
//   pair <senderHome> <receiverHome>
//       the six-digit pairing over TCP on loopback: the sender's initiator (the sender's keychain and
//       defaults under <senderHome>) against a responder with the receiver role's keychain and install ID
//       (under <receiverHome>); the owner on each side says yes to the code shown (the pairing panel's
//       answer) and proves ownership. Prints "code=NNNNNN sender=<id> receiver=<id>"; exit status 0 only
//       when both sides pinned each other and showed the same code.
//   meet <host> <receiverID> <senderHome>
//       the sender's side against a running receiver on <host>: the six-digit pairing as initiator over
//       the receiver's pairing port 9002 (the sender's owner says yes to the code shown; the receiver's
//       owner answers its own panel), then a pinned TLS dial and a QUIC dial to its media port 9001, one
//       after the other. Prints "paired code=NNNNNN" and one line "tls <first frame>" and "quic <first
//       frame>"; exit status 0 when the pairing pinned the receiver and both dials read a first frame.
//   remote-pair <host> <deviceHome> [<port>]
//       a device outside the local network pairs with the computer on <host> through its Pair over Remote
//       port 9004 (or the computer's pairing listener on <port>): the six-digit pairing as initiator, with no identity expected of the computer, under the
//       keychain and install ID of the receiver role's folders <deviceHome>; the device's owner says yes
//       to the code shown while the computer's owner answers the computer's own panel. Prints "paired
//       code=NNN NNN computer=<id>"; exit status 0 when the device pinned the computer.
//   flood <host> <receiverID> <senderHome> <floodAddress>
//       after `meet`: pinned dials to the receiver's port 9001 while a flood comes from <floodAddress>
//       (another address of this namespace): eight TLS dials while 100 connections that never send a
//       byte are held open and reopened as they are closed; the same on the pairing port 9002 while three
//       pairing attempts each send their first message and wait for the receiver's answer; then five QUIC
//       dials while 100 new clients a second answer the Retry they get and go silent. Prints
//       "tls-under-flood <read>/8", "pairing-under-flood <answered>/3" and "quic-under-flood <read>/5";
//       exit status 0 when every dial read its first frame and every attempt was answered.
//   pairing-deep <host> <receiverID> <senderHome>
//       after `meet`: a first pairing envelope on the receiver's port 9002 that is a well-formed commitment
//       but for a member nested as deep as a frame holds, then an ordinary new attempt; prints
//       "deep-commit answered <0|1>" and "pairing-after-deep answered <0|1>", exit status 0 when the
//       ordinary attempt got the responder's hello.
//   talking-flood <host> <receiverID> <senderHome> <floodAddress>...
//       after `meet`: while 64 connections from the eight <floodAddress>es (other addresses of this
//       namespace) hold each of the receiver's ports 9001 and 9002, each having sent one byte and then
//       nothing (reopened as they are closed), and 100 new QUIC clients a second from the same addresses
//       answer the Retry they get and go silent: twenty pinned TLS dials, twenty pinned QUIC dials and
//       three pairing attempts (the responder pauses after three failed ones in a row). An operation
//       counts when it is done within 2 s. Prints "tls-under-talking <n>/20", "quic-under-talking <n>/20"
//       and "pairing-under-talking <n>/3"; exit status 0 when at least 19 dials of each kind and every
//       attempt counted.
//   knock-talking <host> <floodAddress>...
//       twenty knocks as `knock` does while 64 connections from the eight <floodAddress>es hold the
//       computer's port 9003, each having sent one byte; a knock counts when it is delivered within 2 s.
//       Prints "knock-under-talking <n>/20"; exit status 0 when at least 19 counted.
//   knock <host> [<floodAddress>]
//       the receiver's request to be dialled back (its manual connect), with the identity of the
//       receiver whose folders the environment names, to the paired computer's connect-request port on
//       <host>. Prints "knock <result>"; exit status 0 when the request was delivered. With
//       <floodAddress> (another address of this namespace), five requests while 100 connections from
//       there that never send a byte are held open and reopened as they are closed; prints also
//       "knock-under-flood <delivered>/5" and exits 0 when all five were delivered.
//   dial <host> <receiverID> <senderHome>
//       a pinned TLS dial to the running receiver's port 9001 by the sender whose folders are <senderHome>,
//       paired before (`pair`). Prints "tls <first frame>"; exit status 0 when a first frame came.
//   invite <host> <receiverID> <senderHome> <invitationID>
//       after `meet`: a pinned TLS dial to the receiver's port 9001 that reads the receiver's hello and
//       then invites the receiver as its sender would, asking in person (intent manual) to extend. Prints
//       "response <result>" for each "sessionInviteResponse" the receiver sends for <invitationID>, until
//       one that is not "pending" or 90 seconds, pinging each second meanwhile; exit status 0 when such a
//       final answer came.
//   invite <host> <receiverID> <senderHome> <invitationID> deep <count>
//       as above, but the sender first sends <count> pings nested 65 levels deep, one past what any reader
//       takes, and then invites automatically (intent automatic), so that the answer comes after the
//       receiver read every one of them.
//   device <host> <receiverID>
//       plays a device, "Tablet", of the receiver whose folders the environment names: listens for its
//       paired computer on port 9001, asks the computer on <host> to dial it back, greets the dial with its
//       hello as <receiverID> and accepts the invitation that follows. It then asks for the computer's
//       files with a plain "filesRequest" each second until the first "files" answer comes, pinging each
//       second meanwhile, and prints "files <answer>" for each "files" message it hears but the pieces of a
//       download, until one whose state is neither "asking" nor missing, or 120 seconds; exit status 0 when
//       such an answer came.
//   device <host> <receiverID> <script>
//       as above, and once the answer is "ready" the device goes on with the requests of the file
//       <script>, one JSON object a line, each sent as a "filesRequest" once the one before it is answered
//       (the answer with its "op" and its "req", or its "x"). An "uploadEnd", "uploadCancel" or "read"
//       without "x" names the transfer opened last. Two kinds of line stand for more than one request:
//         {"op": "upload", "req", "root", "path", "name", "from": <file>}: "uploadBegin" with the size of
//           <file>, then its bytes in "uploadData" pieces of 98,304, each awaiting its "uploadAck"; the
//           upload is left open for the "uploadEnd" the script sends. Prints "uploaded <bytes>".
//         {"op": "fetch", "req", "root", "path", "to": <file>}: "download", then "read"s of 1 MiB until the
//           end, each checked against the short digest of the "data" pieces that came for it, into <file>.
//           Prints "fetched <bytes>".
//         {"op": "swapForLink", "folder": <folder>, "to": <target>}: no request; the device, as a process
//           writing in the shared folder, moves <folder> aside to "<folder>.away" and puts a link to
//           <target> in its place. Prints "swapped <folder>".
//         {"op": "thumbs", "req", "root", "path", "names"}: answered by one "thumb" for each name.
//       A plain "download" answered with an "x" makes that the transfer opened last.
//       Exit status 0 when every request was answered (whatever the answer) and every upload and fetch
//       went through.
//   device <host> <receiverID> deep
//       the same device, which once the first "files" answer came sends three messages nested too deep for
//       any reader: a "filesRequest" holding 100,000 nested arrays, a "clip" holding 200,000 and a
//       "filesRequest" opening 1,000,000 that a frame of 1,048,575 bytes still holds, and prints "deep sent";
//       then one plain "filesRequest" on the same dial, printing "answered <answer>" for its answer.
//       Exit status 0 when that answer came within 20 seconds.
//   device <host> <receiverID> settings
//       the same device with its own settings reported in its hello (input mode, sensitivity, haptics, notch,
//       gestures, trays); it accepts the invitation and prints "receiverUI <message>" for each "receiverUI"
//       it hears, while the computer's dial lasts or 120 seconds. Exit status 0 unless it could not listen
//       or ask to be dialled.
//   device <host> <receiverID> pings
//       the same device with its plain hello; it accepts the invitation and prints "ping <message>" for each
//       "ping" it hears, while the computer's dial lasts or 30 minutes. Exit status 0 unless it could not
//       listen or ask to be dialled.
//   device <host> <receiverID> cursor
//       the same device with its plain hello; it accepts the invitation and prints "cursor <µs> <message>"
//       for each "cursor" it hears, <µs> the steady clock's microseconds when it came, while the computer's
//       dial lasts or 30 minutes. Exit status 0 unless it could not listen or ask to be dialled.
//   device <host> <receiverID> pictures
//       the same device with its plain hello; it accepts the invitation and prints "picture <n>" for the
//       <n>th picture (video frame) it is sent, while the computer's dial lasts or 30 minutes. Exit status 0
//       unless it could not listen or ask to be dialled.
//   device <host> <receiverID> decoded
//       the same device with its plain hello, which decodes every picture it is sent with the receiver's
//       own frame assembly and decoder and reads the test scene's frame counter off each (the band of 16
//       black or white cells across the top): prints "picture <n> <width>x<height> cap=<cap> counter=<c>"
//       for the <n>th, <cap> the sender's capture stamp of its frame and <c> "none" when a cell is neither
//       clearly black nor clearly white, or "picture <n> undecoded cap=<cap> status=<status>" when it gave no
//       picture; while the computer's dial lasts or 30 minutes. Exit status 0 unless it could not listen or
//       ask to be dialled.
//   device <host> <receiverID> clip
//       the same device, asking to join the computer's clipboard instead: a clip "join" each second until
//       the first "clip" message comes, and "clip <message>" printed for each one it hears, until a
//       "state" that is neither "asking" nor missing, or 120 seconds.
//   device <host> <receiverID> clip <bytes>
//       as above, and once the state is "ready" the device copies one file, "big.bin" of <bytes> bytes
//       (its bytes in blob 0, never inlined), as the newest copy it knows of; prints "copied big.bin",
//       then stays, printing every clip message, while the computer's dial lasts or 120 seconds. Reads
//       of the file get no answer. Exit status 0 when the state was "ready".
//   device <host> <receiverID> window <script>
//       the same device in Window mode (its hello says it shows workspaces): once invited, it sends each
//       line of the file <script> as one control message, lines appended later as they come (the test
//       writes the next line when it is ready for it), and prints "heard <message>" for every control
//       message it hears but pings, until the computer's dial ends or the test ends this process, and
//       appends the video bytes of every picture it is sent (Annex-B, without their timing headers) to the
//       file <script>.video. A line "repeat <n> <message>" sends <message> <n> times. Exit status 0 unless
//       it could not listen or ask to be dialled.
//   device <host> <receiverID> window <script> <helloMembers>
//       as above, with the members of the JSON object <helloMembers> put into its hello (a display size
//       of its own, say).
//   relay-device <relayHost> <relayPort> <pictureFile>
//       a device of the receiver whose folders the environment names that reaches its paired computer only
//       through the relay service at <relayHost>:<relayPort> (checked by SSL_CERT_FILE): it registers
//       there, knocks through a dialled relay tunnel, is dialled back over an accepted one and writes the
//       picture it decodes to <pictureFile> (RelayDevice.cpp). Exit status 0 when a picture came.
//   export <host> <receiverID> <go>
//       plays the device as `device` does, with the receiver's own workspace model behind it: every
//       control message of the dial goes through the receiver's dispatcher, so the sender's welcome and
//       its "files" messages reach the model, and the model's requests go out on the dial. Once the
//       welcome offers files the browser opens; access comes and the one shared folder is listed: prints
//       "access <access>" and "listed <name> …" (as the folder is shown). When the file <go> exists, it
//       exports every file listed (downloads for saving gathered in one export folder), prints "export
//       batch=<id>", the model's "files export: " lines as they come, and "exported <path>" for each item
//       of the export; exit status 0 when the batch was ready.
//   model <host> <receiverID>
//       the device in Window mode (its hello says it shows workspaces) with the receiver's own workspace
//       model behind it, as `export` has: once invited it opens the window picker, so the model asks for
//       the computer's window catalog then and every 3 seconds; it prints "event <case>" for every event
//       the model applies, a window catalog followed by a JSON object of what it lists ("host",
//       "starting", "unavailable", "needsX11Session", "windows" with each window's "id", "gen", "bundle", "app", "title" and
//       "minimized", and the counts of "apps" and "displays"), "thumbnails asked <ids>" for every still
//       request of the model (the window IDs as a JSON array) and "thumbnail <id> <width>" for every
//       window still the model comes to hold, while the computer's dial lasts or 30 minutes. Exit status 0
//       unless it could not listen or ask to be dialled.
// Every home is laid out as the program's XDG folders: <home>/data/Velkora/keychain and
// <home>/config/Velkora/defaults.json.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/Executor.h"
#include "pairing/identity/KeychainStore.h"
#include "foundation/Paths.h"
#include "foundation/ShortDigest.h"
#include "foundation/UserDefaults.h"
#include "quic/QuicConnection.h"
#include "quic/QuicDialer.h"
#include "support/IdleConnectionFlood.h"
#include "support/QuicUdpRelays.h"
#include "pairing/protocol/PairingCrypto.h"
#include "pairing/protocol/PairingFlow.h"
#include "pairing/protocol/PairingTransport.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/remote/RemoteKnock.h"
#include "pairing/connection/TcpPairingConnection.h"
#include "pairing/connection/TcpPairingListener.h"
#include "pairing/trust/TrustStore.h"
#include "platform/session/OwnerAuthenticating.h"
#include "receiver/control/ReceiverControlDispatcher.h"
#include "receiver/files/RemoteFilesModel.h"
#include "receiver/hello/ReceiverIdentity.h"
#include "receiver/media/VideoDecodeSession.h"
#include "receiver/media/VideoFrameAssembler.h"
#include "receiver/role/ReceiverEventRouting.h"
#include "transport/framing/FramePayloadRules.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/quic/QUICSenderDialer.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsContext.h"
#include "transport/tls/TlsListener.h"
#include "wire/ClipRecords.h"
#include "workspace/client/events/WorkspaceEvent.h"
#include "workspace/client/WorkspaceModel.h"

using namespace velkora;
namespace fs = std::filesystem;

namespace {

// The owner at the keyboard: proves ownership when asked.
class PresentOwner final : public OwnerAuthenticating {
public:
    void authenticate(std::string, Completion done) override { done(OwnerAuthenticationResult::granted); }
    void cancel() override {}
};

// A value set once from any queue and waited for on the driver's thread.
template <class T>
class Outcome {
public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = std::move(value);
        changed_.notify_all();
    }
    std::optional<T> wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return value_.has_value(); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
};

// One side of the pairing: the role's keychain, defaults and trust store, and its prompt with an owner
// who accepts the code it is shown.
struct PairingSide {
    PairingSide(const fs::path& home, std::string name, Scheduler& queue)
        : keychain(home / "data" / "Velkora" / "keychain"),
          defaults(home / "config" / "Velkora" / "defaults.json"),
          store(TrustStore::Namespace::sender(), keychain, defaults),
          name(std::move(name)) {
        prompt = PairingPromptModel::make(queue);
        prompt->ownerAuthenticator = std::make_shared<PresentOwner>();
        prompt->trustPinLookup = [this](const std::string& peerID) -> std::optional<PairingBytes> {
            auto pinned = store.pin(peerID);
            if (!pinned) return std::nullopt;
            return PairingBytes(pinned->begin(), pinned->end());
        };
        prompt->onPending = [this, &queue](const PendingPairing& pending) {
            shownCode = pending.sas;
            queue.post([p = prompt] { p->answer(true); });
        };
    }

    PairingFlowInputs inputs(std::shared_ptr<PairingConnection> connection, Scheduler& queue, std::string token) {
        PairingFlowInputs in;
        in.connection = std::move(connection);
        in.localDeviceID = deviceID;
        in.localDisplayName = name;
        in.prompt = prompt;
        in.mainActor = &queue;
        in.queue = &queue;
        in.token = std::move(token);
        in.trustStore = &store;
        return in;
    }

    FileKeychain keychain;
    JsonDefaultsStore defaults;
    TrustStore store;
    std::string name;
    std::string deviceID;
    std::shared_ptr<PairingPromptModel> prompt;
    std::string shownCode;  // read after both flows ended
};

int pair(const fs::path& senderHome, const fs::path& receiverHome) {
    SerialQueue queue("driver.pairing");
    PairingSide sender(senderHome, "End-to-end sender", queue);
    PairingSide receiver(receiverHome, "End-to-end receiver", queue);
    // The sender's device ID is its trust store's; the receiver role's is the one its defaults keep.
    sender.deviceID = sender.store.ensureInstallID().value_or("");
    receiver.deviceID = receiverInstallID(receiver.defaults);
    if (sender.deviceID.empty() || !receiver.store.identity() || !sender.store.identity()) {
        std::cerr << "no identity\n";
        return 2;
    }

    Outcome<bool> responded, initiated;
    std::shared_ptr<PairingConnection> accepted;
    auto listener = TcpPairingListener::listen("127.0.0.1", 0, [&](std::shared_ptr<PairingConnection> connection) {
        queue.post([&, connection] {
            accepted = connection;
            PairingResponderInputs in;
            static_cast<PairingFlowInputs&>(in) = receiver.inputs(connection, queue, "5D9E1C2A-0B7F-4E7A-9C1D-000000000001");
            in.throttle = &PairingCommitThrottleGate::receiverRole();
            in.slots = &PreAuthSlots::pairing();
            pairAsResponder(in, [&, connection](PairingOutcome<PendingPairing> result) {
                responded.set(result.ok());
                connection->cancel();
            });
        });
    });
    if (!listener.ok()) {
        std::cerr << "no pairing listener\n";
        return 2;
    }
    auto dialled = TcpPairingConnection::dial("127.0.0.1", (*listener)->port());
    queue.post([&] {
        PairingInitiatorInputs in;
        static_cast<PairingFlowInputs&>(in) = sender.inputs(dialled, queue, "5D9E1C2A-0B7F-4E7A-9C1D-000000000002");
        in.expectedPeerID = receiver.deviceID;
        pairAsInitiator(in, [&](PairingOutcome<PendingPairing> result) {
            initiated.set(result.ok());
            dialled->cancel();
        });
    });
    auto initiatorOk = initiated.wait(std::chrono::seconds(60));
    auto responderOk = responded.wait(std::chrono::seconds(60));
    (*listener)->stop();
    std::string senderCode, receiverCode;
    queue.sync([&] {
        senderCode = sender.shownCode;
        receiverCode = receiver.shownCode;
        if (accepted) accepted->cancel();
        dialled->cancel();
    });
    std::cout << "code=" << senderCode << " sender=" << sender.deviceID << " receiver=" << receiver.deviceID << std::endl;
    const bool pinned = sender.store.pin(receiver.deviceID) == receiver.store.ownSPKI() &&
                        receiver.store.pin(sender.deviceID) == sender.store.ownSPKI();
    const bool sameCode = std::count_if(senderCode.begin(), senderCode.end(), ::isdigit) == 6 && senderCode == receiverCode;
    if (!initiatorOk.value_or(false) || !responderOk.value_or(false) || !pinned || !sameCode) {
        std::cerr << "pairing failed: initiator=" << initiatorOk.value_or(false) << " responder=" << responderOk.value_or(false)
                  << " pinned=" << pinned << " codes " << senderCode << "/" << receiverCode << "\n";
        return 1;
    }
    return 0;
}

// The sender session's part that the QUIC dial reports to: keeps the control stream once it is ready.
class StreamKeeper final : public QUICSenderDialOwner {
public:
    bool isStopped() const override { return false; }
    std::string endpointName() const override { return "End-to-end receiver"; }
    void cancelLiveConnection() override {}
    void adoptControlStream(std::shared_ptr<quic::Stream>) override {}
    bool liveConnectionIs(const quic::Stream*) const override { return true; }
    void forgetLiveConnection() override {}
    void controlStreamReady(std::shared_ptr<quic::Stream> control) override { ready.set(std::move(control)); }
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override {
        std::cout << "note: quic failed: " << failure.detail << std::endl;
        ready.set(nullptr);
    }
    Outcome<std::shared_ptr<quic::Stream>> ready;
};

// The first frame a pinned TLS dial to <host>:9001 reads; empty when none comes. `refused` tells whether
// the connection was refused, or cut before its handshake finished (a listener closing as it was taken).
std::string firstTlsFrame(const std::string& host, const TLSSessionConfig& configuration, bool& refused) {
    SerialQueue queue("driver.tls");
    auto context = TlsContext::forDial(configuration);
    if (!context.ok()) return "";
    auto connection = TlsConnection::dial(queue, ConnectionEndpoint::hostPort(host, 9001), *context);
    // Shared with the handlers: the connection's last state change (cancelled) may come after this returns.
    auto frame = std::make_shared<Outcome<std::string>>();
    auto wasRefused = std::make_shared<std::atomic<bool>>(false);
    auto handshook = std::make_shared<std::atomic<bool>>(false);
    connection->setStateHandler([frame, wasRefused, handshook, weak = std::weak_ptr<TlsConnection>(connection)](TlsConnection::State state, const auto& failure) {
        auto connection = weak.lock();
        if (state == TlsConnection::State::ready && connection) {
            handshook->store(true);
            connection->receive(kFrameLengthSize, [frame, connection](Result<std::string> head) {
                if (!head.ok()) {
                    std::cout << "note: tls read failed: " << head.error().message << std::endl;
                    return frame->set("");
                }
                connection->receive(readFrameLength(reinterpret_cast<const uint8_t*>(head->data())),
                                    [frame](Result<std::string> body) {
                                        if (!body.ok()) std::cout << "note: tls read failed: " << body.error().message << std::endl;
                                        frame->set(body.ok() ? *body : "");
                                    });
            });
        } else if (state == TlsConnection::State::failed || state == TlsConnection::State::cancelled) {
            if (failure) std::cout << "note: tls failed: " << failure->description << std::endl;
            if (failure && (failure->posixError == ECONNREFUSED || (failure->posixError == ECONNRESET && !handshook->load())))
                wasRefused->store(true);
            frame->set("");
        }
    });
    queue.post([connection] { connection->start(); });
    auto read = frame->wait(std::chrono::seconds(20)).value_or("");
    refused = wasRefused->load();
    queue.sync([connection] { connection->cancel(); });
    return read;
}

// As a sender dials a receiver it has just paired with: the receiver reopens its media port to take the
// new key, so a refused dial is tried again a second later, a few times.
std::string firstTlsFrameOnceListening(const std::string& host, const TLSSessionConfig& configuration) {
    bool refused = false;
    std::string read;
    for (int attempt = 0; attempt < 5; ++attempt) {
        read = firstTlsFrame(host, configuration, refused);
        if (!refused) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return read;
}

// The first frame on the control stream of a QUIC dial to <host>:9001; empty when none comes.
std::string firstQuicFrame(const std::string& host, const TLSSessionConfig& configuration) {
    // Kept for the life of the driver: a state change of the closed connection may still hop through the
    // dialer to its queue after this function has returned.
    static SerialQueue& queue = *new SerialQueue("driver.quic");
    auto owner = std::make_shared<StreamKeeper>();
    QUICSenderDialDependencies deps;
    deps.queue = &queue;
    deps.makeGroup = quicGroupFactory(queue);
    auto dialer = std::make_shared<QUICSenderDialer>(owner, std::move(deps));
    bool started = false;
    queue.sync([&] { started = dialer->dialQUIC(ConnectionEndpoint::hostPort(host, 9001), configuration); });
    auto control = started ? owner->ready.wait(std::chrono::seconds(20)).value_or(nullptr) : nullptr;
    // Shared with the reads: a read ended by the close may complete after this returns.
    auto frame = std::make_shared<Outcome<std::string>>();
    if (control) {
        queue.post([control, frame] {
            control->receive(kFrameLengthSize, kFrameLengthSize, [control, frame](std::string head, bool, std::optional<Error> error) {
                if (error || head.size() != kFrameLengthSize) return frame->set("");
                const uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(head.data()));
                control->receive(length, length, [frame, length](std::string body, bool, std::optional<Error> error) {
                    frame->set(error || body.size() != length ? "" : body);
                });
            });
        });
    }
    auto read = control ? frame->wait(std::chrono::seconds(20)).value_or("") : "";
    queue.sync([dialer] { dialer->closeQUIC(); });
    queue.sync([] {});
    return read;
}

int meet(const std::string& host, const std::string& receiverID, const fs::path& senderHome) {
    dup2(STDOUT_FILENO, STDERR_FILENO);  // the test reads standard output only: failures go there too
    SerialQueue queue("driver.pairing");
    PairingSide sender(senderHome, "End-to-end sender", queue);
    sender.deviceID = sender.store.ensureInstallID().value_or("");
    auto identity = sender.store.identity();
    if (sender.deviceID.empty() || !identity) {
        std::cerr << "no identity\n";
        return 2;
    }
    Outcome<bool> initiated;
    auto dialled = TcpPairingConnection::dial(host, 9002);
    queue.post([&] {
        PairingInitiatorInputs in;
        static_cast<PairingFlowInputs&>(in) = sender.inputs(dialled, queue, "5D9E1C2A-0B7F-4E7A-9C1D-000000000003");
        in.expectedPeerID = receiverID;
        pairAsInitiator(in, [&](PairingOutcome<PendingPairing> result) {
            initiated.set(result.ok());
            dialled->cancel();
        });
    });
    const bool paired = initiated.wait(std::chrono::seconds(90)).value_or(false);
    std::string code;
    queue.sync([&] {
        code = sender.shownCode;
        dialled->cancel();
    });
    auto pinned = sender.store.pin(receiverID);
    std::cout << "paired code=" << code << std::endl;
    if (!paired || !pinned) {
        std::cerr << "pairing failed: initiator=" << paired << " pinned=" << pinned.has_value() << "\n";
        return 1;
    }
    const TLSSessionConfig configuration{{identity}, *pinned, receiverID};
    const std::string tls = firstTlsFrameOnceListening(host, configuration);
    std::cout << "tls " << tls << std::endl;
    const std::string quic = firstQuicFrame(host, configuration);
    std::cout << "quic " << quic << std::endl;
    return tls.empty() || quic.empty() ? 1 : 0;
}

// Pairs the device whose folders are `deviceHome` with the computer on <host>, through Pair over Remote's
// port or the pairing listener on `port`.
int remotePair(const std::string& host, const fs::path& deviceHome, uint16_t port = 9004) {
    dup2(STDOUT_FILENO, STDERR_FILENO);  // the test reads standard output only: failures go there too
    SerialQueue queue("driver.pairing");
    PairingSide device(deviceHome, "End-to-end remote device", queue);
    device.deviceID = receiverInstallID(device.defaults);
    if (device.deviceID.empty() || !device.store.identity()) {
        std::cerr << "no identity\n";
        return 2;
    }
    Outcome<std::string> initiated;
    auto dialled = TcpPairingConnection::dial(host, port);
    queue.post([&] {
        PairingInitiatorInputs in;
        static_cast<PairingFlowInputs&>(in) = device.inputs(dialled, queue, "5D9E1C2A-0B7F-4E7A-9C1D-000000000004");
        pairAsInitiator(in, [&](PairingOutcome<PendingPairing> result) {
            initiated.set(result.ok() ? result->peerID : std::string());
            dialled->cancel();
        });
    });
    const std::string computer = initiated.wait(std::chrono::seconds(90)).value_or("");
    std::string code;
    queue.sync([&] {
        code = device.shownCode;
        dialled->cancel();
    });
    std::cout << "paired code=" << code << " computer=" << computer << std::endl;
    if (computer.empty() || !device.store.pin(computer)) {
        std::cerr << "pairing failed: computer=" << computer << "\n";
        return 1;
    }
    return 0;
}

// The sender's trust store under its home: its identity and its pins.
struct SenderPins {
    explicit SenderPins(const fs::path& home)
        : keychain(home / "data" / "Velkora" / "keychain"), defaults(home / "config" / "Velkora" / "defaults.json"),
          store(TrustStore::Namespace::sender(), keychain, defaults) {}
    // How to dial the paired receiver `receiverID`; nothing when this sender has no identity or no pin for it.
    std::optional<TLSSessionConfig> dialing(const std::string& receiverID) {
        auto identity = store.identity();
        auto pinned = store.pin(receiverID);
        if (!identity || !pinned) return std::nullopt;
        return TLSSessionConfig{{identity}, *pinned, receiverID};
    }
    FileKeychain keychain;
    JsonDefaultsStore defaults;
    TrustStore store;
};

// Reads frames from `connection` one after another and hands each to `frame` until it answers false or
// the connection ends.
void readFrames(const std::shared_ptr<TlsConnection>& connection, std::function<bool(const std::string&)> frame) {
    connection->receive(kFrameLengthSize, [connection, frame = std::move(frame)](Result<std::string> head) mutable {
        if (!head.ok()) return;
        const uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(head->data()));
        connection->receive(length, [connection, frame = std::move(frame)](Result<std::string> body) mutable {
            if (body.ok() && frame(*body)) readFrames(connection, std::move(frame));
        });
    });
}

int dial(const std::string& host, const std::string& receiverID, const fs::path& senderHome) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    auto configuration = SenderPins(senderHome).dialing(receiverID);
    if (!configuration) {
        std::cerr << "not paired with " << receiverID << "\n";
        return 2;
    }
    const std::string frame = firstTlsFrameOnceListening(host, *configuration);
    std::cout << "tls " << frame << std::endl;
    return frame.empty() ? 1 : 0;
}

int invite(const std::string& host, const std::string& receiverID, const fs::path& senderHome,
           const std::string& invitationID, long deepFirst = 0) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    auto configuration = SenderPins(senderHome).dialing(receiverID);
    if (!configuration) {
        std::cerr << "not paired with " << receiverID << "\n";
        return 2;
    }
    auto context = TlsContext::forDial(*configuration);
    if (!context.ok()) return 2;
    SerialQueue queue("driver.invite");
    auto connection = TlsConnection::dial(queue, ConnectionEndpoint::hostPort(host, 9001), *context);
    auto final = std::make_shared<Outcome<std::string>>();
    const std::string invitation = nlohmann::json{{"type", "sessionInvite"}, {"id", invitationID}, {"initiator", "sender"},
                                                  {"intent", deepFirst > 0 ? "automatic" : "manual"}, {"mode", "extend"},
                                                  {"awaitingSender", false}}
                                       .dump();
    // Built as text: the driver's own JSON would be as deep as what it sends.
    const std::string deep = R"({"type":"ping","x":)" + std::string(65, '[') + std::string(65, ']') + "}";
    connection->setStateHandler([final, invitation, invitationID, deep, deepFirst, weak = std::weak_ptr<TlsConnection>(connection)](
                                    TlsConnection::State state, const auto& failure) {
        auto connection = weak.lock();
        if (state == TlsConnection::State::ready && connection) {
            readFrames(connection, [final, invitation, invitationID, deep, deepFirst, weak, sent = false](const std::string& payload) mutable {
                if (!sent) {  // the receiver's hello: the invitation follows it
                    sent = true;
                    if (auto connection = weak.lock()) {
                        const std::string frame = makeLengthPrefixedFrameString(deep).value_or("");
                        for (long i = 0; i < deepFirst; ++i) connection->send(frame, [](std::optional<std::string>) {});
                        if (deepFirst > 0) std::cout << "deep sent " << deepFirst << std::endl;
                        connection->send(makeLengthPrefixedFrameString(invitation).value_or(""), [](std::optional<std::string>) {});
                    }
                    return true;
                }
                auto message = nlohmann::json::parse(payload, nullptr, false);
                if (!message.is_object() || message.value("type", "") != "sessionInviteResponse" ||
                    message.value("id", "") != invitationID)
                    return true;
                const std::string result = message.value("result", "");
                std::cout << "response " << result << std::endl;
                if (result == "pending") return true;
                final->set(result);
                return false;
            });
        } else if (state == TlsConnection::State::failed || state == TlsConnection::State::cancelled) {
            if (failure) std::cout << "note: tls failed: " << failure->description << std::endl;
            final->set("");
        }
    });
    queue.post([connection] { connection->start(); });
    // A sender that says nothing for a few seconds is dropped: a ping each second keeps it there.
    std::optional<std::string> answered;
    for (int second = 0; second < 90 && !(answered = final->wait(std::chrono::seconds(1))); ++second)
        queue.post([connection] {
            if (connection->state() == TlsConnection::State::ready)
                connection->send(makeLengthPrefixedFrameString(R"({"type":"ping"})").value_or(""), [](std::optional<std::string>) {});
        });
    const std::string answer = answered.value_or("");
    queue.sync([connection] { connection->cancel(); });
    return answer.empty() ? 1 : 0;
}

// Whether a new pairing attempt on <host>:9002 gets as far as the responder's hello: the first envelope (a
// commitment) is answered. The attempt is then left, which the responder counts as a failure; `key` only
// fills the hello that is never revealed.
bool pairingAnswers(const std::string& host, const std::string& key) {
    auto handshake = PairingHandshake::make(PairingRole::initiator, "5D9E1C2A-0B7F-4E7A-9C1D-000000000009", "Probe",
                                            PairingBytes(key.begin(), key.end()));
    if (!handshake.ok()) return false;
    PairingEnvelope commit;
    commit.kind = PairingEnvelope::Kind::helloCommit;
    commit.helloCommitment = *handshake->localHello().commitment();
    auto connection = TcpPairingConnection::dial(host, 9002);
    auto answered = std::make_shared<Outcome<bool>>();
    waitUntilReady(connection, [connection, commit, answered](PairingOutcome<std::monostate> ready) {
        if (!ready.ok()) return answered->set(false);
        sendEnvelope(connection, commit, [](PairingOutcome<std::monostate>) {});
        receiveEnvelope(connection, [answered](PairingOutcome<PairingEnvelope> envelope) {
            answered->set(envelope.ok() && envelope->kind == PairingEnvelope::Kind::hello);
        });
    });
    const bool got = answered->wait(std::chrono::seconds(10)).value_or(false);
    connection->cancel();
    return got;
}

// A first envelope on <host>:9002 that is a well-formed commitment but for a member nested as deep as one
// frame holds (about 32,700 arrays, closed): whether the responder answers it with its hello.
bool deepCommitAnswered(const std::string& host) {
    const std::string head = R"({"kind":"helloCommit","helloCommitment":")" + base64Encode(PairingBytes(32, 7)) + R"(","x":)";
    const size_t arrays = (kPairingMaxEnvelopeBytes - head.size() - 1) / 2;
    std::string body = head + std::string(arrays, '[') + std::string(arrays, ']') + "}";
    body.insert(head.size() - 4, kPairingMaxEnvelopeBytes - body.size(), ' ');  // a whole frame
    const auto n = uint32_t(body.size());
    const std::string frame = std::string{char(n >> 24), char(n >> 16 & 0xff), char(n >> 8 & 0xff), char(n & 0xff)} + body;
    auto connection = TcpPairingConnection::dial(host, 9002);
    auto answered = std::make_shared<Outcome<bool>>();
    waitUntilReady(connection, [connection, frame, answered](PairingOutcome<std::monostate> ready) {
        if (!ready.ok()) return answered->set(false);
        connection->send(frame, [](std::optional<Error>) {});
        receiveEnvelope(connection, [answered](PairingOutcome<PairingEnvelope> envelope) {
            answered->set(envelope.ok() && envelope->kind == PairingEnvelope::Kind::hello);
        });
    });
    const bool got = answered->wait(std::chrono::seconds(10)).value_or(false);
    connection->cancel();
    return got;
}

// After `meet`: the deep commitment, then an ordinary new attempt. Prints "deep-commit answered <0|1>" and
// "pairing-after-deep answered <0|1>"; exit status 0 when the ordinary attempt was answered.
int pairingDeep(const std::string& host, const std::string& receiverID, const fs::path& senderHome) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    auto dialing = SenderPins(senderHome).dialing(receiverID);
    if (!dialing) {
        std::cerr << "pairing-deep needs a paired sender home\n";
        return 2;
    }
    std::cout << "deep-commit answered " << (deepCommitAnswered(host) ? 1 : 0) << std::endl;
    const bool after = pairingAnswers(host, dialing->pinnedPeerSPKI);
    std::cout << "pairing-after-deep answered " << (after ? 1 : 0) << std::endl;
    return after ? 0 : 1;
}

int flood(const std::string& host, const std::string& receiverID, const fs::path& senderHome, const std::string& floodFrom) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    auto dialing = SenderPins(senderHome).dialing(receiverID);
    in_addr from{}, to{};
    if (!dialing || inet_pton(AF_INET, floodFrom.c_str(), &from) != 1 || inet_pton(AF_INET, host.c_str(), &to) != 1) {
        std::cerr << "flood needs a paired sender home and two IPv4 addresses\n";
        return 2;
    }
    const TLSSessionConfig& configuration = *dialing;
    const std::string& pinned = dialing->pinnedPeerSPKI;
    int tlsRead = 0, quicRead = 0;
    {
        testing::IdleConnectionFlood idle(from, to, 9001, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood holds what it can first
        for (int i = 0; i < 8; ++i) {
            bool refused = false;
            tlsRead += firstTlsFrame(host, configuration, refused).empty() ? 0 : 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        std::cout << "note: idle connections opened " << idle.reopened() << std::endl;
    }
    std::cout << "tls-under-flood " << tlsRead << "/8" << std::endl;
    // Three attempts: a fourth failed one in a row would meet the responder's 30 s pause.
    int pairingAnswered = 0;
    {
        testing::IdleConnectionFlood idle(from, to, 9002, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < 3; ++i) pairingAnswered += pairingAnswers(host, pinned) ? 1 : 0;
    }
    std::cout << "pairing-under-flood " << pairingAnswered << "/3" << std::endl;
    {
        SerialQueue floodQueue("driver.quic.flood");
        testing::QuicUdpRelays relays(9001, ntohl(to.s_addr));
        // Ten new clients every 100 ms, each through a relay of its own that passes its Initial, a Retry
        // and its answer to it, and nothing more.
        std::vector<std::shared_ptr<quic::Connection>> silent;
        std::atomic<bool> flooding{true};
        std::thread initials([&] {
            while (flooding) {
                for (int i = 0; i < 10; ++i) {
                    const uint16_t relay = relays.add(ntohl(from.s_addr), testing::QuicUdpRelays::Mode::silentAfterRetry);
                    quic::DialSettings settings;
                    settings.tls.alpn = kQUICApplicationProtocol;
                    settings.tls.acceptPeer = [](std::string_view) { return true; };
                    settings.host = floodFrom;
                    settings.port = relay;
                    silent.push_back(quic::dial(floodQueue, std::move(settings)));
                    silent.back()->start();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < 5; ++i) quicRead += firstQuicFrame(host, configuration).empty() ? 0 : 1;
        flooding = false;
        initials.join();
        std::cout << "note: flood clients " << silent.size() << ", Retries " << relays.retries() << std::endl;
        floodQueue.sync([&] {
            for (auto& connection : silent) connection->cancel();
        });
        floodQueue.sync([] {});
    }
    std::cout << "quic-under-flood " << quicRead << "/5" << std::endl;
    return tlsRead == 8 && pairingAnswered == 3 && quicRead == 5 ? 0 : 1;
}

// The IPv4 addresses of `texts`, in order; nothing when one is not an address.
std::optional<std::vector<in_addr>> ipv4Addresses(const std::vector<std::string>& texts) {
    std::vector<in_addr> addresses;
    for (const auto& text : texts) {
        in_addr address{};
        if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
        addresses.push_back(address);
    }
    return addresses;
}

// Whether `operation` answers true within 2 s.
bool doneWithinTwoSeconds(const std::function<bool()>& operation) {
    const auto start = std::chrono::steady_clock::now();
    const bool done = operation();
    return done && std::chrono::steady_clock::now() - start <= std::chrono::seconds(2);
}

int talkingFlood(const std::string& host, const std::string& receiverID, const fs::path& senderHome,
                 const std::vector<std::string>& floodFrom) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    auto dialing = SenderPins(senderHome).dialing(receiverID);
    auto from = ipv4Addresses(floodFrom);
    auto to = ipv4Addresses({host});
    if (!dialing || !from || from->empty() || !to) {
        std::cerr << "talking-flood needs a paired sender home and IPv4 addresses\n";
        return 2;
    }
    const TLSSessionConfig& configuration = *dialing;
    const std::string& pinned = dialing->pinnedPeerSPKI;
    const char handshakeRecord = 0x16;  // the first byte of a TLS ClientHello
    testing::ConnectionFlood tlsTalkers(*from, to->front(), 9001, 64, std::string(1, handshakeRecord));
    testing::ConnectionFlood pairingTalkers(*from, to->front(), 9002, 64, std::string(1, '\0'));
    SerialQueue floodQueue("driver.quic.flood");
    testing::QuicUdpRelays relays(9001, ntohl(to->front().s_addr));
    std::vector<std::shared_ptr<quic::Connection>> silent;
    std::atomic<bool> flooding{true};
    std::thread initials([&] {
        while (flooding) {
            for (int i = 0; i < 10; ++i) {
                const in_addr address = (*from)[silent.size() % from->size()];
                const uint16_t relay = relays.add(ntohl(address.s_addr), testing::QuicUdpRelays::Mode::silentAfterRetry);
                char text[INET_ADDRSTRLEN];
                quic::DialSettings settings;
                settings.tls.alpn = kQUICApplicationProtocol;
                settings.tls.acceptPeer = [](std::string_view) { return true; };
                settings.host = inet_ntop(AF_INET, &address, text, sizeof text);
                settings.port = relay;
                silent.push_back(quic::dial(floodQueue, std::move(settings)));
                silent.back()->start();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the floods hold what they can first
    int tlsRead = 0, quicRead = 0, pairingAnswered = 0;
    for (int i = 0; i < 20; ++i) {
        bool refused = false;
        tlsRead += doneWithinTwoSeconds([&] { return !firstTlsFrame(host, configuration, refused).empty(); }) ? 1 : 0;
        quicRead += doneWithinTwoSeconds([&] { return !firstQuicFrame(host, configuration).empty(); }) ? 1 : 0;
    }
    for (int i = 0; i < 3; ++i) pairingAnswered += doneWithinTwoSeconds([&] { return pairingAnswers(host, pinned); }) ? 1 : 0;
    flooding = false;
    initials.join();
    std::cout << "note: talkers opened " << tlsTalkers.reopened() << " on 9001, " << pairingTalkers.reopened()
              << " on 9002; flood clients " << silent.size() << ", Retries " << relays.retries() << std::endl;
    floodQueue.sync([&] {
        for (auto& connection : silent) connection->cancel();
    });
    floodQueue.sync([] {});
    std::cout << "tls-under-talking " << tlsRead << "/20" << std::endl;
    std::cout << "quic-under-talking " << quicRead << "/20" << std::endl;
    std::cout << "pairing-under-talking " << pairingAnswered << "/3" << std::endl;
    return tlsRead >= 19 && quicRead >= 19 && pairingAnswered == 3 ? 0 : 1;
}

// The trust store of the receiver whose folders the environment names, when it is paired with exactly
// one computer; nothing (and a word why) else.
TrustStore* receiverPairedWithOne() {
    paths::useFolders(paths::Folders::fromEnvironment());
    TrustStore& trust = TrustStore::receiverRole();
    if (trust.pinnedPeers().size() != 1 || !trust.identity()) {
        std::cerr << "the receiver must be paired with exactly one computer\n";
        return nullptr;
    }
    return &trust;
}

// The receiver's request to be dialled back by the computer `trust` is paired with, on <host>; prints
// "knock <result>".
std::optional<RemoteKnockResult> knockOnce(const std::string& host, TrustStore& trust, SerialQueue& queue) {
    Outcome<RemoteKnockResult> result;
    RemoteKnockRequest request{host, 9003, {trust.identity()}, *trust.pin(trust.pinnedPeers().front().first),
                               SessionInvitationIntent::manual, [&trust](const std::string& key) { return trust.pinsMatching(key); }};
    auto running = startRemoteKnock(std::move(request), queue, queue, [&](RemoteKnockResult r) { result.set(r); });
    auto answer = result.wait(std::chrono::seconds(20));
    queue.sync([] {});
    std::cout << "knock " << (answer ? remoteKnockResultName(answer->kind) : "unanswered") << std::endl;
    return answer;
}

int knock(const std::string& host, const std::string& floodFrom = "") {
    TrustStore* trust = receiverPairedWithOne();
    if (!trust) return 2;
    SerialQueue queue("driver.knock");
    // Under a flood: 100 idle connections from <floodAddress> held open and reopened while five knocks go.
    std::unique_ptr<testing::IdleConnectionFlood> flood;
    if (!floodFrom.empty()) {
        in_addr from{}, to{};
        if (inet_pton(AF_INET, floodFrom.c_str(), &from) != 1 || inet_pton(AF_INET, host.c_str(), &to) != 1) {
            std::cerr << "knock under a flood needs two IPv4 addresses\n";
            return 2;
        }
        flood = std::make_unique<testing::IdleConnectionFlood>(from, to, 9003, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood holds what it can first
    }
    const int knocks = flood ? 5 : 1;
    int delivered = 0;
    for (int i = 0; i < knocks; ++i) {
        auto answer = knockOnce(host, *trust, queue);
        delivered += answer && answer->kind == RemoteKnockResult::Kind::delivered ? 1 : 0;
    }
    if (flood) std::cout << "knock-under-flood " << delivered << "/" << knocks << std::endl;
    return delivered == knocks ? 0 : 1;
}


int knockTalking(const std::string& host, const std::vector<std::string>& floodFrom) {
    TrustStore* trust = receiverPairedWithOne();
    if (!trust) return 2;
    auto from = ipv4Addresses(floodFrom);
    auto to = ipv4Addresses({host});
    if (!from || from->empty() || !to) {
        std::cerr << "knock-talking needs IPv4 addresses\n";
        return 2;
    }
    SerialQueue queue("driver.knock");
    const char handshakeRecord = 0x16;
    testing::ConnectionFlood talkers(*from, to->front(), 9003, 64, std::string(1, handshakeRecord));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood holds what it can first
    int delivered = 0;
    for (int i = 0; i < 20; ++i)
        delivered += doneWithinTwoSeconds([&] {
            auto answer = knockOnce(host, *trust, queue);
            return answer && answer->kind == RemoteKnockResult::Kind::delivered;
        }) ? 1 : 0;
    std::cout << "note: talkers opened " << talkers.reopened() << std::endl;
    std::cout << "knock-under-talking " << delivered << "/20" << std::endl;
    return delivered >= 19 ? 0 : 1;
}

// Sends `message` as one frame on `connection` (on its queue).
void sendFrame(const std::shared_ptr<TlsConnection>& connection, const std::string& message) {
    if (connection->state() == TlsConnection::State::ready)
        connection->send(makeLengthPrefixedFrameString(message).value_or(""), [](std::optional<std::string>) {});
}

// The "files" messages a device heard, in order, taken one by one on the driver's thread.
class FilesInbox {
public:
    void add(nlohmann::json message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        changed_.notify_all();
    }
    // The oldest message not taken yet; none when nothing comes within 20 seconds.
    std::optional<nlohmann::json> next() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !messages_.empty(); })) return std::nullopt;
        auto message = std::move(messages_.front());
        messages_.pop_front();
        return message;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<nlohmann::json> messages_;
};

// A device's requests after "ready", sent on `live` through `queue`, answered through `inbox`.
class FilesScript {
public:
    FilesScript(SerialQueue& queue, std::shared_ptr<TlsConnection> live, FilesInbox& inbox)
        : queue_(queue), live_(std::move(live)), inbox_(inbox) {}

    // Runs one line of the script; a word why when it did not go through.
    std::optional<std::string> step(nlohmann::json request) {
        const std::string op = request.value("op", "");
        if (op == "upload") return upload(std::move(request));
        if (op == "fetch") return fetch(std::move(request));
        if (op == "swapForLink") return swapForLink(request.value("folder", ""), request.value("to", ""));
        if (op == "thumbs") return thumbs(std::move(request));
        if (!request.contains("x") && (op == "uploadEnd" || op == "uploadCancel")) request["x"] = upload_;
        if (!request.contains("x") && op == "read") request["x"] = download_;
        const auto answer = ask(std::move(request));
        if (!answer) return "no answer to " + op;
        if (op == "download" && answer->contains("x") && (*answer)["x"].is_number_integer()) download_ = (*answer)["x"];
        return std::nullopt;
    }

private:
    void send(nlohmann::json request) {
        request["type"] = "filesRequest";
        queue_.post([live = live_, text = request.dump()] { sendFrame(live, text); });
    }
    // Sends `request` and waits for its answer: the next message with its "op" and its "req" or "x".
    // `pieces`, when given, takes the "data" messages heard meanwhile.
    std::optional<nlohmann::json> ask(nlohmann::json request, std::vector<nlohmann::json>* pieces = nullptr) {
        const std::string op = request.value("op", "");
        const std::string answer = op == "uploadData" ? "uploadAck" : op;
        const auto key = request.contains("req") ? std::make_pair(std::string("req"), request["req"])
                                                 : std::make_pair(std::string("x"), request.value("x", nlohmann::json()));
        send(std::move(request));
        while (auto message = inbox_.next()) {
            if (pieces && message->value("op", "") == "data") pieces->push_back(std::move(*message));
            else if (message->value("op", "") == answer && message->value(key.first, nlohmann::json()) == key.second)
                return message;
        }
        return std::nullopt;
    }

    // Sends a "thumbs" request and waits for as many "thumb" answers as it names names.
    std::optional<std::string> thumbs(nlohmann::json request) {
        const auto names = request.value("names", nlohmann::json::array());
        const size_t wanted = names.is_array() ? names.size() : 0;
        send(std::move(request));
        for (size_t heard = 0; heard < wanted;) {
            const auto message = inbox_.next();
            if (!message) return std::to_string(heard) + " of " + std::to_string(wanted) + " thumbs answered";
            if (message->value("op", "") == "thumb") ++heard;
        }
        return std::nullopt;
    }

    static std::optional<std::string> swapForLink(const std::string& folder, const std::string& target) {
        std::error_code error;
        std::filesystem::rename(folder, folder + ".away", error);
        if (!error) std::filesystem::create_directory_symlink(target, folder, error);
        if (error) return "cannot swap " + folder + ": " + error.message();
        std::cout << "swapped " << folder << std::endl;
        return std::nullopt;
    }

    std::optional<std::string> upload(nlohmann::json request) {
        std::ifstream in(request.value("from", ""), std::ios::binary);
        if (!in) return "cannot read " + request.value("from", "");
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        request.erase("from");
        request["op"] = "uploadBegin";
        request["size"] = bytes.size();
        auto begun = ask(std::move(request));
        if (!begun || !begun->value("ok", false) || !(*begun)["x"].is_number_integer()) return "the upload was not begun";
        upload_ = (*begun)["x"];
        constexpr size_t kPiece = 98'304;
        for (size_t at = 0; at < bytes.size(); at += kPiece) {
            const size_t length = std::min(kPiece, bytes.size() - at);
            const auto piece = std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + at, length);
            auto ack = ask({{"op", "uploadData"}, {"x", upload_}, {"o", at}, {"d", base64Encode(piece)}});
            if (!ack || !ack->value("ok", false) || ack->value("o", int64_t(-1)) != int64_t(at + length))
                return "piece at " + std::to_string(at) + " not acknowledged";
        }
        std::cout << "uploaded " << bytes.size() << std::endl;
        return std::nullopt;
    }

    std::optional<std::string> fetch(nlohmann::json request) {
        const std::string to = request.value("to", "");
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot write " + to;
        const auto req = request["req"];
        request.erase("to");
        request["op"] = "download";
        auto opened = ask(std::move(request));
        if (!opened || !opened->value("ok", false) || !(*opened)["x"].is_number_integer() || !(*opened)["size"].is_number_unsigned())
            return "the download was not opened";
        download_ = (*opened)["x"];
        const uint64_t size = (*opened)["size"];
        uint64_t fetched = 0;
        while (fetched < size) {
            std::vector<nlohmann::json> pieces;
            auto read = ask({{"op", "read"}, {"req", req}, {"x", download_}, {"o", fetched}, {"n", 1'048'576}}, &pieces);
            if (!read || !read->value("ok", false)) return "the read at " + std::to_string(fetched) + " failed";
            std::vector<uint8_t> chunk;
            for (const auto& piece : pieces) {
                auto bytes = piece.value("x", int64_t(-1)) == download_ ? base64Decode(piece.value("d", "")) : std::nullopt;
                if (!bytes || piece.value("o", uint64_t(0)) != fetched + chunk.size()) return "a piece out of place";
                chunk.insert(chunk.end(), bytes->begin(), bytes->end());
            }
            if (chunk.empty() || read->value("n", uint64_t(0)) != chunk.size() || read->value("sha", "") != shortDigest(chunk))
                return "the read at " + std::to_string(fetched) + " does not match its digest";
            out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
            fetched += chunk.size();
        }
        out.close();
        if (!out) return "cannot write " + to;
        std::cout << "fetched " << fetched << std::endl;
        return std::nullopt;
    }

    SerialQueue& queue_;
    std::shared_ptr<TlsConnection> live_;
    FilesInbox& inbox_;
    int64_t upload_ = -1, download_ = -1;  // the transfers opened last
};

// Runs `script` on the connection `live` (kept on `queue`) holds now; prints where it stopped short.
bool runScript(SerialQueue& queue, const std::shared_ptr<TlsConnection>& live, FilesInbox& inbox,
               const std::vector<nlohmann::json>& script) {
    std::shared_ptr<TlsConnection> connection;
    queue.sync([&] { connection = live; });
    // A device that says nothing for a few seconds is dropped: a ping each second keeps it there.
    std::atomic<bool> running{true};
    std::thread pinger([&] {
        for (int tenth = 1; running; ++tenth) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (tenth % 10 == 0) queue.post([connection] { sendFrame(connection, R"({"type":"ping"})"); });
        }
    });
    FilesScript steps(queue, connection, inbox);
    bool done = true;
    for (size_t line = 0; done && line < script.size(); ++line)
        if (auto failed = steps.step(script[line])) {
            std::cout << "script line " << line + 1 << ": " << *failed << std::endl;
            done = false;
        }
    running = false;
    pinger.join();
    return done;
}

// The device's side of being dialled back, as the device `receiverID` of the receiver `trust` is: listens
// for its paired computer on port 9001, greets each dial with its hello (with `helloExtras` added), keeps
// the dial in `live` (on `queue`) and hands every control message on it to `heard` and every other payload
// (a picture) to `pictures`, when given (on `queue`); then asks the computer on <host> to dial it back. The
// listener once that request was delivered; nothing else.
std::shared_ptr<TlsListener> answerDialBack(
    const std::string& host, const std::string& receiverID, TrustStore& trust, SerialQueue& queue,
    std::shared_ptr<TlsConnection>& live,
    std::function<void(const std::shared_ptr<TlsConnection>&, const std::string& payload, nlohmann::json message)> heard,
    const nlohmann::json& helloExtras = nlohmann::json::object(), std::function<void(const std::string& payload)> pictures = {}) {
    auto context = TlsContext::forListener({trust.identity()}, [key = *trust.pin(trust.pinnedPeers().front().first)] {
        return std::vector<std::string>{key};
    });
    if (!context.ok()) return nullptr;
    nlohmann::json greeting{{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                            {"id", receiverID},  {"pv", 23},          {"device", "Tablet"}};
    greeting.update(helloExtras);
    const std::string hello = greeting.dump();
    auto listener = TlsListener::listen(queue, "0.0.0.0", 9001, *context, [&, heard, hello, pictures](std::shared_ptr<TlsConnection> connection) {
        queue.post([&live, heard, hello, pictures, connection] {
            if (live) live->cancel();
            live = connection;
            std::cout << "dialled" << std::endl;
            readFrames(connection, [heard, pictures, weak = std::weak_ptr<TlsConnection>(connection)](const std::string& payload) {
                // A picture's timing header parses as an object of its own (the parser stops at the zero
                // byte that begins its video bytes).
                if (routeTCPPayload({reinterpret_cast<const uint8_t*>(payload.data()), payload.size()}) == PayloadKind::video) {
                    if (pictures) pictures(payload);
                    return true;
                }
                auto message = nlohmann::json::parse(payload, nullptr, false);
                auto connection = weak.lock();
                if (message.is_object() && connection) heard(connection, payload, std::move(message));
                return true;
            });
            sendFrame(connection, hello);
        });
    });
    if (!listener.ok()) {
        std::cerr << "no listener on port 9001: " << listener.error().message << "\n";
        return nullptr;
    }
    // The knock names this device by its pinned identity; the computer dials back to port 9001.
    SerialQueue knockQueue("driver.device.knock");
    if (auto knocked = knockOnce(host, trust, knockQueue); !knocked || knocked->kind != RemoteKnockResult::Kind::delivered) {
        (*listener)->stop();
        queue.sync([] {});
        return nullptr;
    }
    return *listener;
}

// Accepts the invitation `invite` on `connection`.
void acceptInvitation(const std::shared_ptr<TlsConnection>& connection, const nlohmann::json& invite) {
    std::cout << "invited" << std::endl;
    sendFrame(connection, nlohmann::json{{"type", "sessionInviteResponse"}, {"id", invite.value("id", "")}, {"result", "accepted"}}.dump());
}

// Waits up to `limit` for `done` to hold on `queue`, a ping each second to the live dial meanwhile (a device
// that says nothing for a few seconds is dropped); `each` runs on the queue once a second before the ping.
bool waitOn(SerialQueue& queue, const std::shared_ptr<TlsConnection>& live, std::chrono::seconds limit,
            const std::function<bool()>& done, const std::function<void()>& each = [] {}) {
    for (int tenth = 0; tenth < limit.count() * 10; ++tenth) {
        bool held = false;
        queue.sync([&] {
            held = done();
            if (!held && tenth % 10 == 0) {
                each();
                if (live) sendFrame(live, R"({"type":"ping"})");
            }
        });
        if (held) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// `asks` is "clip" for the clipboard, "control" for control of the computer's input, else the script of
// files requests (none when empty). `copyBytes`: for the clipboard, the size of the file the device copies
// once it is in (none when 0).
int device(const std::string& host, const std::string& receiverID, const std::string& asks = "", int64_t copyBytes = 0) {
    const bool clip = asks == "clip", control = asks == "control";
    const std::string scriptFile = clip || control ? "" : asks;
    dup2(STDOUT_FILENO, STDERR_FILENO);
    TrustStore* trust = receiverPairedWithOne();
    if (!trust) return 2;
    std::vector<nlohmann::json> script;
    if (!scriptFile.empty()) {
        std::ifstream lines(scriptFile);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) continue;
            script.push_back(nlohmann::json::parse(line, nullptr, false));
            if (!script.back().is_object()) {
                std::cerr << "not a request: " << line << "\n";
                return 2;
            }
        }
        if (!lines.eof() || script.empty()) {
            std::cerr << "no requests in " << scriptFile << "\n";
            return 2;
        }
    }
    SerialQueue queue("driver.device");
    std::shared_ptr<TlsConnection> live;  // on the queue
    bool heard = false;                   // an answer to the request came; on the queue
    ClipSeenMap seen;                     // of the copies the computer offered; on the queue
    uint64_t lamport = 0;                 // on the queue
    auto final = std::make_shared<Outcome<std::string>>();
    FilesInbox inbox;
    auto listener = answerDialBack(host, receiverID, *trust, queue, live,
                                   [&](const std::shared_ptr<TlsConnection>& connection, const std::string& payload, nlohmann::json message) {
        const std::string type = message.value("type", "");
        if (type == "sessionInvite") {
            acceptInvitation(connection, message);
        } else if (control && type == "allowInputState") {
            // The state a session starts with ("off") is no answer to the request.
            std::cout << type << " " << payload << std::endl;
            const std::string state = message.value("state", "");
            heard = heard || state == "requesting" || state == "allowed" || state == "notAllowed";
            if (state == "allowed" || state == "notAllowed") final->set(state);
        } else if (type == (clip ? "clip" : "files")) {
            heard = true;
            if (clip || message.value("op", "") != "data") std::cout << type << " " << payload << std::endl;
            const std::string state = message.value("state", "");
            if ((!clip || message.value("op", "") == "state") && !state.empty() && state != "asking")
                final->set(state);
            if (!clip) inbox.add(std::move(message));
            if (clip && message.value("op", "") == "event")
                if (auto offered = ClipEvent::parse(message)) {
                    for (const auto& [origin, seq] : offered->header.context) seen[origin] = std::max(seen[origin], seq);
                    lamport = std::max(lamport, offered->header.lamport);
                }
        }
    });
    if (!listener) return 1;
    // Requests made before the computer captures are dropped without a word: asked again each second
    // until one is answered.
    std::optional<std::string> state;
    for (int second = 0; second < 120 && !(state = final->wait(std::chrono::seconds(1))); ++second)
        queue.post([&, req = second + 1] {
            if (!live) return;
            sendFrame(live, R"({"type":"ping"})");
            if (heard) return;
            if (clip) sendFrame(live, R"({"type":"clip","op":"join","on":true})");
            else if (control) sendFrame(live, R"({"type":"allowInputRequest","allowed":true})");
            else sendFrame(live, nlohmann::json{{"type", "filesRequest"}, {"op", "state"}, {"req", req}}.dump());
        });
    const bool scripted = script.empty() || (state == "ready" && runScript(queue, live, inbox, script));
    // Once in, the device copies one file whose bytes do not travel inside the copy, as the newest copy
    // it knows of, then stays while the computer's dial lasts; reads of the file get no answer.
    const bool copied = copyBytes == 0 || state == "ready";
    if (copyBytes > 0 && copied) {
        queue.sync([&] {
            ClipEvent event;
            event.files.push_back({{"big.bin"}, copyBytes, false, 0});
            seen[receiverID] = 1;
            event.header = {{receiverID, 1}, lamport + 1, seen, ClipEvent::contentHash({}, event.files)};
            event.at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
            if (live) sendFrame(live, event.message().dump());
        });
        std::cout << "copied big.bin" << std::endl;
        waitOn(queue, live, std::chrono::seconds(120), [&] { return !live || live->state() != TlsConnection::State::ready; });
    }
    listener->stop();
    queue.sync([&] {
        if (live) live->cancel();
    });
    queue.sync([] {});
    return state && scripted && copied ? 0 : 1;
}

// The device whose messages nest too deep, once its first "files" request is answered: see `deep` above.
int deviceSendingDeepMessages(const std::string& host, const std::string& receiverID) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    TrustStore* trust = receiverPairedWithOne();
    if (!trust) return 2;
    SerialQueue queue("driver.device.deep");
    std::shared_ptr<TlsConnection> live;  // on the queue
    std::vector<nlohmann::json> answers;  // the "files" messages heard; on the queue
    auto listener = answerDialBack(host, receiverID, *trust, queue, live,
                                   [&](const std::shared_ptr<TlsConnection>& connection, const std::string& payload, nlohmann::json message) {
        const std::string type = message.value("type", "");
        if (type == "sessionInvite") acceptInvitation(connection, message);
        if (type != "files") return;
        std::cout << "files " << payload << std::endl;
        answers.push_back(std::move(message));
    });
    if (!listener) return 1;
    // Requests made before the computer captures are dropped without a word: asked again each second.
    int req = 0;
    const bool heard = waitOn(queue, live, std::chrono::seconds(120), [&] { return !answers.empty(); }, [&] {
        if (live) sendFrame(live, nlohmann::json{{"type", "filesRequest"}, {"op", "state"}, {"req", ++req}}.dump());
    });
    // Built as text: the driver's own JSON would be as deep as what it sends.
    const auto nested = [](const std::string& head, size_t depth, bool closed) {
        return head + std::string(depth, '[') + (closed ? std::string(depth, ']') + "}" : "");
    };
    const std::vector<std::string> deep = {
        nested(R"({"type":"filesRequest","op":"state","req":7,"x":)", 100'000, true),
        nested(R"({"type":"clip","op":"event","x":)", 200'000, true),
        nested(R"({"type":"filesRequest","op":"state","req":8,"x":)", 1'000'000, false),
    };
    const int plain = 1000;
    bool answered = false;
    if (heard) {
        queue.sync([&] {
            for (const auto& text : deep) sendFrame(live, text);
            std::cout << "deep sent" << std::endl;
            sendFrame(live, nlohmann::json{{"type", "filesRequest"}, {"op", "state"}, {"req", plain}}.dump());
        });
        answered = waitOn(queue, live, std::chrono::seconds(20), [&] {
            for (const auto& answer : answers)
                if (answer.value("req", 0) == plain) {
                    std::cout << "answered " << answer.dump() << std::endl;
                    return true;
                }
            return false;
        });
    }
    listener->stop();
    queue.sync([&] {
        if (live) live->cancel();
    });
    queue.sync([] {});
    return answered ? 0 : 1;
}

// A device that accepts the invitation and hands every message it hears to `heard` (with its type), while
// the computer's dial lasts or 30 minutes: a loaded machine can take minutes over a test's steps.
int listeningDevice(const std::string& host, const std::string& receiverID, const nlohmann::json& helloExtras,
                    const std::function<void(const std::string& type, const std::string& payload)>& heard,
                    std::function<void(const std::string& payload)> pictures = {}) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    TrustStore* trust = receiverPairedWithOne();
    if (!trust) return 2;
    SerialQueue queue("driver.device.listening");
    std::shared_ptr<TlsConnection> live;  // on the queue
    bool dialled = false;                 // on the queue
    auto listener = answerDialBack(host, receiverID, *trust, queue, live,
                                   [&](const std::shared_ptr<TlsConnection>& connection, const std::string& payload, nlohmann::json message) {
        dialled = true;
        const std::string type = message.value("type", "");
        if (type == "sessionInvite") acceptInvitation(connection, message);
        heard(type, payload);
    }, helloExtras, std::move(pictures));
    if (!listener) return 1;
    waitOn(queue, live, std::chrono::minutes(30), [&] { return dialled && (!live || live->state() != TlsConnection::State::ready); });
    listener->stop();
    queue.sync([&] {
        if (live) live->cancel();
    });
    queue.sync([] {});
    return 0;
}

// The device in Window mode: see `window` above.
int deviceInWindowMode(const std::string& host, const std::string& receiverID, const fs::path& script,
                       nlohmann::json helloMembers = nlohmann::json::object()) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    TrustStore* trust = receiverPairedWithOne();
    if (!trust) return 2;
    SerialQueue queue("driver.device.window");
    std::shared_ptr<TlsConnection> live;  // on the queue
    bool invited = false;                 // on the queue
    std::ofstream video(script.string() + ".video", std::ios::binary | std::ios::trunc);  // on the queue
    auto listener = answerDialBack(host, receiverID, *trust, queue, live,
                                   [&](const std::shared_ptr<TlsConnection>& connection, const std::string& payload, nlohmann::json message) {
        const std::string type = message.value("type", "");
        if (type == "sessionInvite") {
            acceptInvitation(connection, message);
            invited = true;
            return;
        }
        if (!type.empty() && type != "ping" && type != "pong") std::cout << "heard " << payload << std::endl;
    }, [&] {
        nlohmann::json extras{{"ws", 1}};
        extras.update(helloMembers);
        return extras;
    }(), [&video](const std::string& payload) {
        // The Annex-B bytes after the picture's timing header, which holds no zero byte.
        const auto start = payload.find(std::string_view("\0\0\1", 3));
        if (start == std::string::npos) return;
        const size_t from = start > 0 && payload[start - 1] == '\0' ? start - 1 : start;
        video.write(payload.data() + from, std::streamsize(payload.size() - from));
        video.flush();
    });
    if (!listener) return 1;
    size_t sentLines = 0;
    int tenths = 0;
    bool ended = false;
    while (!ended && tenths < 30 * 60 * 10) {
        queue.sync([&] {
            ended = invited && (!live || live->state() != TlsConnection::State::ready);
            if (!invited || ended) return;
            std::ifstream in(script);
            std::string line;
            for (size_t index = 0; std::getline(in, line); ++index) {
                if (index < sentLines) continue;
                // A line still being written has no end yet.
                if (in.eof()) break;
                ++sentLines;
                if (line.rfind("repeat ", 0) == 0) {
                    const size_t space = line.find(' ', 7);
                    const long times = std::atol(line.c_str() + 7);
                    for (long i = 0; space != std::string::npos && i < times; ++i) sendFrame(live, line.substr(space + 1));
                } else if (!line.empty()) {
                    sendFrame(live, line);
                }
            }
            if (tenths % 10 == 0) sendFrame(live, R"({"type":"ping"})");
        });
        ++tenths;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    listener->stop();
    queue.sync([&] {
        if (live) live->cancel();
    });
    queue.sync([] {});
    return 0;
}

// The device with its own settings: its hello reports them (input direct, pinch on the viewport, rotate
// off, trays on), it accepts the invitation and prints "receiverUI <message>" for each "receiverUI" it
// hears.
int deviceWithSettings(const std::string& host, const std::string& receiverID) {
    const nlohmann::json settings{{"inputMode", "direct"},    {"trackpadSensitivity", 1.0}, {"hapticsEnabled", true},
                                  {"avoidNotch", true},       {"pinchTarget", "viewport"},  {"rotateTarget", "disabled"},
                                  {"snapRotation", true},     {"functionTrayEnabled", true}, {"trayEnabled", true},
                                  {"keyboardButtonEnabled", true}};
    return listeningDevice(host, receiverID, settings, [](const std::string& type, const std::string& payload) {
        if (type == "receiverUI") std::cout << "receiverUI " << payload << std::endl;
    });
}

// The device with its plain hello: it prints "ping <message>" for each "ping" it hears.
int deviceHearingPings(const std::string& host, const std::string& receiverID) {
    return listeningDevice(host, receiverID, nlohmann::json::object(), [](const std::string& type, const std::string& payload) {
        if (type == "ping") std::cout << "ping " << payload << std::endl;
    });
}

// The device with its plain hello: it prints "cursor <µs> <message>" for each "cursor" it hears.
int deviceHearingCursor(const std::string& host, const std::string& receiverID) {
    return listeningDevice(host, receiverID, nlohmann::json::object(), [](const std::string& type, const std::string& payload) {
        if (type != "cursor") return;
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
        std::cout << "cursor " << now.count() << " " << payload << std::endl;
    });
}

// The device with its plain hello: it prints "picture <n>" for the `n`th picture it is sent.
int deviceCountingPictures(const std::string& host, const std::string& receiverID) {
    size_t pictures = 0;  // on the device's queue
    return listeningDevice(host, receiverID, nlohmann::json::object(), [](const std::string&, const std::string&) {},
                           [&pictures](const std::string&) { std::cout << "picture " << ++pictures << std::endl; });
}

// The test scene's frame counter in a decoded picture: 16 cells across the top twelfth, most significant
// first, read at their centres on the luma plane (video range: black near 16, white near 235).
std::optional<uint32_t> sceneCounter(const DecodedPicture& picture) {
    constexpr int kCells = 16;
    const int y = picture.height / 12 / 2, cell = picture.width / kCells;
    uint32_t value = 0;
    for (int bit = 0; bit < kCells; ++bit) {
        const int luma = picture.lumaAt(bit * cell + cell / 2, y);
        if (luma > 80 && luma < 170) return std::nullopt;
        value = value << 1 | uint32_t(luma >= 170);
    }
    return value;
}

// The device with its plain hello, decoding every picture it is sent and printing the counter of each.
int deviceDecodingPictures(const std::string& host, const std::string& receiverID) {
    // On the device's queue.
    VideoFrameAssembler assembler;
    std::unique_ptr<VideoDecodeSession> decoder;
    size_t pictures = 0;
    auto bytes = [](const std::string& payload) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    };
    return listeningDevice(host, receiverID, nlohmann::json::object(), [&](const std::string&, const std::string& payload) {
        assembler.observeControlMessage(bytes(payload));
    }, [&](const std::string& payload) {
        auto assembled = assembler.handleVideoPayload(bytes(payload));
        if (!assembled.frame) return;
        const auto& frame = *assembled.frame;
        const auto cap = std::to_string(int64_t(frame.captureMs.value_or(-1)));
        std::cout << "picture " << ++pictures << " ";
        if (assembled.newFormat && (!decoder || !decoder->canAccept(*assembled.newFormat))) {
            auto opened = VideoDecodeSession::open(*assembled.newFormat);
            if (opened.ok()) decoder = std::move(*opened);
            else decoder.reset();
        }
        const auto output = decoder ? decoder->decode(*frame.sample) : VideoDecodeSession::Output{-1, nullptr};
        if (!output.picture) {
            std::cout << "undecoded cap=" << cap << " status=" << output.status << std::endl;
            return;
        }
        const auto counter = sceneCounter(*output.picture);
        std::cout << output.picture->width << "x" << output.picture->height << " cap=" << cap
                  << " counter=" << (counter ? std::to_string(*counter) : std::string("none")) << std::endl;
    });
}

const char* accessName(RemoteFilesModel::Access access) {
    using Access = RemoteFilesModel::Access;
    switch (access) {
    case Access::unknown: return "unknown";
    case Access::off: return "off";
    case Access::asking: return "asking";
    case Access::denied: return "denied";
    case Access::noFolders: return "noFolders";
    case Access::ready: return "ready";
    case Access::revoked: return "revoked";
    }
    return "";
}

// A device with the receiver's own workspace and files models behind it: every control message of the
// computer's dial goes through the receiver's dispatcher, whose events reach the models as the receiver
// session routes them (each shown to `heard` first), and the models' messages go out on the dial.
// Everything of it is on `queue`.
class ModelDevice {
public:
    SerialQueue queue{"driver.device"};
    std::shared_ptr<TlsConnection> live;
    std::unique_ptr<WorkspaceModel> workspace;
    // Wired to the workspace model as the receiver controller wires its own.
    std::unique_ptr<RemoteFilesModel> files;
    std::unique_ptr<ReceiverControlDispatcher> dispatcher;
    // Runs on the queue with each input-control state the sender reports, when set before `start`.
    std::function<void(SessionInputWireState)> inputState;

    ~ModelDevice() { finish(); }

    // Makes the models (`prepare` runs on the workspace model before the first message) and asks the computer on <host> to
    // dial this device back; false when it cannot listen or ask.
    bool start(const std::string& host, const std::string& receiverID, TrustStore& trust, const nlohmann::json& helloExtras,
               const std::function<void(WorkspaceModel&)>& prepare, std::function<void(const WorkspaceEvent&)> heard) {
        const std::string senderID = trust.pinnedPeers().front().first;
        queue.sync([&] {
            // Made once the folders are the receiver's: its staging folder is in the receiver's runtime folder.
            workspace = std::make_unique<WorkspaceModel>(queue);
            workspace->send = [this](const nlohmann::ordered_json& message) {
                if (!live || live->state() != TlsConnection::State::ready) return false;
                sendFrame(live, message.dump());
                return true;
            };
            files = std::make_unique<RemoteFilesModel>(queue, (paths::runtimeDir() / "RemoteFinder").string());
            files->send = workspace->send;
            files->changed = [this] {
                if (workspace) workspace->announceChange();
            };
            files->hostKey = [this] { return workspace ? workspace->host() : std::nullopt; };
            prepare(*workspace);
            ReceiverControlDispatcher::Handlers handlers;
            handlers.sessionAdmitted = [] { return true; };
            handlers.workspaceEvent = [this, heard](WorkspaceEvent event) { apply(event, heard); };
            handlers.senderReports.allowInputState = [this](SessionInputWireState state) {
                if (inputState) inputState(state);
            };
            handlers.admission.sessionInvite = [this, senderID, heard](const nlohmann::json& invite) {
                if (!live) return;
                acceptInvitation(live, invite);
                apply({WorkspaceEvent::Connected{senderID}}, heard);
            };
            auto seconds = [this] { return queue.uptimeSeconds(); };
            auto wallMs = [] {
                using namespace std::chrono;
                return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
            };
            dispatcher = std::make_unique<ReceiverControlDispatcher>(std::move(handlers), ReceiverControlDispatcher::Clocks{seconds, wallMs});
        });
        listener_ = answerDialBack(host, receiverID, trust, queue, live,
                                   [this](const std::shared_ptr<TlsConnection>& connection, const std::string& payload, const nlohmann::json&) {
            if (connection == live && dispatcher) dispatcher->handle(payload);
        }, helloExtras);
        return listener_ != nullptr;
    }
    // Stops listening, ends the dial and the model; `status` passed on.
    int finish(int status = 0) {
        if (listener_) listener_->stop();
        listener_.reset();
        queue.sync([&] {
            if (live) live->cancel();
            dispatcher.reset();
            workspace.reset();
            files.reset();
        });
        queue.sync([] {});
        return status;
    }

private:
    void apply(const WorkspaceEvent& event, const std::function<void(const WorkspaceEvent&)>& heard) {
        if (heard) heard(event);
        if (workspace) routeWorkspaceEvent(event, {workspace.get(), files.get(), nullptr});
    }

    std::shared_ptr<TlsListener> listener_;
};

// How the model device prints an event: its case, and for a window catalog what it lists.
std::string describedEvent(const WorkspaceEvent& event) {
    static constexpr const char* kNames[] = {
        "features", "senderLock", "privacyShield", "mode", "catalog", "state", "thumbnail", "icon", "displayThumbnail",
        "displayDetail", "appCatalog", "trackpadCatalog", "trackpadApps", "trackpadIcon", "extendedDisplay",
        "launchResult", "closeResult", "lockResult", "frameResult", "displayArrange", "overviewCursor", "files",
        "clip", "menu", "menuResult", "view", "backdrop", "connected", "disconnected"};
    static_assert(std::size(kNames) == std::variant_size_v<decltype(WorkspaceEvent::value)>);
    std::string text = kNames[event.value.index()];
    if (const auto* catalog = std::get_if<WorkspaceEvent::Catalog>(&event.value)) {
        nlohmann::json windows = nlohmann::json::array();
        for (const auto& window : catalog->catalog.windows)
            windows.push_back({{"id", window.id}, {"gen", window.generation}, {"bundle", window.bundleID}, {"app", window.app},
                               {"title", window.title}, {"minimized", window.minimized}});
        text += " " + nlohmann::json{{"host", catalog->catalog.host.value_or("")}, {"starting", catalog->catalog.starting},
                                     {"unavailable", catalog->catalog.unavailable},
                                     {"needsX11Session", catalog->catalog.needsX11Session}, {"windows", windows},
                                     {"apps", catalog->catalog.apps.size()}, {"displays", catalog->catalog.displays.size()}}
                              .dump();
    }
    return text;
}

// The device in Window mode with the receiver's own workspace model behind it: see `model` above.
int modelDevice(const std::string& host, const std::string& receiverID) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    TrustStore* trust = receiverPairedWithOne();
    if (!trust) return 2;
    bool invited = false;  // on the queue
    ModelDevice device;
    std::map<uint32_t, SharedPicture> shown;  // on the queue
    auto watchPictures = [&shown](WorkspaceModel& model) {
        auto send = model.send;
        model.send = [send](const nlohmann::ordered_json& message) {
            if (message.value("type", "") == "windowThumbnailRequest")
                std::cout << "thumbnails asked " << message["ids"].dump() << std::endl;
            return send(message);
        };
        model.observe([&shown, &model] {
            for (const auto& [id, picture] : model.pictures().thumbnails())
                if (std::exchange(shown[id], picture) != picture)
                    std::cout << "thumbnail " << id << " " << picture->width << std::endl;
        });
    };
    const bool listening = device.start(host, receiverID, *trust, nlohmann::json{{"ws", 1}}, watchPictures,
                                        [&invited](const WorkspaceEvent& event) {
        std::cout << "event " << describedEvent(event) << std::endl;
        if (std::holds_alternative<WorkspaceEvent::Connected>(event.value)) invited = true;
    });
    if (!listening) return device.finish(1);
    bool opened = false;  // on the queue
    waitOn(device.queue, device.live, std::chrono::minutes(30), [&] {
        // The picker opens once the session is there: the model asks for the catalog then and every 3 s.
        if (invited && !opened) {
            device.workspace->openWindowOverview();
            opened = true;
        }
        return opened && (!device.live || device.live->state() != TlsConnection::State::ready);
    });
    return device.finish(0);
}

// The model device opens its picker and, once the sender's app list names `bundle`, opens that app from
// the picker as a person would, asking for input control first; it prints the model's log lines, the
// sender's input states and each workspace request it sends.
int openAppDevice(const std::string& host, const std::string& receiverID, const std::string& bundle) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    TrustStore* trust = receiverPairedWithOne();
    if (!trust) return 2;
    bool invited = false;                                   // on the queue
    SessionInputWireState control = SessionInputWireState::off;  // on the queue
    ModelDevice device;
    device.inputState = [&](SessionInputWireState state) {
        control = state;
        std::cout << "input " << static_cast<int>(state) << std::endl;
        if (device.workspace) device.workspace->announceChange();
    };
    const bool listening = device.start(host, receiverID, *trust, nlohmann::json{{"ws", 1}}, [&](WorkspaceModel& model) {
        model.inputAllowed = [&invited] { return invited; };
        model.controlState = [&control] { return control; };
        model.requestControl = [&device] {
            if (device.live) sendFrame(device.live, R"({"type":"allowInputRequest","allowed":true})");
        };
        model.log = [](std::string_view line) { std::cout << line << std::endl; };
        // The device's screen, which its panes share.
        model.updateScreenGeometry(1024, 768, std::nullopt);
        auto send = model.send;
        model.send = [send](const nlohmann::ordered_json& message) {
            if (message.value("type", "") == "workspaceRequest") std::cout << "sent " << message.dump() << std::endl;
            return send(message);
        };
    }, [&invited](const WorkspaceEvent& event) {
        std::cout << "event " << describedEvent(event) << std::endl;
        if (std::holds_alternative<WorkspaceEvent::Connected>(event.value)) invited = true;
    });
    if (!listening) return device.finish(1);
    bool opened = false, started = false;  // on the queue
    waitOn(device.queue, device.live, std::chrono::minutes(30), [&] {
        WorkspaceModel& model = *device.workspace;
        if (invited && !opened) {
            model.openWindowOverview();
            opened = true;
        }
        if (opened && !started) {
            for (const auto& app : model.apps())
                if (app.bundleID == bundle) {
                    std::cout << "opening " << bundle << std::endl;
                    model.confirmAppFromPicker(app, false);
                    started = true;
                }
        }
        return opened && (!device.live || device.live->state() != TlsConnection::State::ready);
    }, [&] {
        // The sender reads app requests only once its session runs: asked again until the list comes.
        if (opened && device.workspace->apps().empty()) device.workspace->refreshCatalog();
    });
    return device.finish(0);
}

int exportFromDevice(const std::string& host, const std::string& receiverID, const fs::path& go) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    TrustStore* trust = receiverPairedWithOne();
    if (!trust) return 2;
    std::vector<std::string> logged;  // on the queue
    ModelDevice device;
    SerialQueue& queue = device.queue;
    std::shared_ptr<TlsConnection>& live = device.live;
    auto finish = [&](int status) { return device.finish(status); };
    const bool listening = device.start(host, receiverID, *trust, nlohmann::json::object(), [&logged, &device](WorkspaceModel&) {
        device.files->log = [&logged](std::string_view line) {
            std::cout << line << std::endl;
            logged.emplace_back(line);
        };
    }, {});
    if (!listening) return finish(1);
    RemoteFilesModel::State seen;
    auto files = [&]() -> RemoteFilesModel& { return *device.files; };
    // The sender's welcome offers its files; the browser opens and asks for access, again each second while
    // requests made before the computer captures are dropped without a word.
    const bool offered = waitOn(queue, live, std::chrono::seconds(120), [&] { return files().state().available; });
    if (!offered) {
        std::cout << "files not offered" << std::endl;
        return finish(1);
    }
    queue.sync([&] { files().setOpen(true); });
    waitOn(queue, live, std::chrono::seconds(60), [&] {
        const auto access = files().state().access;
        return access != RemoteFilesModel::Access::unknown && access != RemoteFilesModel::Access::asking;
    }, [&] {
        if (files().state().access == RemoteFilesModel::Access::unknown)
            files().sendRequest("state", nlohmann::ordered_json::object(), files().issueRequestID());
    });
    // Sharing one folder, it is listed at once.
    const bool listed = waitOn(queue, live, std::chrono::seconds(30), [&] {
        seen = files().state();
        return seen.access == RemoteFilesModel::Access::ready && seen.location.root && !seen.loading &&
               (!seen.entries.empty() || seen.folderError);
    });
    std::cout << "access " << accessName(seen.access) << std::endl;
    if (!listed) return finish(1);
    std::string names;
    for (const auto& entry : seen.visibleEntries) names += " " + entry.name;
    std::cout << "listed" << names << std::endl;
    // The files listed, once the test has had its say about them.
    if (!waitOn(queue, live, std::chrono::seconds(60), [&] { return fs::exists(go); })) {
        std::cout << "never told to export" << std::endl;
        return finish(1);
    }
    std::string batch;
    queue.sync([&] {
        std::vector<std::pair<std::string, std::vector<std::string>>> chosen;
        for (const auto& entry : seen.visibleEntries) {
            auto path = seen.location.path;
            path.push_back(entry.name);
            chosen.emplace_back(*seen.location.root, std::move(path));
        }
        batch = files().exportFiles(chosen);
    });
    std::cout << "export batch=" << batch << std::endl;
    const std::string ready = "files export: batch=" + batch.substr(0, 8) + " ready ";
    const bool exported = waitOn(queue, live, std::chrono::seconds(60), [&] {
        return std::any_of(logged.begin(), logged.end(), [&](const std::string& line) { return line.rfind(ready, 0) == 0; });
    });
    queue.sync([&] {
        if (const auto& made = files().state().exported)
            for (const auto& url : made->urls) std::cout << "exported " << url << std::endl;
    });
    return finish(exported ? 0 : 1);
}

}  // namespace

namespace velkora {
// The relay device of RelayDevice.cpp.
int relayDevice(const std::string& relayHost, const std::string& relayPort, const std::string& pictureFile);
}  // namespace velkora

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "relay-device" && argc == 5) return velkora::relayDevice(argv[2], argv[3], argv[4]);
    if (command == "pair" && argc == 4) return pair(argv[2], argv[3]);
    if (command == "dial" && argc == 5) return dial(argv[2], argv[3], argv[4]);
    if (command == "invite" && argc == 6) return invite(argv[2], argv[3], argv[4], argv[5]);
    if (command == "invite" && argc == 8 && std::string(argv[6]) == "deep" && std::atol(argv[7]) > 0)
        return invite(argv[2], argv[3], argv[4], argv[5], std::atol(argv[7]));
    if (command == "device" && argc == 5 && std::string(argv[4]) == "settings") return deviceWithSettings(argv[2], argv[3]);
    if (command == "device" && argc == 6 && std::string(argv[4]) == "window") return deviceInWindowMode(argv[2], argv[3], argv[5]);
    if (command == "device" && argc == 7 && std::string(argv[4]) == "window") {
        auto members = nlohmann::json::parse(argv[6], nullptr, false);
        if (!members.is_object()) return 2;
        return deviceInWindowMode(argv[2], argv[3], argv[5], std::move(members));
    }
    if (command == "device" && argc == 5 && std::string(argv[4]) == "deep") return deviceSendingDeepMessages(argv[2], argv[3]);
    if (command == "device" && argc == 5 && std::string(argv[4]) == "pings") return deviceHearingPings(argv[2], argv[3]);
    if (command == "device" && argc == 5 && std::string(argv[4]) == "cursor") return deviceHearingCursor(argv[2], argv[3]);
    if (command == "device" && argc == 5 && std::string(argv[4]) == "pictures") return deviceCountingPictures(argv[2], argv[3]);
    if (command == "device" && argc == 5 && std::string(argv[4]) == "decoded") return deviceDecodingPictures(argv[2], argv[3]);
    if (command == "device" && (argc == 4 || argc == 5)) return device(argv[2], argv[3], argc == 5 ? argv[4] : "");
    if (command == "device" && argc == 6 && std::string(argv[4]) == "clip") {
        char* end = nullptr;
        const long long bytes = std::strtoll(argv[5], &end, 10);
        if (*argv[5] && !*end && bytes > 0) return device(argv[2], argv[3], "clip", bytes);
    }
    if (command == "export" && argc == 5) return exportFromDevice(argv[2], argv[3], argv[4]);
    if (command == "model" && argc == 4) return modelDevice(argv[2], argv[3]);
    if (command == "open-app" && argc == 5) return openAppDevice(argv[2], argv[3], argv[4]);
    if (command == "knock" && (argc == 3 || argc == 4)) return knock(argv[2], argc == 4 ? argv[3] : "");
    if (command == "meet" && argc == 5) return meet(argv[2], argv[3], argv[4]);
    if (command == "remote-pair" && argc == 4) return remotePair(argv[2], argv[3]);
    if (command == "remote-pair" && argc == 5) {
        char* end = nullptr;
        const long port = std::strtol(argv[4], &end, 10);
        if (*argv[4] && !*end && port > 0 && port < 65536) return remotePair(argv[2], argv[3], uint16_t(port));
    }
    if (command == "flood" && argc == 6) return flood(argv[2], argv[3], argv[4], argv[5]);
    if (command == "pairing-deep" && argc == 5) return pairingDeep(argv[2], argv[3], argv[4]);
    if (command == "talking-flood" && argc >= 6)
        return talkingFlood(argv[2], argv[3], argv[4], std::vector<std::string>(argv + 5, argv + argc));
    if (command == "knock-talking" && argc >= 4) return knockTalking(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    std::cerr << "usage: endtoend_driver pair <senderHome> <receiverHome> | meet <host> <receiverID> <senderHome> | remote-pair <host> <deviceHome> [<port>] | flood <host> <receiverID> <senderHome> <floodAddress> | pairing-deep <host> <receiverID> <senderHome> | talking-flood <host> <receiverID> <senderHome> <floodAddress>... | knock <host> [<floodAddress>] | knock-talking <host> <floodAddress>... | invite <host> <receiverID> <senderHome> <invitationID> [deep <count>] | device <host> <receiverID> [clip [<bytes>] | control | settings | deep | pings | window <script> [<helloMembers>] | <script>] | export <host> <receiverID> <go> | model <host> <receiverID> | dial <host> <receiverID> <senderHome>\n";
    return 2;
}
