#include "pairing/identity/KeychainStore.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/Paths.h"

namespace velkora {

std::string hexEncode(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::optional<std::string> hexDecode(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(char(hi << 4 | lo));
    }
    return out;
}

FileKeychain::FileKeychain(std::filesystem::path root) : root_(std::move(root)) {}

FileKeychain& FileKeychain::standard() {
    static FileKeychain* store = new FileKeychain(paths::appDataDir() / "keychain");
    return *store;
}

std::filesystem::path FileKeychain::serviceDir(const std::string& service) const {
    return root_ / ("s-" + hexEncode(service));
}

std::filesystem::path FileKeychain::itemPath(const std::string& service, const std::string& account) const {
    return serviceDir(service) / ("a-" + hexEncode(account));
}

Result<std::optional<std::string>> FileKeychain::read(const std::string& service, const std::string& account) const {
    return paths::readPrivateFile(itemPath(service, account));
}

Status FileKeychain::write(const std::string& service, const std::string& account, const std::string& data) {
    for (const auto& dir : {root_, serviceDir(service)}) {
        if (auto made = paths::ensurePrivateDirectory(dir); !made.ok()) return made;
    }
    return paths::writeFileAtomically(itemPath(service, account), data);
}

Status FileKeychain::remove(const std::string& service, const std::string& account) {
    auto path = itemPath(service, account);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        int err = errno;
        return failure("could not remove a keychain item: " + paths::errnoText(err), err);
    }
    return {};
}

Result<std::vector<std::string>> FileKeychain::accounts(const std::string& service) const {
    std::vector<std::string> out;
    std::error_code ec;
    auto dir = serviceDir(service);
    if (!std::filesystem::exists(dir, ec)) return out;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.rfind("a-", 0) != 0) continue;  // temporary files start with a dot
        if (auto decoded = hexDecode(std::string_view(name).substr(2))) out.push_back(*decoded);
    }
    if (ec) return failure("could not list keychain items: " + ec.message(), ec.value());
    return out;
}

}  // namespace velkora
