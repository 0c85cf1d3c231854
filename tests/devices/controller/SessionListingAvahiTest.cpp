// The System page's session listing as the local link sees it (avahi-browse through a private
// avahi-daemon): a name and the switch put the session's label in this computer's pairing record.
#include "AvahiAnnouncement.h"
#include "settings/sender/SettingsWindowModel.h"

namespace velkora::testing {
namespace {

TEST_F(ControllerFixture, TheSystemPagesSessionNameAndSwitchUpdateTheAnnouncedRecordInPlace) {
    PrivateAvahi avahi(home.path() / "mdns");
    ASSERT_TRUE(avahi.up()) << avahi.error();
    const bool denied = false;
    LoginSessionConsole console(true);
    announceThroughAvahi(moreServices, console, denied);
    build();
    const std::string type = "_ferrowinkle-mac-pair._tcp";
    ASSERT_GE(fields(PrivateAvahi::resolvedRecord(type, "Studio")).size(), 10u) << PrivateAvahi::browse(type);
    {
        SettingsWindowModel model(*controller);
        model.setPageServices({&defaults});
        SessionDiscoverySection* discovery = model.systemParts().discovery;
        ASSERT_TRUE(discovery);
        EXPECT_FALSE(discovery->section().rows.at(1).enabled) << "no name: the switch cannot be turned on";
        discovery->section().rows.at(0).edited("Ada");
        ASSERT_TRUE(discovery->section().rows.at(1).enabled);
        discovery->section().rows.at(1).toggled(true);
        auto labelled = fields(PrivateAvahi::resolvedRecord(type, "\"sl=Ada\""));
        ASSERT_GE(labelled.size(), 10u) << PrivateAvahi::browse(type);
        EXPECT_NE(labelled[3].find("Ada"), std::string::npos) << labelled[3];
        EXPECT_EQ(labelled[8], std::to_string(kListenerPort)) << "the same service, its record updated";
    }
    controller.reset();
}

}  // namespace
}  // namespace velkora::testing
