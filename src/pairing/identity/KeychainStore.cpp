/*
 * Stores each secret item as one file, in a folder per service with a file per account, both named
 * by the hex form of their names. Reading, writing and removing go through itemPath, and accounts
 * reverses the encoding to list what a service holds.
 */
#include "pairing/identity/KeychainStore.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/text/HexText.h"
#include "foundation/Paths.h"

namespace velkora {

FileKeychain::FileKeychain(std::filesystem::path root) : root_(std::move(root)) {}

FileKeychain& FileKeychain::standard() {
    // Never deleted, so it remains usable by code that runs during static destruction.
    static FileKeychain* store = new FileKeychain(paths::appDataDir() / "keychain");
    return *store;
}

std::filesystem::path FileKeychain::serviceDir(const std::string& service) const {
    // The service "ab" gives the folder "s-6162".
    return root_ / ("s-" + hexEncode(service));
}

std::filesystem::path FileKeychain::itemPath(const std::string& service, const std::string& account) const {
    return serviceDir(service) / ("a-" + hexEncode(account));
}

Result<std::optional<std::string>> FileKeychain::read(const std::string& service, const std::string& account) const {
    return paths::readPrivateFile(itemPath(service, account));
}

Status FileKeychain::write(const std::string& service, const std::string& account, const std::string& data) {
    // The root comes first because the service folder lies inside it.
    for (const auto& dir : {root_, serviceDir(service)}) {
        if (auto made = paths::ensurePrivateDirectory(dir); !made.ok()) return made;
    }
    return paths::writeFileAtomically(itemPath(service, account), data);
}

Status FileKeychain::remove(const std::string& service, const std::string& account) {
    auto path = itemPath(service, account);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        // Saved at once, since building the message could change errno.
        int err = errno;
        return failure("could not remove a keychain item: " + paths::errnoText(err), err);
    }
    return {};
}

Result<std::vector<std::string>> FileKeychain::accounts(const std::string& service) const {
    std::vector<std::string> out;
    std::error_code ec;
    auto dir = serviceDir(service);
    // A service without a folder has no items, which is an empty list and not an error.
    if (!std::filesystem::exists(dir, ec)) return out;
    // A failed step sets ec and ends the loop; the check after it then discards the partial list
    // and returns the error.
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.rfind("a-", 0) != 0) continue;  // temporary files start with a dot
        // Names that are not valid hex are left out.
        if (auto decoded = hexDecode(std::string_view(name).substr(2))) out.push_back(*decoded);
    }
    if (ec) return failure("could not list keychain items: " + ec.message(), ec.value());
    return out;
}

}  // namespace velkora
