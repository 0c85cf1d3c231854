#pragma once
// The receiver ownership lock: an exclusive advisory lock on "receiver.lock" in the program's data
// folder. Whoever holds it owns the receiver ports, so only one receiver runs at a time. Every folder on
// the way and the file itself are checked before the lock is trusted.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velkora {

struct ReceiverLockProblem {
    enum class Reason {
        system,  // a system call failed with `code`
        symbolicLink,
        notADirectory,
        notARegularFile,
        ownedByAnotherUser,
        writableByOthers,
        hardLinked,
        permissionDenied,
    };
    std::string path;
    Reason reason = Reason::system;
    int32_t code = 0;  // the error number, for `system` only

    static ReceiverLockProblem systemError(std::string path, int32_t code) { return {std::move(path), Reason::system, code}; }
    bool operator==(const ReceiverLockProblem& other) const {
        return path == other.path && reason == other.reason && (reason != Reason::system || code == other.code);
    }
    // The case name as it appears in the log ("symbolicLink", "system(13)").
    std::string caseName() const;
    // The user-facing reason ("is a symbolic link", or the C library's text for `system`).
    std::string reasonText() const;
};

// The outcome of taking the lock.
struct ReceiverLockAcquisition {
    enum class Kind { acquired, heldElsewhere, problem };
    Kind kind = Kind::acquired;
    std::optional<ReceiverLockProblem> problem;

    static ReceiverLockAcquisition acquired() { return {Kind::acquired, std::nullopt}; }
    static ReceiverLockAcquisition heldElsewhere() { return {Kind::heldElsewhere, std::nullopt}; }
    static ReceiverLockAcquisition failed(ReceiverLockProblem p) { return {Kind::problem, std::move(p)}; }
};

class ReceiverOwnershipLock {
public:
    // The program's lock: the data folder ($XDG_DATA_HOME, else the home folder's ".local/share") and in
    // it the folder "Velkora". The home folder comes from the password database, else $HOME.
    ReceiverOwnershipLock();
    ReceiverOwnershipLock(std::string root, std::vector<std::string> directories, std::string fileName = "receiver.lock");
    ~ReceiverOwnershipLock();
    ReceiverOwnershipLock(const ReceiverOwnershipLock&) = delete;
    ReceiverOwnershipLock& operator=(const ReceiverOwnershipLock&) = delete;

    ReceiverLockAcquisition acquireReceiverOwnershipLock();
    void release();

    bool held() const { return descriptor_ != -1; }
    std::string lockFilePath() const;
    const std::string& root() const { return root_; }
    const std::vector<std::string>& directories() const { return directories_; }

private:
    std::variant<int, ReceiverLockProblem> openOwnedLockFile() const;

    std::string root_;
    std::vector<std::string> directories_;
    std::string fileName_;
    int descriptor_ = -1;
};

// "This computer can't be a display: <path> <reason>. Velkora uses it ..."
std::string receiverLockProblemText(const ReceiverLockProblem& problem);

// A listening port of the receiver that failed to open.
struct ReceiverPortFailure {
    uint16_t port = 0;
    bool addressInUse = false;
};

// The user text for failed receiver ports: the media port 9001 first, then the pairing port 9002;
// other ports give no text.
std::optional<std::string> receiverPortProblemText(const std::vector<ReceiverPortFailure>& failures);

}  // namespace velkora
