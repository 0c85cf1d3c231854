// The desktop's wish for fewer animations, read from a settings store of the test's own: a schema of the
// desktop's interface settings compiled here and GSettings' in-memory backend, so neither the machine's
// schemas nor the user's settings are read or changed.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/appearance/DesktopMotion.h"
#include "support/ChildProcess.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

TEST(DesktopMotion, FollowsTheDesktopsAnimationsSwitch) {
    const fs::path folder = fs::temp_directory_path() / ("velkora-motion-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "org.gnome.desktop.interface.gschema.xml")
        << R"(<schemalist><schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">)"
        << R"(<key name="enable-animations" type="b"><default>true</default></key></schema></schemalist>)";
    testing::ChildProcess compile({"/usr/bin/glib-compile-schemas", folder.string()}, {}, false);
    ASSERT_EQ(compile.waitForExit(std::chrono::seconds(20)), 0);
    // Before the first settings object of this process is made.
    setenv("GSETTINGS_SCHEMA_DIR", folder.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);

    EXPECT_FALSE(desktopReducesMotion()) << "animations are on by default";
    GSettings* desktop = g_settings_new("org.gnome.desktop.interface");
    ASSERT_TRUE(g_settings_set_boolean(desktop, "enable-animations", FALSE));
    EXPECT_TRUE(desktopReducesMotion());
    ASSERT_TRUE(g_settings_set_boolean(desktop, "enable-animations", TRUE));
    EXPECT_FALSE(desktopReducesMotion());
    g_object_unref(desktop);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace velkora
