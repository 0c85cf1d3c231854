#pragma once
// The bundle values these tests run with: the product's addresses and a chosen short version.
#include <string>

#include "foundation/BundleInfo.h"

namespace velkora::testing {

inline void useBundleVersion(const std::string& shortVersion) {
    BundleInfo::overrideForTesting({
        {"CFBundleName", "Velkora"},
        {"CFBundleShortVersionString", shortVersion},
        {"CFBundleVersion", "41"},
        {"VelkoraProductWebPage", "https://velkora.example/"},
        {"VelkoraAppStoreID", "1234567890"},
        {"VelkoraStoreHost", "apps.store.example"},
        {"VelkoraLegacyStoreHost", "itunes.store.example"},
    });
}

}  // namespace velkora::testing
