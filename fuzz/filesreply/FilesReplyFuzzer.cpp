// Sequences of "files" messages a sender may send, each decoded and handed to the receiver's files model
// with the browser open and two transfers running: a download of 1,048,577 bytes opened as handle 1 (its
// first two ranges asked for) and an upload of 50,000 bytes begun as handle 2 (its three pieces sent). An
// element {"query": text} types a search instead. Decoding must keep every value within its bound, and the
// model must stay within its own: at most 400 search results, requests only in the envelope it builds,
// upload pieces only from the file's own bytes, and no download under its final name before it is
// complete.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "../ControlMessage.h"
#include "../InlineQueue.h"
#include "../PrivateFolders.h"
#include "receiver/files/RemoteFilesModel.h"

using namespace velkora;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kDownloadSize = 1'048'577, kUploadSize = 50'000;

// The folder downloads are staged in, and the file that is uploaded, made once for the process.
struct Files {
    Files() : folder(fuzzing::usePrivateFolders("files_reply")), staging(folder / "runtime" / "RemoteFinder"), upload(folder / "notes.txt") {
        std::ofstream out(upload, std::ios::binary);
        for (int64_t i = 0; i < kUploadSize; ++i) out.put(char(i * 7));
    }
    fs::path folder, staging, upload;
};

// Whether every download keeps a name of its own only once it is done, with all its bytes.
bool downloadsNamedOnlyWhenWhole(const RemoteTransferQueue& transfers) {
    for (const auto& item : transfers.items()) {
        if (item.kind == RemoteTransferItem::Kind::upload || item.localPath.empty()) continue;
        const bool partial = item.localPath.ends_with(".part");
        if (item.state != RemoteTransferItem::State::done) {
            if (!partial) return false;
            continue;
        }
        struct stat status {};
        if (partial || ::stat(item.localPath.c_str(), &status) != 0 || status.st_size != item.size) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Files files;
    const auto messages = fuzzing::controlMessage(data, size);
    if (!messages.is_array()) return 0;
    fuzzing::HeldTimersQueue main;
    RemoteFilesModel model(main, files.staging.string());
    std::map<std::string, int64_t> lastReq;  // by op
    model.send = [&lastReq](const nlohmann::ordered_json& request) {
        if (request.value("type", "") != "filesRequest" || !request.contains("req") || !request["req"].is_number_integer())
            std::abort();
        const std::string op = request.value("op", "");
        lastReq[op] = request["req"];
        if (op == "uploadData") {
            const int64_t at = request.value("o", int64_t(-1));
            const size_t text = request.value("d", std::string()).size();
            if (at < 0 || at + int64_t(text / 4 * 3) > kUploadSize + 2) std::abort();
        }
        return true;
    };
    model.setOpen(true);
    main.drain();
    auto answer = [&model, &main](nlohmann::json reply) {
        reply["type"] = "files";
        if (auto decoded = RemoteFilesReply::decode(reply)) model.handleReply(*decoded);
        main.drain();
    };
    model.transfers().addDownload("R1", {"big.bin"}, false);
    main.drain();
    answer({{"op", "download"}, {"req", lastReq["download"]}, {"ok", true}, {"x", 1}, {"size", kDownloadSize}});
    model.transfers().addUpload(files.upload.string(), "R1", {});
    main.drain();
    answer({{"op", "uploadBegin"}, {"req", lastReq["uploadBegin"]}, {"ok", true}, {"x", 2}, {"name", "notes.txt"}});
    if (!lastReq.contains("read") || !lastReq.contains("uploadData")) std::abort();  // both are running

    for (const auto& message : messages) {
        if (message.is_object() && message.contains("query") && message["query"].is_string()) {
            model.setQuery(message["query"].get<std::string>());
        } else if (auto reply = RemoteFilesReply::decode(message)) {
            if (reply->entries.size() > 2000 || reply->roots.size() > 32 ||
                reply->path.size() > 64 || reply->apps.size() > 24 || (reply->data && reply->data->size() > 30'000))
                std::abort();
            model.handleReply(*reply);
        }
        main.drain();
        main.fireTimers();
        if (model.state().results.size() > RemoteFilesModel::kMaxResults) std::abort();
        if (model.transfers().items().size() != 2 || !downloadsNamedOnlyWhenWhole(model.transfers())) std::abort();
    }
    model.handleDisconnect();
    main.drain();
    if (!downloadsNamedOnlyWhenWhole(model.transfers())) std::abort();
    return 0;
}
