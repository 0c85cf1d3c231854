#pragma once
// A real file keychain in a temporary folder whose reads or writes of chosen items can be made to fail.
#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "pairing/identity/KeychainStore.h"

namespace velkora::testing {

class FaultyKeychain final : public KeychainStore {
public:
    explicit FaultyKeychain(std::filesystem::path root) : files_(std::move(root)) {}

    using Item = std::pair<std::string, std::string>;  // service, account
    std::set<Item> failingReads, failingWrites;
    bool failListing = false;
    // Runs after a listing was read and before it is returned (to hold a reader back).
    std::function<void()> afterListing;
    int writes = 0;

    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) const override {
        if (failingReads.count({service, account})) return failure("injected read failure", EIO);
        return files_.read(service, account);
    }
    Status write(const std::string& service, const std::string& account, const std::string& data) override {
        if (failingWrites.count({service, account})) return failure("injected write failure", ENOSPC);
        ++writes;
        return files_.write(service, account, data);
    }
    Status remove(const std::string& service, const std::string& account) override {
        return files_.remove(service, account);
    }
    Result<std::vector<std::string>> accounts(const std::string& service) const override {
        if (failListing) return failure("injected listing failure", EIO);
        auto listing = files_.accounts(service);
        if (afterListing) afterListing();
        return listing;
    }

private:
    FileKeychain files_;
};

}  // namespace velkora::testing
