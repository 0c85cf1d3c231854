// The pairing listener's announcement as the local link sees it (avahi-browse through a private
// avahi-daemon): the installation and versions first; a blocked local network and then a session label
// change the record while the port stays.
#include <sstream>

#include "AvahiAnnouncement.h"

namespace velkora::testing {
namespace {

TEST_F(ControllerFixture, ThePairingAnnouncementFollowsLocalNetworkAccessAndTheSessionLabel) {
    PrivateAvahi avahi(home.path() / "mdns");
    ASSERT_TRUE(avahi.up()) << avahi.error();
    bool denied = false;
    LoginSessionConsole console(true);
    announceThroughAvahi(moreServices, console, denied);
    build();
    const std::string type = "_ferrowinkle-mac-pair._tcp";

    auto plain = fields(PrivateAvahi::resolvedRecord(type, "Studio"));
    ASSERT_GE(plain.size(), 10u) << PrivateAvahi::browse(type);
    EXPECT_EQ(plain[3], "Studio");
    EXPECT_EQ(plain[8], std::to_string(kListenerPort));
    EXPECT_NE(plain[9].find("\"id=INSTALL-1\""), std::string::npos) << plain[9];
    EXPECT_NE(plain[9].find("\"pv=23\""), std::string::npos) << plain[9];
    EXPECT_NE(plain[9].find("\"pp=13\""), std::string::npos) << plain[9];
    EXPECT_EQ(plain[9].find("lnd"), std::string::npos) << plain[9];

    denied = true;
    controller->updatePairingAdvertisement();
    auto blocked = fields(PrivateAvahi::resolvedRecord(type, "lnd=1"));
    ASSERT_GE(blocked.size(), 10u) << PrivateAvahi::browse(type);
    EXPECT_EQ(blocked[3], "Studio") << "the same service, its record updated";
    EXPECT_EQ(blocked[8], std::to_string(kListenerPort));

    denied = false;
    defaults.setBool("sessionDiscovery.enabled", true);
    defaults.setString("sessionDiscovery.label", "Ada");
    controller->updatePairingAdvertisement();
    auto labelled = fields(PrivateAvahi::resolvedRecord(type, "\"ss=a\""));
    ASSERT_GE(labelled.size(), 10u) << PrivateAvahi::browse(type);
    EXPECT_EQ(labelled[3].rfind("Studio\\032", 0), 0u) << labelled[3];
    EXPECT_NE(labelled[3].find("Ada"), std::string::npos) << labelled[3];
    EXPECT_EQ(labelled[8], std::to_string(kListenerPort));
    for (const char* key : {"\"hg=", "\"hn=Studio\"", "\"sl=Ada\"", "\"id=INSTALL-1\""})
        EXPECT_NE(labelled[9].find(key), std::string::npos) << key << " in " << labelled[9];
    EXPECT_EQ(labelled[9].find("lnd"), std::string::npos) << labelled[9];
    controller.reset();
}

}  // namespace
}  // namespace velkora::testing
