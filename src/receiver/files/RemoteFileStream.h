#pragma once
// Reading one open remote file by ranges: every "data" piece must continue the oldest outstanding range
// exactly and stay within it, and every range ends with the sender's digest of it (the first 8 bytes of its
// SHA-256 in lower-case hexadecimal). Anything else fails the stream, and a failed stream completes every
// outstanding read with nothing and accepts nothing more. Main actor only.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "workspace/client/messages/RemoteFilesReply.h"

namespace velkora {

class RemoteFileStream {
public:
    using Done = std::function<void(std::optional<std::vector<uint8_t>> bytes)>;
    using Send = std::function<bool(const std::string& op, nlohmann::ordered_json payload, int64_t req)>;

    RemoteFileStream(int64_t x, int64_t size, std::optional<std::string> uti, Send send, std::function<int64_t()> nextReq);
    ~RemoteFileStream();
    RemoteFileStream(const RemoteFileStream&) = delete;
    RemoteFileStream& operator=(const RemoteFileStream&) = delete;

    int64_t handle() const { return x_; }
    int64_t size() const { return size_; }
    const std::optional<std::string>& uti() const { return uti_; }
    const std::optional<std::string>& failure() const { return failed_; }

    // Asks for `n` bytes at `o`; `done` gets them once the range is verified, or nothing on failure.
    void read(int64_t o, int64_t n, Done done);
    // A "data" or "read" reply for this stream's handle.
    void receive(const RemoteFilesReply& reply);
    void fail(const std::string& reason);
    // Fails the stream ("closed") and tells the sender to close its handle.
    void close();

private:
    struct Read;
    int64_t x_;
    int64_t size_;
    std::optional<std::string> uti_;
    Send send_;
    std::function<int64_t()> nextReq_;
    std::vector<std::unique_ptr<Read>> reads_;
    std::optional<std::string> failed_;
};

}  // namespace velkora
