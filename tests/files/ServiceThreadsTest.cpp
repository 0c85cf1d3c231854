/*
 * Runs the file service on real serial queues, to check what the hand-stepped tests cannot:
 * replies that arrive from other threads. The fixture turns the service on, grants browsing and
 * waits for the two messages this causes, so a test's own replies start at index 2. Messages are
 * collected under a mutex, and tests wait for a count, then settle the queues before checking that
 * nothing more came.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "FileTree.h"
#include "files/FileService.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

// The service on the program's own queues: requests on one, walks on another, replies from a third.
class ServiceOnQueues : public ::testing::Test {
protected:
    ServiceOnQueues() {
        shared = tree.folder("users/alice/Shared");
        FileService::Setup setup;
        setup.queue = files;
        setup.walkQueue = walks;
        setup.runOnQueueAndWait = [queue = files](const Task& task) { queue->sync(task); };
        setup.rules = tree.rules();
        setup.isEnabled = [] { return true; };
        setup.sharedRoots = [this] { return std::vector<RemoteFileRoot>{{"S", shared}}; };
        service = FileService::create(std::move(setup));
        // Runs on a service thread while the test reads, hence the lock. It is set before the
        // first request so that no message is missed.
        service->sendMessage = [this](const nlohmann::ordered_json& message) {
            std::lock_guard lock(mutex);
            sent.push_back(message);
            changed.notify_all();
        };
        service->applyConsentDecision(std::nullopt);  // nobody asked: ignored
        service->handleRequest({{"op", "state"}}, false);
        service->applyConsentDecision(FilesGrant{FilesGrant::Duration::session, FilesScope::selectedFolders,
                                                 {FilesCapability::browse}, false});
        EXPECT_TRUE(waitFor(2));
    }
    // True once at least this many messages have come in all, counting the fixture's two, and
    // false after 20 seconds. Messages that arrived before the call count too.
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return sent.size() >= count; });
    }
    // Every walk has ended and whatever it handed back has been handled.
    void settle() {
        // The order matters: a walk hands its result to the files queue, so that queue is emptied
        // second. The other way round, a late result could still be waiting when this returns.
        walks->sync([] {});
        files->sync([] {});
    }
    // Returns a copy, so a test can go through it while further messages arrive.
    std::vector<nlohmann::ordered_json> snapshot() {
        std::lock_guard lock(mutex);
        return sent;
    }

    testing::FileTree tree;
    std::string shared;
    std::shared_ptr<SerialQueue> files = std::make_shared<SerialQueue>("test.files");
    std::shared_ptr<SerialQueue> walks = std::make_shared<SerialQueue>("test.files.search");
    std::shared_ptr<FileService> service;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<nlohmann::ordered_json> sent;
};

TEST_F(ServiceOnQueues, OnlyTheLatestSearchIsAnswered) {
    // 600 matches are well above the 200 entries a search reply holds, so the limit is tested too.
    for (int i = 0; i < 600; ++i) tree.file("users/alice/Shared/deep/folder/match-" + std::to_string(i));
    for (int req = 1; req <= 3; ++req)
        service->handleRequest({{"op", "search"}, {"req", req}, {"root", "S"}, {"q", "match"}}, false);
    service->handleRequest({{"op", "list"}, {"req", 4}, {"root", "S"}}, false);
    // The fixture's two messages plus the last search and the list make four. Settling then gives
    // a superseded search the chance to show up as a fifth.
    ASSERT_TRUE(waitFor(4));
    settle();
    auto replies = snapshot();
    ASSERT_EQ(replies.size(), 4u);
    // A set, because the search and the list run on different queues and may be answered in either
    // order.
    std::set<int64_t> answered;
    for (size_t i = 2; i < replies.size(); ++i) answered.insert(replies[i]["req"].get<int64_t>());
    EXPECT_EQ(answered, (std::set<int64_t>{3, 4}));
    for (size_t i = 2; i < replies.size(); ++i)
        if (replies[i]["op"] == "search") EXPECT_EQ(replies[i]["entries"].size(), 200u);
}

TEST_F(ServiceOnQueues, NothingIsSentOnceStopReturns) {
    // Many files make it likely that the search is still walking when stop() is called.
    for (int i = 0; i < 3000; ++i) tree.file("users/alice/Shared/many/item-" + std::to_string(i));
    service->handleRequest({{"op", "search"}, {"req", 1}, {"root", "S"}, {"q", "item"}}, false);
    service->handleRequest({{"op", "list"}, {"req", 2}, {"root", "S"}, {"path", {"many"}}}, false);
    service->stop();
    // Counted after stop() has returned: replies sent before that are allowed, so the number
    // itself is not fixed.
    const size_t atStop = snapshot().size();
    settle();
    EXPECT_EQ(snapshot().size(), atStop);
}

}  // namespace
}  // namespace velkora
