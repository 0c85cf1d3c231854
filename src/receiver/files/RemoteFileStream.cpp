#include "receiver/files/RemoteFileStream.h"


#include <nlohmann/json.hpp>

#include "foundation/ShortDigest.h"

namespace velkora {

struct RemoteFileStream::Read {
    int64_t o = 0;
    int64_t n = 0;
    std::vector<uint8_t> data;
    Done done;
};

RemoteFileStream::RemoteFileStream(int64_t x, int64_t size, std::optional<std::string> uti, Send send,
                                   std::function<int64_t()> nextReq)
    : x_(x), size_(size), uti_(std::move(uti)), send_(std::move(send)), nextReq_(std::move(nextReq)) {}

RemoteFileStream::~RemoteFileStream() = default;

void RemoteFileStream::read(int64_t o, int64_t n, Done done) {
    if (failed_) {
        if (done) done(std::nullopt);
        return;
    }
    auto read = std::make_unique<Read>();
    read->o = o;
    read->n = n;
    read->done = std::move(done);
    reads_.push_back(std::move(read));
    if (send_) send_("read", {{"x", x_}, {"o", o}, {"n", n}}, nextReq_ ? nextReq_() : 0);
}

void RemoteFileStream::receive(const RemoteFilesReply& reply) {
    if (failed_ || reads_.empty()) return;
    Read& oldest = *reads_.front();
    if (reply.op == "data") {
        if (!reply.data || !reply.offset || *reply.offset != oldest.o + int64_t(oldest.data.size()) ||
            int64_t(oldest.data.size() + reply.data->size()) > oldest.n)
            return fail("badData");
        oldest.data.insert(oldest.data.end(), reply.data->begin(), reply.data->end());
        return;
    }
    if (reply.op != "read") return;
    if (!reply.ok) return fail(reply.error.value_or("failed"));
    // The digest is taken over the range's bytes as they arrived, once the range is whole.
    if (!reply.offset || *reply.offset != oldest.o || int64_t(oldest.data.size()) != oldest.n || !reply.sha ||
        *reply.sha != shortDigest(oldest.data))
        return fail("digest");
    auto finished = std::move(reads_.front());
    reads_.erase(reads_.begin());
    if (finished->done) finished->done(std::move(finished->data));
}

void RemoteFileStream::fail(const std::string& reason) {
    if (failed_) return;
    failed_ = reason;
    auto taken = std::move(reads_);
    reads_.clear();
    for (auto& read : taken)
        if (read->done) read->done(std::nullopt);
}

void RemoteFileStream::close() {
    fail("closed");
    if (send_) send_("close", {{"x", x_}}, nextReq_ ? nextReq_() : 0);
}

}  // namespace velkora
