#pragma once
// The keychain: secret items (identities, trust records, the install identifier) by service and
// account. The program's store keeps one file per item under $XDG_DATA_HOME/Velkora/keychain/, in a
// 0700 folder, each file 0600, created under a temporary name and renamed into place. Item contents
// are never logged.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace velkora {

class KeychainStore {
public:
    virtual ~KeychainStore() = default;
    // Absent items read as an empty optional; a read failure is an error, never an absence.
    virtual Result<std::optional<std::string>> read(const std::string& service, const std::string& account) const = 0;
    virtual Status write(const std::string& service, const std::string& account, const std::string& data) = 0;
    // Removing an absent item succeeds.
    virtual Status remove(const std::string& service, const std::string& account) = 0;
    virtual Result<std::vector<std::string>> accounts(const std::string& service) const = 0;
};

class FileKeychain final : public KeychainStore {
public:
    explicit FileKeychain(std::filesystem::path root);
    static FileKeychain& standard();  // $XDG_DATA_HOME/Velkora/keychain

    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) const override;
    Status write(const std::string& service, const std::string& account, const std::string& data) override;
    Status remove(const std::string& service, const std::string& account) override;
    Result<std::vector<std::string>> accounts(const std::string& service) const override;

private:
    // Service and account names come from peers too: they are hex-encoded into file names so no name
    // can reach outside its folder.
    std::filesystem::path itemPath(const std::string& service, const std::string& account) const;
    std::filesystem::path serviceDir(const std::string& service) const;
    std::filesystem::path root_;
};

}  // namespace velkora
