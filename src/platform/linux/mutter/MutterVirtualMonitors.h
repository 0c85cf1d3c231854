#pragma once
// Virtual monitors of GNOME's compositor: a screen-cast session records a virtual monitor (RecordVirtual),
// which the compositor makes at the size its PipeWire stream negotiates and keeps for as long as the
// stream is consumed. The monitor's stream, without the pointer, is consumed from the moment it is
// shown; a capture of that display without the pointer takes the same stream over
// (`MutterVirtualStreams::find`) instead of recording the monitor a second time, and gives it back when
// it stops. Destroying the monitor ends its session, and the
// compositor takes the monitor off the desktop.
// The compositor names the new monitor by a connector of its own: it is the one GetCurrentState shows
// after the stream started that it did not show before, at the negotiated size.
// Thread-safe: the factory, its monitors and the streams may be used from any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/displays/VirtualMonitors.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/pipewire/PipeWireStream.h"

namespace velkora {

class MutterCastSession;

// One virtual monitor's session and stream. Pictures and the stream's end go to the consumer attached
// now; with none attached they are not delivered (the newest picture is kept for the next consumer, who
// gets it at once: a still monitor sends no picture of its own).
class MutterVirtualStream : public std::enable_shared_from_this<MutterVirtualStream> {
public:
    explicit MutterVirtualStream(std::unique_ptr<MutterCastSession> session);
    ~MutterVirtualStream();
    MutterVirtualStream(const MutterVirtualStream&) = delete;
    MutterVirtualStream& operator=(const MutterVirtualStream&) = delete;

    // Set once, before the stream is shared.
    void setConnector(std::string connector) { connector_ = std::move(connector); }
    const std::string& connector() const { return connector_; }
    uint32_t displayID() const { return mutterDisplayID(connector_); }
    uint32_t nodeID() const;
    // The PipeWire events to hand to the stream that consumes the session's node, and that stream.
    PipeWireStreamEvents events();
    void adoptStream(std::shared_ptr<PipeWireStream> stream);

    // From now on pictures and the end go to `events`, posted on `executor`; returns the attachment's
    // token. A stream that already ended tells the new consumer so at once.
    uint64_t attach(PipeWireStreamEvents events, std::shared_ptr<Executor> executor);
    // Ends the attachment `token` (a later attachment stays).
    void detach(uint64_t token);
    // Reads the session's news; false once the compositor closed it or the stream ended.
    bool alive();
    std::string endReason();
    // Stops the stream and the session: the compositor takes the monitor away.
    void close();

private:
    void frameCame(PipeWireFrame frame);
    void stopped(Error error);

    std::mutex mutex_;
    std::unique_ptr<MutterCastSession> session_;
    std::shared_ptr<PipeWireStream> stream_;
    std::string connector_;
    std::optional<PipeWireFrame> newest_;  // kept while no one is attached
    std::optional<Error> ended_;
    uint64_t token_ = 0;
    PipeWireStreamEvents consumer_;
    std::shared_ptr<Executor> consumerExecutor_;
};

// The virtual monitors shown now, by display ID; shared by the factory and the capture service.
class MutterVirtualStreams {
public:
    void add(const std::shared_ptr<MutterVirtualStream>& stream);
    void remove(uint32_t displayID);
    std::shared_ptr<MutterVirtualStream> find(uint32_t displayID);
    // The connectors of the monitors shown now.
    std::set<std::string> connectors();

    // Held while a monitor is being made, so that two new monitors are not taken for each other.
    std::mutex creation;

private:
    std::mutex mutex_;
    std::map<uint32_t, std::weak_ptr<MutterVirtualStream>> streams_;
};

// The connector of the monitor that is new in `state`: not one of `known`, shown on the desktop, with a
// current mode of `width` x `height`. None when there is no such monitor, or more than one.
std::optional<std::string> newVirtualConnector(const MutterDisplayState& state, const std::set<std::string>& known,
                                               int width, int height);

class MutterVirtualMonitors final : public VirtualMonitorFactory {
public:
    explicit MutterVirtualMonitors(std::shared_ptr<MutterVirtualStreams> streams) : streams_(std::move(streams)) {}
    std::unique_ptr<VirtualMonitor> make(const VirtualMonitorDescriptor& descriptor) override;
    // The compositor scales each monitor on its own: the monitor takes the receiver's scale (at least 1).
    double pixelsPerPoint(double statedScale) override;

private:
    class Monitor;
    std::shared_ptr<MutterVirtualStreams> streams_;
};

}  // namespace velkora
