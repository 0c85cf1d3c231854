/*
 * Runs a small socket server whose state lives on one strand: `accept` takes a connection,
 * `readRequest` reads one frame, `parse` turns its body into a `Request` and `answer` picks the
 * reply. The test thread reaches the same state through `onStrand`, which posts a step and blocks
 * until it has run, so a change is in place when the call returns. Sockets are kept alive by the
 * handlers waiting on them, while the member lists hold weak pointers used for closing, notifying
 * and counting. Socket operations are counted through `tracked`, and the destructor waits for that
 * count to reach zero.
 */
#pragma once
// A USB multiplexer service for tests, written from its protocol: a UNIX socket in a private folder;
// 16-byte little-endian headers and XML property-list bodies; "ListDevices" answered with the attached
// devices, "Listen" with a result and then "Attached"/"Detached" notifications, "Connect" with a result
// and, on success, a byte tunnel to the loopback TCP port the test gave for that device port. It runs on
// the shared io_context; the test thread attaches and detaches devices (a detach closes the device's
// tunnels, as the service does). The tunnels can be made in another network namespace, so that a device
// port reaches a program there. Needs libplist.
#include <fcntl.h>
#include <plist/plist.h>
#include <sched.h>
#include <unistd.h>

#include <asio.hpp>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/AsioQueue.h"

namespace velkora::testing {

class FakeUsbmuxd {
public:
    // What a client asked, as the service read it.
    struct Request {
        std::string messageType;
        // Empty when the key is absent or is not an unsigned integer; a "Connect" without it gets
        // result 2.
        std::optional<uint64_t> deviceID;
        // Kept as it came, with its two bytes swapped: a client asking for device port 62078
        // (0xF27E) shows here as 32498 (0x7EF2).
        std::optional<uint64_t> portNumber;
        std::string progName;
        std::string clientVersion;
    };

    explicit FakeUsbmuxd(std::filesystem::path path)
        : path_(std::move(path)), strand_(asio::make_strand(sharedIoContext())), acceptor_(strand_) {
        // `bind` fails if a file already exists at the path, so one left there is removed first.
        std::filesystem::remove(path_);
        asio::local::stream_protocol::endpoint endpoint(path_.string());
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        // The socket listens before the constructor returns, so a client may connect at once; it
        // waits in the backlog until the posted `accept` runs.
        acceptor_.listen();
        asio::post(strand_, [this] { accept(); });
    }

    ~FakeUsbmuxd() {
        // Closing makes the waiting reads, writes and accepts complete with an error. A handler
        // already queued with success runs after this step and finds `stopped_` set, so it starts
        // nothing new.
        onStrand([this] {
            std::error_code ignored;
            acceptor_.close(ignored);
            for (auto& weak : open_)
                if (auto s = weak.lock()) s->close(ignored);
            for (auto& weak : tunnels_)
                if (auto s = weak.lock()) s->close(ignored);
            stopped_ = true;
        });
        // Pending handlers still hold this object's strand; wait until none is left.
        std::unique_lock lock(mutex_);
        // Returns only if the shared io_context is still running, since a handler that is never
        // run never lowers the count.
        idle_.wait(lock, [&] { return inFlight_ == 0; });
    }

    const std::filesystem::path& path() const { return path_; }

    // Attaches a device; `ports` maps its device ports to loopback TCP ports (a port left out refuses).
    // With a name, the device's lockdown port answers the name request.
    void attach(uint64_t deviceID, std::string udid, std::map<uint16_t, uint16_t> ports = {},
                std::string connectionType = "USB", std::string name = "") {
        onStrand([=, this] {
            // Stored before the notice goes out, because `properties` looks the device up and
            // throws when it is missing. Attaching an ID again replaces its entry and notifies
            // again.
            devices_[deviceID] = Device{udid, ports, connectionType, name};
            notify("<key>MessageType</key><string>Attached</string><key>DeviceID</key><integer>" + std::to_string(deviceID) +
                   "</integer><key>Properties</key>" + properties(deviceID));
        });
    }
    void detach(uint64_t deviceID) {
        onStrand([=, this] {
            devices_.erase(deviceID);
            std::error_code ignored;
            // For a device without tunnels, `[]` makes an empty list, which the erase below
            // removes again. The "Detached" notice goes out even for an ID that was not attached.
            for (auto& [unix, tcp] : deviceTunnels_[deviceID]) {
                if (auto s = unix.lock()) s->close(ignored);
                if (auto s = tcp.lock()) s->close(ignored);
            }
            deviceTunnels_.erase(deviceID);
            notify("<key>MessageType</key><string>Detached</string><key>DeviceID</key><integer>" + std::to_string(deviceID) +
                   "</integer>");
        });
    }
    // The next request is answered with these bytes instead (and the connection then closed).
    void answerNextWith(std::string bytes) {
        // Replies queue up, one for each request in order of arrival. A stalled request does not
        // use one up, as `answer` looks at stalls first.
        onStrand([=, this] { rawReplies_.push_back(bytes); });
    }
    // The next request is read and never answered (the connection stays open).
    void stallNextRequest() {
        onStrand([this] { ++stalls_; });
    }
    // The tunnels' TCP connections are made in the network namespace of that name (`ip netns`).
    void tunnelInNamespace(std::string name) {
        // Affects tunnels opened from now on; those already open stay where they are. An empty
        // name goes back to the process's own namespace.
        onStrand([=, this] { namespace_ = name; });
    }
    // Closes every listening connection.
    void dropListeners() {
        onStrand([this] {
            std::error_code ignored;
            // Closing ends the read in `watchClose`, whose handler holds the socket, so the socket
            // is then released.
            for (auto& weak : listeners_)
                if (auto s = weak.lock()) s->close(ignored);
            listeners_.clear();
        });
    }
    std::vector<Request> requests() {
        std::vector<Request> copy;
        onStrand([&] { copy = requests_; });
        return copy;
    }
    size_t listenerCount() {
        size_t count = 0;
        onStrand([&] {
            // A listener's weak pointer expires once `watchClose` has seen the client close and
            // let go of the socket, so the count can lag briefly behind the client.
            for (auto& weak : listeners_) count += !weak.expired();
        });
        return count;
    }

    // An XML property list whose root dictionary holds `entries`.
    static std::string plistXml(const std::string& entries) {
        // `entries` goes in as it stands: device names and serials in it must already be valid XML
        // text.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>" +
               entries + "</dict></plist>\n";
    }
    // A frame: the header (total length, version 1, type 8, tag) and the body.
    static std::string frame(const std::string& body, uint32_t tag = 1) {
        std::string out;
        auto put = [&](uint32_t v) {
            // Lowest byte first: a 100-byte body gives a total of 116 (0x74), sent as 74 00 00 00.
            // The total includes the 16 bytes of the header itself.
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        put(static_cast<uint32_t>(body.size() + 16));
        put(1);
        put(8);
        put(tag);
        return out + body;
    }

private:
    using Socket = asio::local::stream_protocol::socket;
    struct Device {
        std::string udid;
        std::map<uint16_t, uint16_t> ports;
        std::string connectionType;
        std::string name;
    };

    // Runs `step` on the strand and waits for it.
    template <class F>
    void onStrand(F step) {
        std::mutex done;
        std::condition_variable cv;
        bool finished = false;
        // Must not be called from a handler on the strand: the posted step could not start until
        // that handler returned, and the wait would never end. Capturing by reference is fine
        // because the caller's frame outlives the step.
        asio::post(strand_, [&] {
            step();
            std::lock_guard lock(done);
            finished = true;
            // Notified with the lock held, so the waiter cannot return and destroy `cv` while it
            // is still in use.
            cv.notify_one();
        });
        std::unique_lock lock(done);
        cv.wait(lock, [&] { return finished; });
    }
    // Counts a handler in flight so the destructor can wait for the last one.
    template <class F>
    auto tracked(F handler) {
        {
            std::lock_guard lock(mutex_);
            // Counted when the operation is started, not when it completes. A handler that starts
            // another operation raises the count before its own is taken off, so a chain of reads
            // never shows zero halfway.
            ++inFlight_;
        }
        return asio::bind_executor(strand_, [this, handler = std::move(handler)](auto&&... args) mutable {
            handler(std::forward<decltype(args)>(args)...);
            std::lock_guard lock(mutex_);
            if (--inFlight_ == 0) idle_.notify_all();
        });
    }

    std::string properties(uint64_t id) const {
        const Device& d = devices_.at(id);
        return "<dict><key>ConnectionType</key><string>" + d.connectionType + "</string><key>DeviceID</key><integer>" +
               std::to_string(id) + "</integer><key>SerialNumber</key><string>" + d.udid + "</string></dict>";
    }
    void notify(const std::string& entries) {
        // Listeners that have gone are skipped. Notices carry tag 0, while replies use the default
        // tag 1.
        for (auto& weak : listeners_)
            if (auto s = weak.lock()) write(s, frame(plistXml(entries), 0));
    }
    void write(const std::shared_ptr<Socket>& socket, std::string bytes) {
        // The handler shares ownership of the bytes, since asio needs them to stay in place until
        // the write ends. It holds the socket too: after a plain reply nothing else does, so the
        // connection closes and serves a single request.
        auto buffer = std::make_shared<std::string>(std::move(bytes));
        asio::async_write(*socket, asio::buffer(*buffer), tracked([socket, buffer](const std::error_code&, size_t) {}));
    }

    void accept() {
        if (stopped_) return;
        auto socket = std::make_shared<Socket>(strand_);
        acceptor_.async_accept(*socket, tracked([this, socket](const std::error_code& ec) {
            // An error ends the accept loop, which is how closing the acceptor stops it.
            if (ec || stopped_) return;
            open_.push_back(socket);
            readRequest(socket);
            accept();
        }));
    }

    void readRequest(std::shared_ptr<Socket> socket) {
        auto header = std::make_shared<std::string>(16, '\0');
        asio::async_read(*socket, asio::buffer(*header), tracked([this, socket, header](const std::error_code& ec, size_t) {
            if (ec || stopped_) return;
            uint32_t total = 0;
            for (int i = 0; i < 4; ++i) total |= static_cast<uint32_t>(static_cast<uint8_t>((*header)[i])) << (8 * i);
            // Below 16 the subtraction for the body size would wrap around; above 1 MiB the frame
            // is refused. A total of exactly 16 means an empty body. The other header fields are
            // not looked at.
            if (total < 16 || total > (1u << 20)) return socket->close();
            auto body = std::make_shared<std::string>(total - 16, '\0');
            asio::async_read(*socket, asio::buffer(*body), tracked([this, socket, body](const std::error_code& ec, size_t) {
                if (ec || stopped_) return;
                answer(socket, parse(*body));
            }));
        }));
    }

    static Request parse(const std::string& xml) {
        Request request;
        plist_t root = nullptr;
        plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
        // A body that does not parse gives a request with no message type, which `answer` still
        // records and, unless told otherwise by the test, answers with result 1.
        if (!root) return request;
        auto text = [&](const char* key) {
            plist_t node = plist_dict_get_item(root, key);
            char* value = nullptr;
            if (node && plist_get_node_type(node) == PLIST_STRING) plist_get_string_val(node, &value);
            std::string out = value ? value : "";
            // libplist hands out a copy that the caller frees; freeing null does nothing when the
            // key was missing or not a string.
            std::free(value);
            return out;
        };
        auto number = [&](const char* key) -> std::optional<uint64_t> {
            plist_t node = plist_dict_get_item(root, key);
            if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return value;
        };
        request.messageType = text("MessageType");
        request.progName = text("ProgName");
        request.clientVersion = text("ClientVersionString");
        request.deviceID = number("DeviceID");
        request.portNumber = number("PortNumber");
        plist_free(root);
        return request;
    }

    void answer(const std::shared_ptr<Socket>& socket, const Request& request) {
        // Recorded before anything else, so stalled and scripted requests show up in `requests` as
        // well.
        requests_.push_back(request);
        if (stalls_ > 0) {
            --stalls_;
            // The pending read keeps the socket open; without it the last reference would go and
            // the client would see a close instead of silence.
            return watchClose(socket);
        }
        if (!rawReplies_.empty()) {
            auto bytes = std::make_shared<std::string>(rawReplies_.front());
            rawReplies_.erase(rawReplies_.begin());
            asio::async_write(*socket, asio::buffer(*bytes), tracked([socket, bytes](const std::error_code&, size_t) {
                std::error_code ignored;
                // Ends the stream after the scripted bytes, so the client reads them and then end
                // of file. The socket itself closes when this handler is released.
                socket->shutdown(Socket::shutdown_send, ignored);
            }));
            return;
        }
        // Results used below: 0 for success, 1 for an unknown message type, 2 for an unknown
        // device and 3 for a port that cannot be reached.
        auto result = [](int number) {
            return frame(plistXml("<key>MessageType</key><string>Result</string><key>Number</key><integer>" +
                                  std::to_string(number) + "</integer>"));
        };
        if (request.messageType == "ListDevices") {
            std::string list;
            for (const auto& [id, device] : devices_)
                list += "<dict><key>DeviceID</key><integer>" + std::to_string(id) +
                        "</integer><key>MessageType</key><string>Attached</string><key>Properties</key>" + properties(id) +
                        "</dict>";
            return write(socket, frame(plistXml("<key>DeviceList</key><array>" + list + "</array>")));
        }
        if (request.messageType == "Listen") {
            listeners_.push_back(socket);
            write(socket, result(0));
            return watchClose(socket);
        }
        if (request.messageType != "Connect") return write(socket, result(1));
        auto device = request.deviceID ? devices_.find(*request.deviceID) : devices_.end();
        if (device == devices_.end()) return write(socket, result(2));
        const uint16_t wire = static_cast<uint16_t>(request.portNumber.value_or(0));
        // The client sends the port in network byte order inside an integer: 32498 (0x7EF2)
        // becomes 0xF27E, which is 62078.
        const uint16_t port = static_cast<uint16_t>((wire >> 8) | (wire << 8));
        if (port == 62078 && !device->second.name.empty()) {
            write(socket, result(0));
            return answerLockdown(socket, device->second.name);
        }
        auto mapped = device->second.ports.find(port);
        if (mapped == device->second.ports.end()) return write(socket, result(3));
        auto tcp = std::make_shared<asio::ip::tcp::socket>(strand_);
        // Opened before connecting, because a socket belongs to the namespace it was created in
        // and `async_connect` keeps a socket that is already open. The loopback address below is
        // therefore that namespace's own.
        if (!openInNamespace(*tcp)) return write(socket, result(3));
        tunnels_.push_back(tcp);
        // Registered before the connect finishes, so a detach in the meantime closes both ends.
        deviceTunnels_[*request.deviceID].emplace_back(socket, tcp);
        tcp->async_connect({asio::ip::make_address("127.0.0.1"), mapped->second},
                           tracked([this, socket, tcp, result](const std::error_code& ec) {
                               if (stopped_) return;
                               if (ec) return write(socket, result(3));
                               // The result goes out before either pump starts, as the client
                               // expects it ahead of the tunnel's bytes.
                               write(socket, result(0));
                               pump(socket, tcp);
                               pump(tcp, socket);
                           }));
    }

    // Opens the socket in the tunnels' namespace: this thread enters it for the one call and goes back.
    bool openInNamespace(asio::ip::tcp::socket& tcp) {
        std::error_code ec;
        if (namespace_.empty()) {
            tcp.open(asio::ip::tcp::v4(), ec);
            return !ec;
        }
        // Opened before switching, as the way back. Namespaces are entered per thread, hence
        // `thread-self`. A missing namespace or a lack of privilege makes `setns` or the open
        // fail, and the client gets result 3.
        const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int other = ::open(("/var/run/netns/" + namespace_).c_str(), O_RDONLY | O_CLOEXEC);
        bool opened = false;
        if (own >= 0 && other >= 0 && setns(other, CLONE_NEWNET) == 0) {
            tcp.open(asio::ip::tcp::v4(), ec);
            opened = !ec;
            if (setns(own, CLONE_NEWNET) != 0) std::abort();  // a pool thread must not stay in the namespace
        }
        if (own >= 0) ::close(own);
        if (other >= 0) ::close(other);
        return opened;
    }

    // Reads the lockdown request on a tunnel and answers with the device's name.
    void answerLockdown(std::shared_ptr<Socket> socket, std::string name) {
        auto length = std::make_shared<std::array<uint8_t, 4>>();
        asio::async_read(*socket, asio::buffer(*length), tracked([this, socket, length, name](const std::error_code& ec, size_t) {
            if (ec || stopped_) return;
            // Lockdown lengths are big-endian, unlike the frame header, and do not count their own
            // four bytes.
            const uint32_t n = (uint32_t((*length)[0]) << 24) | ((*length)[1] << 16) | ((*length)[2] << 8) | (*length)[3];
            auto body = std::make_shared<std::string>(n, '\0');
            asio::async_read(*socket, asio::buffer(*body), tracked([this, socket, body, name](const std::error_code& ec, size_t) {
                // A plain text search is enough to recognise the name request; for anything else
                // the socket is released without an answer.
                if (ec || stopped_ || body->find("DeviceName") == std::string::npos) return;
                std::string reply = plistXml("<key>Value</key><string>" + name + "</string>");
                std::string out;
                // Highest byte first: a reply of 300 bytes (0x12C) is preceded by 00 00 01 2C.
                for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((reply.size() >> shift) & 0xFF));
                write(socket, out + reply);
            }));
        }));
    }

    // Reads a listening connection until the client closes it.
    void watchClose(std::shared_ptr<Socket> socket) {
        // Bytes that arrive are dropped. The handler's copy of the socket keeps the connection
        // alive, and the first error ends the chain and lets it go.
        auto byte = std::make_shared<char>();
        socket->async_read_some(asio::buffer(byte.get(), 1), tracked([this, socket, byte](const std::error_code& ec, size_t) {
            if (!ec && !stopped_) watchClose(socket);
        }));
    }

    template <class From, class To>
    void pump(std::shared_ptr<From> from, std::shared_ptr<To> to) {
        // Carries one direction of a tunnel. The next read starts only after the whole chunk is
        // written, so bytes keep their order and at most 4096 are held at a time.
        auto buffer = std::make_shared<std::array<char, 4096>>();
        from->async_read_some(asio::buffer(*buffer), tracked([this, from, to, buffer](const std::error_code& ec, size_t n) {
            std::error_code ignored;
            if (ec || stopped_) {
                // Passes on the end of the stream as a half-close, so the opposite direction can
                // still finish.
                to->shutdown(asio::socket_base::shutdown_send, ignored);
                return;
            }
            asio::async_write(*to, asio::buffer(*buffer, n), tracked([this, from, to, buffer](const std::error_code& ec, size_t) {
                if (!ec && !stopped_) pump(from, to);
            }));
        }));
    }

    std::filesystem::path path_;
    // Declared before `acceptor_`, which is constructed from it. All the state below up to
    // `stopped_` is touched only on this strand once the constructor is done.
    Strand strand_;
    asio::local::stream_protocol::acceptor acceptor_;
    std::map<uint64_t, Device> devices_;
    std::vector<std::weak_ptr<Socket>> listeners_;
    std::vector<std::weak_ptr<Socket>> open_;
    std::vector<std::weak_ptr<asio::ip::tcp::socket>> tunnels_;
    std::map<uint64_t, std::vector<std::pair<std::weak_ptr<Socket>, std::weak_ptr<asio::ip::tcp::socket>>>> deviceTunnels_;
    std::string namespace_;
    int stalls_ = 0;
    std::vector<std::string> rawReplies_;
    std::vector<Request> requests_;
    bool stopped_ = false;
    // Guards `inFlight_` alone; the other members rely on the strand.
    std::mutex mutex_;
    std::condition_variable idle_;
    int inFlight_ = 0;
};

}  // namespace velkora::testing
