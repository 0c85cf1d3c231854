// Which entries the index keeps when /proc/self/mountinfo changes between two readings.
#include <gtest/gtest.h>

#include <algorithm>

#include "workspace/apps/AppCatalog.h"
#include "workspace/apps/MountPoints.h"

namespace velkora {
namespace {

// The fifth field of a line is the mount point, here "/", and the first is the mount's own ID.
const std::string kRoot = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
const std::string kDisk = "40 22 8:17 / /media/disk rw,nosuid shared:30 - vfat /dev/sdb1 rw\n";
// The same mount point as kDisk under another mount ID and device, so that one point can be
// mounted twice. Taking one of the two away must not count as the point being gone.
const std::string kDiskAgain = "43 40 8:19 / /media/disk rw,nosuid shared:33 - vfat /dev/sdb3 rw\n";
// The path begins with the text "/media/disk" without lying under it. A comparison that ignored
// the "/" after the mount point would drop the "near" entry along with the pulled disk.
const std::string kDisk2 = "41 22 8:18 / /media/disk2 rw,nosuid shared:31 - vfat /dev/sdb2 rw\n";
// The kernel writes a space in a mount point as "\040", a backslash as "\134".
const std::string kSpaced = "42 22 8:33 / /media/My\\040Disk rw,nosuid shared:32 - vfat /dev/sdc1 rw\n";
// The doubled backslash is C++ spelling: the line holds \134, which has to be read back as one
// backslash to match the path of the "slashed" entry.
const std::string kSlashed = "44 22 8:34 / /media/a\\134b rw shared:34 - vfat /dev/sdc2 rw\n";

TEST(GoneMounts, EntriesUnderAMountThatWentAwayAreDroppedAndNoOthers) {
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<std::string> kept;
    };
    // Expected IDs are in alphabetical order, as the sort below leaves them. The cut-short lines
    // have too few fields to hold a mount point and must not spoil the lines around them.
    const Case cases[] = {
        {"a stick pulled out", kRoot + kDisk + kDisk2 + kSpaced + kSlashed, kRoot + kDisk2 + kSpaced + kSlashed,
         {"edit", "near", "slashed", "spaced"}},
        {"a label with a space", kRoot + kDisk + kDisk2 + kSpaced + kSlashed, kRoot + kDisk + kDisk2 + kSlashed,
         {"edit", "near", "slashed", "tool"}},
        {"a label with a backslash", kRoot + kDisk + kDisk2 + kSpaced + kSlashed, kRoot + kDisk + kDisk2 + kSpaced,
         {"edit", "near", "spaced", "tool"}},
        {"a mount added", kRoot + kDisk2, kRoot + kDisk + kDisk2 + kSpaced + kSlashed, {"edit", "near", "slashed", "spaced", "tool"}},
        {"one of two mounts on a point left", kRoot + kDisk + kDiskAgain + kDisk2, kRoot + kDisk + kDisk2 + kSpaced + kSlashed,
         {"edit", "near", "slashed", "spaced", "tool"}},
        {"lines cut short are skipped", kRoot + kDisk + kDisk2 + "45 22 8:1 /\n\n", kRoot + kDisk2 + "46 22\n",
         {"edit", "near", "slashed", "spaced"}},
        {"the root is never gone", kRoot + kDisk + kDisk2 + kSpaced + kSlashed, kDisk + kDisk2 + kSpaced + kSlashed,
         {"edit", "near", "slashed", "spaced", "tool"}},
    };
    for (const Case& c : cases) {
        AppCatalog catalog;
        // All five entries are published in every case, even where `before` lacks their mount.
        // Those stay: a mount that was not there cannot have gone.
        catalog.publishScan({{"edit", "Edit", "/usr/share/applications/edit.desktop", ""},
                             {"tool", "Tool", "/media/disk/share/applications/tool.desktop", ""},
                             {"near", "Near", "/media/disk2/share/applications/near.desktop", ""},
                             {"spaced", "Spaced", "/media/My Disk/share/applications/spaced.desktop", ""},
                             {"slashed", "Slashed", "/media/a\\b/share/applications/slashed.desktop", ""}});
        catalog.dropEntriesUnder(mountPointsGone(c.before, c.after));
        std::vector<std::string> kept;
        // `kept` is read right after this call, which relies on a catalog that has been published
        // answering before it returns.
        catalog.fetchEntries([&](const auto& entries, int64_t) {
            for (const auto& entry : entries) kept.push_back(entry.id);
        });
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept) << c.name;
        // The scan gives revision 1. Dropping an entry moves it to 2, while a call that drops none
        // of the five leaves it at 1.
        EXPECT_EQ(catalog.revision(), c.kept.size() == 5 ? 1 : 2) << c.name;
    }
}

}  // namespace
}  // namespace velkora
