#pragma once
// The files model's exports: downloads for saving, asked for together as one batch, are gathered once
// every one has settled into one private export folder ("export-" + the batch's id inside the staging
// folder), whose top-level items are then handed to the front end; a saved download outside any batch is
// handed on by itself. It owns the batches being gathered and starts their downloads on the transfer
// queue it is given. Main actor only, like the queue and the model that own and call it; it takes no lock
// and never waits.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "receiver/files/RemoteTransferQueue.h"

namespace velkora {

// Downloaded files handed to the front end: the top-level items and the folder holding them.
struct RemoteExportedFiles {
    std::string id;
    bool share = false;
    std::vector<std::string> urls;
    std::string directory;
    int failed = 0;
    bool operator==(const RemoteExportedFiles&) const = default;
};

class RemoteExportFolder {
public:
    // What the export folder tells its owner.
    class Link {
    public:
        virtual ~Link() = default;
        // A batch settled: what it gathered, or none when nothing could be copied (its folder is gone).
        virtual void exportFinished(std::optional<RemoteExportedFiles> exported) = 0;
        // A "files export: " line for the program's log.
        virtual void exportLog(std::string_view line) = 0;
    };

    // `staging` is the folder the transfer queue keeps its downloads in; export folders are made inside it.
    RemoteExportFolder(RemoteTransferQueue& transfers, std::string staging, Link& link);
    RemoteExportFolder(const RemoteExportFolder&) = delete;
    RemoteExportFolder& operator=(const RemoteExportFolder&) = delete;

    // Downloads the files named (root and path of each) as one batch; returns the batch's id.
    std::string start(const std::vector<std::pair<std::string, std::vector<std::string>>>& files, bool share);
    // A settled download for saving: counted for its batch, which finishes with its last one. A finished
    // one outside any batch comes back as an export of its own.
    std::optional<RemoteExportedFiles> settled(const RemoteTransferItem& item);

private:
    struct Batch {
        bool share = false;
        std::map<std::string, std::vector<std::string>> paths;  // transfer → path inside the export folder
        std::vector<std::vector<std::string>> folders;
        std::vector<std::string> tops;
        std::set<std::string> pending;
        bool adding = false;
        int failed = 0;
    };

    void finish(const std::string& batchID);

    RemoteTransferQueue& transfers_;
    const std::string staging_;
    Link& link_;
    std::map<std::string, Batch> batches_;
};

}  // namespace velkora
