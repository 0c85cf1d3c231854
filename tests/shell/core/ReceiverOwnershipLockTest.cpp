#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "shell/ReceiverOwnershipLock.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;
using Reason = ReceiverLockProblem::Reason;
using Kind = ReceiverLockAcquisition::Kind;

class ReceiverOwnershipLockTest : public ::testing::Test {
public:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "velkora-lock-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    ReceiverOwnershipLock makeLock() const { return ReceiverOwnershipLock(root.string(), {"Library", "Application Support", "Velkora"}); }
    fs::path appFolder() const { return root / "Library" / "Application Support" / "Velkora"; }
    fs::path lockFile() const { return appFolder() / "receiver.lock"; }
    void makeFolders() const {
        fs::create_directories(appFolder());
        for (auto p : {root / "Library", root / "Library" / "Application Support", appFolder()}) chmod(p.c_str(), 0700);
    }

    fs::path root;
};

TEST_F(ReceiverOwnershipLockTest, CreatesPrivateFoldersAndFileAndTakesTheLockOnce) {
    auto lock = makeLock();
    EXPECT_EQ(lock.lockFilePath(), lockFile().string());
    EXPECT_EQ(lock.acquireReceiverOwnershipLock().kind, Kind::acquired);
    EXPECT_TRUE(lock.held());
    struct stat st{};
    ASSERT_EQ(stat(appFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(lockFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second take in the same process answers at once, even with the file gone from its folder.
    fs::remove(lockFile());
    EXPECT_EQ(lock.acquireReceiverOwnershipLock().kind, Kind::acquired);
    EXPECT_FALSE(fs::exists(lockFile()));

    lock.release();
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.acquireReceiverOwnershipLock().kind, Kind::acquired);
}

std::string runProbe(const fs::path& root) {
    std::string command = std::string(RECEIVER_LOCK_PROBE) + " '" + root.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::array<char, 128> buffer{};
    std::string out;
    while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    pclose(pipe);
    return out;
}

TEST(ReceiverOwnershipLockProcesses, ASecondProcessFindsTheLockHeldElsewhereUntilReleased) {
    std::string templ = (fs::temp_directory_path() / "velkora-lock-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    fs::path root = templ;
    {
        ReceiverOwnershipLock lock(root.string(), {"Velkora"});
        ASSERT_EQ(lock.acquireReceiverOwnershipLock().kind, Kind::acquired);
        EXPECT_EQ(runProbe(root), "heldElsewhere\n");
        lock.release();
        EXPECT_EQ(runProbe(root), "acquired\n");
        ASSERT_EQ(lock.acquireReceiverOwnershipLock().kind, Kind::acquired);
    }
    // Destroying the lock object releases it.
    EXPECT_EQ(runProbe(root), "acquired\n");
    fs::remove_all(root);
}

TEST_F(ReceiverOwnershipLockTest, RefusesUnsafeFoldersAndFilesWithTheirPaths) {
    struct Case {
        const char* name;
        std::function<void(const ReceiverOwnershipLockTest&)> arrange;
        std::function<std::string(const ReceiverOwnershipLockTest&)> path;
        Reason reason;
    };
    const fs::path library = "Library";
    std::vector<Case> cases = {
        {"app folder is a symbolic link",
         [](const auto& t) {
             fs::create_directories(t.root / "elsewhere");
             fs::create_directories(t.appFolder().parent_path());
             chmod((t.root / "Library").c_str(), 0700);
             chmod(t.appFolder().parent_path().c_str(), 0700);
             fs::create_directory_symlink(t.root / "elsewhere", t.appFolder());
         },
         [](const auto& t) { return t.appFolder().string(); }, Reason::symbolicLink},
        {"application support writable by the group",
         [](const auto& t) {
             t.makeFolders();
             chmod(t.appFolder().parent_path().c_str(), 0770);
         },
         [](const auto& t) { return t.appFolder().parent_path().string(); }, Reason::writableByOthers},
        {"root writable by others",
         [](const auto& t) { chmod(t.root.c_str(), 0707); },
         [](const auto& t) { return t.root.string(); }, Reason::writableByOthers},
        {"a folder on the way is a file",
         [](const auto& t) {
             std::FILE* f = std::fopen((t.root / "Library").c_str(), "w");
             std::fclose(f);
         },
         [](const auto& t) { return (t.root / "Library").string(); }, Reason::notADirectory},
        {"folder owned by another user",
         [](const auto& t) {
             t.makeFolders();
             ASSERT_EQ(chown(t.appFolder().c_str(), getuid() + 4242, getgid()), 0);
         },
         [](const auto& t) { return t.appFolder().string(); }, Reason::ownedByAnotherUser},
        {"lock file is a symbolic link",
         [](const auto& t) {
             t.makeFolders();
             fs::create_symlink(t.root / "target", t.lockFile());
         },
         [](const auto& t) { return t.lockFile().string(); }, Reason::symbolicLink},
        {"lock file is a named pipe",
         [](const auto& t) {
             t.makeFolders();
             ASSERT_EQ(mkfifo(t.lockFile().c_str(), 0600), 0);
         },
         [](const auto& t) { return t.lockFile().string(); }, Reason::notARegularFile},
        {"lock file has a second name",
         [](const auto& t) {
             t.makeFolders();
             std::FILE* f = std::fopen(t.lockFile().c_str(), "w");
             std::fclose(f);
             fs::create_hard_link(t.lockFile(), t.appFolder() / "other-name");
         },
         [](const auto& t) { return t.lockFile().string(); }, Reason::hardLinked},
        {"lock file owned by another user",
         [](const auto& t) {
             t.makeFolders();
             std::FILE* f = std::fopen(t.lockFile().c_str(), "w");
             std::fclose(f);
             ASSERT_EQ(chown(t.lockFile().c_str(), getuid() + 4242, getgid()), 0);
         },
         [](const auto& t) { return t.lockFile().string(); }, Reason::ownedByAnotherUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::create_directory(root);
        chmod(root.c_str(), 0700);
        c.arrange(*this);
        auto lock = makeLock();
        auto result = lock.acquireReceiverOwnershipLock();
        ASSERT_EQ(result.kind, Kind::problem);
        EXPECT_EQ(result.problem->reason, c.reason);
        EXPECT_EQ(result.problem->path, c.path(*this));
        EXPECT_FALSE(lock.held());
    }
}

TEST_F(ReceiverOwnershipLockTest, MissingRootIsASystemProblem) {
    ReceiverOwnershipLock lock((root / "missing").string(), {"Velkora"});
    auto result = lock.acquireReceiverOwnershipLock();
    ASSERT_EQ(result.kind, Kind::problem);
    EXPECT_EQ(*result.problem, ReceiverLockProblem::systemError((root / "missing").string(), ENOENT));
    EXPECT_EQ(result.problem->caseName(), "system(" + std::to_string(ENOENT) + ")");
}

TEST_F(ReceiverOwnershipLockTest, LooseLockFileIsRepairedNotRefused) {
    makeFolders();
    std::FILE* f = std::fopen(lockFile().c_str(), "w");
    std::fclose(f);
    chmod(lockFile().c_str(), 0644);
    auto lock = makeLock();
    EXPECT_EQ(lock.acquireReceiverOwnershipLock().kind, Kind::acquired);
    struct stat st{};
    ASSERT_EQ(stat(lockFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ReceiverLockProblemText, ReadsAsTheUserSeesIt) {
    ReceiverLockProblem problem{"/home/u/Library/Application Support", Reason::writableByOthers, 0};
    EXPECT_EQ(receiverLockProblemText(problem),
              "This computer can't be a display: /home/u/Library/Application Support can be changed by other users. Velkora uses it to make "
              "sure only one receiver runs at a time. Remove or fix it, then click Try Again.");
    EXPECT_EQ(ReceiverLockProblem::systemError("/x", ENOSPC).reasonText(), "No space left on device");
    EXPECT_NE(ReceiverLockProblem::systemError("/x", 5), ReceiverLockProblem::systemError("/x", 6));
    EXPECT_EQ((ReceiverLockProblem{"/x", Reason::hardLinked, 1}), (ReceiverLockProblem{"/x", Reason::hardLinked, 2}));
}

TEST(ReceiverPortProblemText, MediaPortFirstThenPairingPort) {
    struct Case {
        std::vector<ReceiverPortFailure> failures;
        std::optional<std::string> expected;
    };
    for (const auto& c : std::vector<Case>{
             {{}, std::nullopt},
             {{{9003, true}}, std::nullopt},
             {{{9002, true}, {9001, false}},
              "Port 9001 couldn't be opened, so no computer can connect. Velkora keeps trying."},
             {{{9001, true}, {9001, false}},
              "Port 9001 is in use by another app or another user on this computer, so no computer can connect. Quit it, and this computer becomes available by itself."},
             {{{9002, true}},
              "Port 9002 is in use by another app or another user on this computer, so new computers can't pair. Paired computers can still connect."},
             {{{9002, false}}, "Port 9002 couldn't be opened, so new computers can't pair. Paired computers can still connect."},
         }) {
        EXPECT_EQ(receiverPortProblemText(c.failures), c.expected);
    }
}

}  // namespace
}  // namespace velkora
