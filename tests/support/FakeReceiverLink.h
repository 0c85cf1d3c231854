#pragma once
// A receiver session connection that records the frames sent on it. Sends complete at once unless the
// test holds them (`holdSends`), then `completeHeldSends` finishes them, optionally with an error. Reads
// wait until the test delivers bytes (`deliver`); `end` reports the connection's failure.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "receiver/session/ReceiverSessionLink.h"

namespace velkora::testing {

class FakeReceiverLink final : public ReceiverSessionLink {
public:
    bool ready = true;
    bool holdSends = false;
    std::optional<std::string> sendError;
    std::optional<NetworkPath> path;
    std::optional<ConnectionEndpoint> remote;
    std::optional<std::string> key;
    bool cancelled = false;
    bool closedGracefully = false;
    bool quic = false;
    std::shared_ptr<QUICReceiverGroup> group;       // the QUIC connection it is the control stream of
    bool closed = false;                            // closed through `close`
    std::optional<QUICApplicationError> closeCode;  // the code it was closed with

    bool isReady() const override { return ready && !cancelled; }
    void send(std::string bytes, SendCompletion completion) override {
        {
            std::lock_guard guard(lock_);
            frames_.push_back(std::move(bytes));
            if (holdSends) {
                held_.push_back(std::move(completion));
                return;
            }
        }
        if (completion) completion(sendError);
    }
    void completeHeldSends(std::optional<std::string> error = std::nullopt) {
        std::vector<SendCompletion> held;
        {
            std::lock_guard guard(lock_);
            held.swap(held_);
        }
        for (auto& completion : held)
            if (completion) completion(error);
    }
    std::optional<NetworkPath> currentPath() const override { return path; }
    std::optional<ConnectionEndpoint> endpoint() const override { return remote; }
    std::optional<std::string> peerKey() const override { return key; }
    void cancel() override { cancelled = true; }
    void closeGracefully() override { closedGracefully = true; }
    void close(std::optional<QUICApplicationError> code) override {
        cancelled = closed = true;
        closeCode = code;
    }
    bool isQUIC() const override { return quic; }
    std::shared_ptr<QUICReceiverGroup> quicGroup() const override { return group; }
    void receiveSome(size_t maximum, ReceiveCompletion completion) override {
        std::lock_guard guard(lock_);
        readMaximums_.push_back(maximum);
        reads_.push_back(std::move(completion));
    }
    void setEndHandler(std::function<void()> handler) override {
        std::lock_guard guard(lock_);
        endHandler_ = std::move(handler);
    }
    // Completes the oldest waiting read; false when none waits.
    bool deliver(std::string bytes, bool ended = false, std::optional<std::string> error = std::nullopt) {
        ReceiveCompletion read;
        {
            std::lock_guard guard(lock_);
            if (reads_.empty()) return false;
            read = std::move(reads_.front());
            reads_.erase(reads_.begin());
        }
        read(std::move(bytes), ended, std::move(error));
        return true;
    }
    size_t waitingReads() const {
        std::lock_guard guard(lock_);
        return reads_.size();
    }
    // The maximum of every read asked for so far.
    std::vector<size_t> readMaximums() const {
        std::lock_guard guard(lock_);
        return readMaximums_;
    }
    // The connection failed.
    void end() {
        std::function<void()> handler;
        {
            std::lock_guard guard(lock_);
            ready = false;
            handler = endHandler_;
        }
        if (handler) handler();
    }

    std::vector<std::string> frames() const {
        std::lock_guard guard(lock_);
        return frames_;
    }
    // The JSON of each frame (after its 4-byte length).
    std::vector<nlohmann::json> messages() const {
        std::vector<nlohmann::json> out;
        for (const auto& frame : frames()) out.push_back(nlohmann::json::parse(frame.substr(4)));
        return out;
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& message : messages()) out.push_back(message.value("type", ""));
        return out;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> frames_;
    std::vector<SendCompletion> held_;
    std::vector<ReceiveCompletion> reads_;
    std::vector<size_t> readMaximums_;
    std::function<void()> endHandler_;
};

}  // namespace velkora::testing
