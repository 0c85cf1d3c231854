// Sequences of "files" messages a sender may send, each decoded and handed to the receiver's files model
// with the browser open; an element {"query": text} types a search instead. Decoding must keep every value
// within its bound, and the model must stay within its own: at most 400 search results, and requests only
// in the envelope it builds.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "../InlineQueue.h"
#include "workspace/client/RemoteFilesModel.h"

using namespace velkora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto messages = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (!messages.is_array()) return 0;
    fuzzing::InlineQueue main;
    // Nothing here adds a transfer, so the staging folder is never made.
    RemoteFilesModel model(main, "/nonexistent/velkora-files_reply/RemoteFinder");
    model.send = [](const nlohmann::ordered_json& request) {
        if (request.value("type", "") != "filesRequest" || !request.contains("req")) std::abort();
        return true;
    };
    model.setOpen(true);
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
        if (model.state().results.size() > RemoteFilesModel::kMaxResults) std::abort();
    }
    model.handleDisconnect();
    main.drain();
    return 0;
}
