// The Remote Access pages of both roles, built from a sender controller around recording senders and from
// in-memory settings: the sender's sections and Status, its address editor (what it stores, what it says,
// what Connect starts), the Tailscale views over stand-in tools, and the receiver's editor of one host per
// paired computer with its own role's keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../devices/controller/ControllerFixture.h"
#include "PageReading.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/TailscaleCLI.h"
#include "discovery/TailscaleStatusReader.h"
#include "settings/receiver/ReceiverRemoteAccessPage.h"
#include "settings/sender/RemoteAccessPage.h"

namespace velkora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the settings pages through their row callbacks, then compares the rows of a fresh page
// and the JSON left in the defaults. The helpers here search a page by row title; the fixtures
// build a page and add choose, type and press steps that each work on a page of their own. An
// editor test makes the page, chooses a device, edits and then saves, because the fields appear
// once a device is chosen. Results from the Tailscale tools arrive as jobs on the main actor, so
// those tests must drain it before looking at the rows.
std::vector<std::string> headers(const SettingsPage& page) {
    std::vector<std::string> list;
    for (const auto& s : page.sections) list.push_back(s.header);
    return list;
}
std::vector<std::string> titles(const SettingsSection& section) {
    std::vector<std::string> list;
    for (const auto& r : section.rows) list.push_back(r.title);
    return list;
}
// The rows of `page` after the row titled `after`, up to the row titled `before` (both left out).
std::vector<std::string> titlesBetween(const SettingsPage& page, const std::string& after, const std::string& before) {
    // The search runs on across section borders. Without a row titled `before` it lists everything
    // to the end of the page, and without one titled `after` it lists nothing.
    std::vector<std::string> list;
    bool in = false;
    for (const auto& s : page.sections)
        for (const auto& r : s.rows) {
            // The end is tested before adding and `in` is set last, so neither bound gets into the
            // list. Between "MagicDNS name" and "Check Tailscale" this gives "Copy", "Tailscale
            // IPv4", "Copy".
            if (in && r.title == before) return list;
            if (in) list.push_back(r.title);
            if (r.title == after) in = true;
        }
    return list;
}
// Several rows may share a title, such as one "Use" for each suggestion, so a lookup by title
// alone cannot tell how many there are.
size_t countTitled(const SettingsPage& page, const std::string& title) {
    size_t count = 0;
    for (const auto& s : page.sections)
        for (const auto& r : s.rows) count += r.title == title;
    return count;
}
// The result refers into `page`, so a caller keeps the page in a local or uses the row within the
// same expression, as in row(asPage(), "Host").edited("x").
const SettingsRow& row(const SettingsPage& page, const std::string& title) {
    // Returned when no row matches: the test is marked failed but goes on, and the reference stays
    // valid because the row is static. Its callbacks are empty, which is why type() and press()
    // test them before calling.
    static const SettingsRow none;
    const SettingsRow* found = pageRow(page, title);
    EXPECT_TRUE(found) << "no row " << title;
    return found ? *found : none;
}

constexpr const char* kHostField = "Host (Tailscale IP or MagicDNS name)";
const std::string kUnavailable = "Endpoint unavailable";

// Stand-in Tailscale tools in a folder root's and writable by root alone, like every folder above it, so
// that the tool's ownership rule lets them run. The tests run as root.
class StandInTools {
public:
    // Tries each place in turn and keeps the first whose files pass the tool's own check. If
    // neither passes, folder_ stays empty and ready() answers false.
    StandInTools() {
        // Beside the test program when every folder above it is root's alone, else in /var/lib (a clone of
        // the project under /tmp is under a folder anyone may write to).
        for (const fs::path& under : {fs::canonical("/proc/self/exe").parent_path(), fs::path("/var/lib")}) {
            // mkdtemp writes the name it chose over the X's, so the string must be writable, and
            // afterwards it holds the real folder.
            std::string pattern = (under / "tailscale-XXXXXX").string();
            // A place where no folder can be made is passed over for the next one.
            if (!mkdtemp(pattern.data())) continue;
            const fs::path probe = fs::path(pattern) / "probe";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before its mode is set and it is examined.
            std::ofstream(probe) << "#!/bin/sh\n";
            chmod(probe.c_str(), 0755);
            // Asking TailscaleCLI itself keeps this in step with its rule for the file and the
            // folders above it, with no second copy of that rule here.
            const bool usable = TailscaleCLI::isTrusted(probe);
            fs::remove(probe);
            if (usable) {
                folder_ = pattern;
                return;
            }
            // A folder that failed the check is removed at once, since the destructor knows just
            // the one in folder_.
            fs::remove_all(pattern);
        }
    }
    ~StandInTools() {
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    // Files made here belong to the effective user, so a usable folder is not enough: the process
    // has to be root as well.
    bool ready() const { return !folder_.empty() && geteuid() == 0; }
    // Writes `body` as a shell script. The mode is set by chmod after writing, because a newly
    // created file has no execute bit and the umask could take others away.
    fs::path tool(const std::string& name, const std::string& body, mode_t mode = 0755) const {
        const fs::path path = folder_ / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), mode);
        return path;
    }
    // A tool that prints `json` as its status.
    fs::path printer(const std::string& name, const std::string& json) const {
        // The quotes around EOF stop the shell from expanding a dollar sign or backquote inside
        // the JSON, so the tool prints it exactly as given.
        return tool(name, "cat <<'EOF'\n" + json + "\nEOF");
    }

private:
    fs::path folder_;
};

// A status whose own node is "desk" and whose peers are those given (host name, system).
std::string statusJSON(const std::vector<std::pair<std::string, std::string>>& peers) {
    // "Peer" starts as an explicit empty object, so a status without peers still carries {} and
    // not null. The names end in a dot, which the page is expected to drop.
    nlohmann::json status{{"BackendState", "Running"},
                          {"Self",
                           {{"HostName", "desk"},
                            {"DNSName", "desk.tail0a1b.ts.net."},
                            {"TailscaleIPs", {"100.64.0.1", "fd7a:115c:a1e0::1"}},
                            {"OS", "linux"},
                            {"Online", true}}},
                          {"Peer", nlohmann::json::object()}};
    int n = 2;
    for (const auto& [host, os] : peers) {
        status["Peer"]["key" + std::to_string(n)] = {{"HostName", host},
                                                     {"DNSName", host + ".tail0a1b.ts.net."},
                                                     {"TailscaleIPs", {"100.64.0." + std::to_string(n)}},
                                                     {"OS", os},
                                                     {"Online", true}};
        ++n;
    }
    return status.dump();
}

class RemoteAccessPageTest : public ControllerFixture {
protected:
    // The extra service and the pinned peers are set before build(), which makes the controller
    // out of them.
    RemoteAccessPageTest() {
        moreServices = [this](SenderController::Services& s) { listPinnedAsTablets(s); };
        pinned = {"peer-a", "peer-b"};
        build();
    }
    // Without tools on a first call the page gets a null reader. With tools the reader is made
    // first, since the page keeps a pointer to it; another call replaces the reader and then the
    // page.
    void makePage(std::vector<fs::path> tools = {}) {
        if (!tools.empty()) reader.emplace(main, std::move(tools));
        page.emplace(RemoteAccessPage::Parts{*controller, defaults,
                                             [this] {
                                                 std::vector<std::pair<std::string, std::string>> peers;
                                                 // `pinned` is read whenever the page asks, so a peer
                                                 // erased during a test is gone from the next page.
                                                 // The name for "peer-a" is "Tablet peer-a".
                                                 for (const auto& peer : pinned) peers.emplace_back(peer, "Tablet " + peer);
                                                 return peers;
                                             },
                                             [this](const std::string& peer) -> std::optional<std::string> {
                                                 if (!pinned.contains(peer)) return std::nullopt;
                                                 // An address recorded by a test has to carry this
                                                 // same key, "key-peer-a" for peer-a, to count as
                                                 // that device's.
                                                 return "key-" + peer;
                                             },
                                             reader ? &*reader : nullptr, [this] { ++redraws; }, [] { return kNow; }});
        // Tests that write to the defaults themselves call appear() again before they choose a
        // device, so that the page starts from the new values.
        page->appear();
    }
    SettingsPage shown() {
        return page->page([this](const std::string& text) { copied.push_back(text); });
    }
    // The picker takes an index into its choices, not a name. "Select…" is 0, so with both peers
    // pinned "Tablet peer-a" is 1. A failed assertion leaves this helper but not the test that
    // called it.
    void choose(const std::string& device) {
        SettingsPage now = shown();
        const SettingsRow& picker = row(now, "Paired device");
        const auto names = choiceTitles(picker);
        auto at = std::find(names.begin(), names.end(), device);
        ASSERT_NE(at, names.end()) << device;
        picker.chose(size_t(at - names.begin()));
    }
    void type(const std::string& field, const std::string& text) {
        SettingsPage now = shown();
        ASSERT_TRUE(row(now, field).edited) << field;
        row(now, field).edited(text);
    }
    // Both the callback and the enabled state are required, because calling press directly would
    // also work on a button the user could not press. `now` keeps the row alive while its callback
    // runs.
    void press(const std::string& title) {
        SettingsPage now = shown();
        const SettingsRow& button = row(now, title);
        ASSERT_TRUE(button.press) << title;
        ASSERT_TRUE(button.enabled) << title;
        button.press();
    }
    // The main actor's jobs run until `holds`, for at most 10 s.
    bool waitUntil(const std::function<bool()>& holds) {
        // Each round drains the main actor before testing, since a finished tool reports through a
        // job there; the short sleep gives the tool time to go on. A timeout answers false, so
        // callers assert the result.
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            main.drain();
            if (holds()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // No value means the key is absent, which differs from the empty object that is left when the
    // last entry is removed.
    std::optional<nlohmann::json> storedHints() const { return defaults.value("remoteEndpointHints.v1"); }

    // The page's clock is fixed at this moment, so an address recorded at kNow - 1h is exactly one
    // hour old however long the tests take.
    static inline const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    // The reader is declared before the page so that the page, which points to it, is destroyed
    // first.
    std::optional<TailscaleStatusReader> reader;
    std::optional<RemoteAccessPage> page;
    std::vector<std::string> copied;
    int redraws = 0;
};

TEST_F(RemoteAccessPageTest, WithoutRelaySettingsTheSectionsAreStatusRemoteAccessAutomaticAndTailscale) {
    makePage();
    SettingsPage now = shown();
    EXPECT_EQ(now.title, "Remote Access");
    EXPECT_EQ(headers(now), (std::vector<std::string>{"Status", "Remote Access", "Automatic", "Tailscale"}));
    EXPECT_EQ(titles(now.sections[0]), (std::vector<std::string>{"No device is currently connected over Remote."}));
    // Nothing chosen: the picker alone, showing "Select…".
    EXPECT_EQ(titles(now.sections[1]).size(), 2u);
    EXPECT_EQ(choiceTitles(row(now, "Paired device")),
              (std::vector<std::string>{"Select\u2026", "Tablet peer-a", "Tablet peer-b"}));
    EXPECT_EQ(row(now, "Paired device").chosen, 0u);
    // Nothing has been stored yet, so this is the switch's default: on.
    EXPECT_TRUE(row(now, "Share Tailscale Addresses with Paired Devices").on);
    EXPECT_EQ(titles(now.sections[3]).back(), "Check Tailscale");

    // Switched off, the addresses devices shared are forgotten.
    AutomaticRemoteEndpointStore(defaults, false).record("peer-a", "key-peer-a", {}, {"100.64.0.9"}, "Android", kNow);
    // The row comes from a page built before the address was recorded, yet its callback works on
    // the current defaults. The whole key goes, not just its entries.
    row(now, "Share Tailscale Addresses with Paired Devices").toggled(false);
    EXPECT_FALSE(defaults.value("automaticRemoteEndpoints.v1"));
}

TEST_F(RemoteAccessPageTest, WithNoPairedDeviceOnlyThePairFirstCaptionShows) {
    // The base fixture pins two peers; emptying the set before the page is built leaves nothing to
    // pick.
    pinned.clear();
    makePage();
    SettingsPage now = shown();
    ASSERT_TRUE(pageSection(now, "Remote Access"));
    EXPECT_EQ(titles(*pageSection(now, "Remote Access")).back(),
              "Pair a device first \u2014 Remote access uses the same secure pairing as local connections.");
    EXPECT_FALSE(pageRow(now, "Paired device"));
}

TEST_F(RemoteAccessPageTest, StatusListsOnlyDevicesConnectedFromAfar) {
    makePage();
    auto session = connectPeer("peer-a");
    ASSERT_TRUE(session);
    // No route known yet: not listed.
    EXPECT_EQ(titles(*pageSection(shown(), "Status")),
              (std::vector<std::string>{"No device is currently connected over Remote."}));
    // A case without a value is a route on which the device must not be listed, leaving the
    // caption in its place.
    struct Case {
        ConnectionRoute route;
        std::optional<std::string> value;
    };
    const Case cases[] = {{ConnectionRoute::lan, std::nullopt},
                          {ConnectionRoute::remote, "Connected \u00b7 Remote"},
                          {ConnectionRoute::relay, "Connected \u00b7 Velkora Relay"},
                          {ConnectionRoute::usb, std::nullopt}};
    // One session takes the routes in turn, so the last case also shows that a device once listed
    // disappears again when its route changes to usb.
    for (const auto& c : cases) {
        // The report comes from the remote slot in all four cases, so it is the reported route,
        // not the slot, that decides whether the device is listed.
        reports_.at("remote:peer-a").route(c.route, std::nullopt);
        SettingsPage now = shown();
        const SettingsSection& status = *pageSection(now, "Status");
        // Exactly one row in either case: the device and the caption do not appear together.
        ASSERT_EQ(status.rows.size(), 1u);
        if (c.value) {
            EXPECT_EQ(status.rows[0].title, "Tablet peer-a") << rawValue(c.route);
            EXPECT_EQ(status.rows[0].value, *c.value) << rawValue(c.route);
        } else {
            EXPECT_EQ(status.rows[0].title, "No device is currently connected over Remote.") << rawValue(c.route);
        }
    }
}

// What Save stores and says for what is typed; a failure stores nothing.
TEST_F(RemoteAccessPageTest, SaveStoresTheTrimmedEndpointOrSaysWhatIsWrongAndStoresNothing) {
    // Failing cases leave the last three members at their defaults, since the loop reads them only
    // after a successful save.
    struct Case {
        const char* host;
        const char* port;
        std::optional<std::string> message;  // none: "Saved"
        std::string hostShown;
        std::string portShown;
        uint16_t stored = 0;
    };
    // The row with a blank host and port 70000 has both fields wrong and expects the host's
    // message, so the host is judged first. An accepted port is shown as a plain number, "+8080"
    // becoming "8080", while an IPv6 host keeps its brackets.
    const Case cases[] = {
        {" 10.20.30.2 ", "9001", std::nullopt, "10.20.30.2", "9001", 9001},
        {"tablet.tail0a1b.ts.net", "+8080", std::nullopt, "tablet.tail0a1b.ts.net", "8080", 8080},
        {"[fd7a:115c:a1e0::2]", " 9001\n", std::nullopt, "[fd7a:115c:a1e0::2]", "9001", 9001},
        {"", "9001", "Enter a host or IP address."},
        {"  ", "70000", "Enter a host or IP address."},
        {"a..b", "9001", "That doesn't look like a valid host or IP address."},
        {"10.0.0.01", "9001", "That doesn't look like a valid host or IP address."},
        {"10.20.30.2", "70000", "Enter a port between 1 and 65535."},
        {"10.20.30.2", "0", "Enter a port between 1 and 65535."},
        {"10.20.30.2", "-1", "Enter a port between 1 and 65535."},
        {"10.20.30.2", "port", "Enter a port between 1 and 65535."},
        {"10.20.30.2", "", "Enter a port between 1 and 65535."},
    };
    makePage();
    for (const auto& c : cases) {
        // Clears what an earlier case saved, so the check that nothing is stored cannot be upset
        // by it; appear() then reloads from the empty state.
        defaults.remove("remoteEndpointHints.v1");
        page->appear();
        choose("Tablet peer-a");
        type(kHostField, c.host);
        type("Port", c.port);
        press("Save");
        SettingsPage now = shown();
        if (c.message) {
            EXPECT_TRUE(pageRow(now, *c.message)) << c.host << " " << c.port;
            EXPECT_TRUE(pageRow(now, *c.message)->warning);
            EXPECT_FALSE(pageRow(now, "Saved")) << c.host << " " << c.port;
            EXPECT_FALSE(storedHints()) << c.host << " " << c.port;
            EXPECT_EQ(row(now, kHostField).value, c.host) << "the fields keep what was typed";
            continue;
        }
        EXPECT_TRUE(pageRow(now, "Saved")) << c.host << " " << c.port;
        EXPECT_EQ(row(now, kHostField).value, c.hostShown);
        EXPECT_EQ(row(now, "Port").value, c.portShown);
        // The whole value is compared, so a stray entry or member would fail too. The port has to
        // be a number, not the text that was typed.
        EXPECT_EQ(storedHints(), (nlohmann::json{{"peer-a", {{"version", 1}, {"host", c.hostShown}, {"port", c.stored}}}}));
        EXPECT_TRUE(row(now, "Remove Remote Endpoint").enabled);
        // Saved twice: "Saved" again; an edit hides it.
        press("Save");
        EXPECT_TRUE(pageRow(shown(), "Saved"));
        // "9001" becomes "90011", which is above 65535, but it is not saved: the edit by itself
        // must take "Saved" away.
        type("Port", c.portShown + "1");
        EXPECT_FALSE(pageRow(shown(), "Saved"));
    }
}

// A stored value that is no JSON object is never rewritten: other peers' addresses could be in it. Entries
// this program cannot read stay as they are, whatever Save or Remove changes beside them.
TEST_F(RemoteAccessPageTest, SaveAndRemoveLeaveWhatTheyCannotReadAsItWas) {
    makePage();
    // A text that is no JSON, an array, a number and a text that spells an array: four values of
    // which none is an object.
    const nlohmann::json unreadable[] = {"not json {", nlohmann::json::array({1, 2}), 7, "[]"};
    for (const auto& stored : unreadable) {
        defaults.set("remoteEndpointHints.v1", stored);
        page->appear();
        choose("Tablet peer-a");
        // The port is left alone here and in the next part. With no stored address the field
        // already holds 9001, which is why the entry expected further down has that port.
        type(kHostField, "10.20.30.2");
        press("Save");
        EXPECT_TRUE(pageRow(shown(), "Couldn't save this endpoint. Try again.")) << stored.dump();
        EXPECT_FALSE(pageRow(shown(), "Saved"));
        EXPECT_EQ(storedHints(), stored);
    }

    // peer-b has another version and an extra member, and peer-c is a bare text. Both must come
    // through a save and a remove for peer-a unchanged.
    const nlohmann::json others{{"peer-b", {{"version", 2}, {"host", "b.example"}, {"port", 9001}, {"via", "relay"}}},
                                {"peer-c", "whatever"}};
    defaults.set("remoteEndpointHints.v1", others);
    page->appear();
    choose("Tablet peer-a");
    type(kHostField, "10.20.30.2");
    press("Save");
    nlohmann::json expected = others;
    expected["peer-a"] = {{"version", 1}, {"host", "10.20.30.2"}, {"port", 9001}};
    EXPECT_EQ(storedHints(), expected);
    press("Remove Remote Endpoint");
    // Removing takes out just the entry that Save added, so the value equals the one set at the
    // start.
    EXPECT_EQ(storedHints(), others);
    SettingsPage now = shown();
    // After a removal the form is back to its state for a device without an address: no host, port
    // 9001, nothing to remove.
    EXPECT_EQ(row(now, kHostField).value, "");
    EXPECT_EQ(row(now, "Port").value, "9001");
    EXPECT_FALSE(row(now, "Remove Remote Endpoint").enabled);

    // The only entry removed: an empty object.
    defaults.set("remoteEndpointHints.v1", nlohmann::json{{"peer-a", {{"version", 1}, {"host", "a.example"}, {"port", 9001}}}});
    page->appear();
    choose("Tablet peer-a");
    press("Remove Remote Endpoint");
    // The key itself stays with {} as its value, so an absent key would fail here.
    EXPECT_EQ(storedHints(), nlohmann::json::object());
}

TEST_F(RemoteAccessPageTest, ChoosingADeviceLoadsItsAddressAndSelectHidesTheFields) {
    RemoteEndpointStore::saveHints(defaults, {{"peer-a", {1, "a.example", 9003}}, {"peer-b", {1, "b.example", 7000}}}, false);
    makePage();
    choose("Tablet peer-a");
    SettingsPage now = shown();
    EXPECT_EQ(row(now, kHostField).value, "a.example");
    EXPECT_EQ(row(now, "Port").value, "9001") << "a saved 9003 is this computer's own port; the device listens on 9001";
    choose("Tablet peer-b");
    now = shown();
    // The change from 9003 to 9001 applies to that one number: 7000 is shown as it was saved.
    EXPECT_EQ(row(now, kHostField).value, "b.example");
    EXPECT_EQ(row(now, "Port").value, "7000");
    choose("Select\u2026");
    now = shown();
    EXPECT_FALSE(pageRow(now, kHostField));
    EXPECT_FALSE(pageRow(now, "Save"));
    EXPECT_FALSE(pageRow(now, "Find on Tailscale"));

    // A device forgotten while chosen: the picker falls back to "Select…", the fields stay.
    choose("Tablet peer-b");
    // The picker's choices come from `pinned` and the fields from the editor's own state, so
    // erasing the peer moves the first and leaves the second.
    pinned.erase("peer-b");
    now = shown();
    EXPECT_EQ(row(now, "Paired device").chosen, 0u);
    EXPECT_EQ(row(now, kHostField).value, "b.example");
}

// The status line and Connect follow the session of the device's remote slot.
TEST_F(RemoteAccessPageTest, ConnectStartsTheRemoteSessionAndTheLineFollowsIt) {
    makePage();
    choose("Tablet peer-a");
    SettingsPage now = shown();
    EXPECT_TRUE(pageRow(now, kUnavailable));
    // With nothing saved and nothing shared there is nothing to connect to or remove, while Save
    // stays enabled so that it can say what is missing.
    EXPECT_TRUE(row(now, "Save").enabled);
    EXPECT_FALSE(row(now, "Remove Remote Endpoint").enabled);
    EXPECT_FALSE(row(now, "Connect").enabled);

    // A shared address, fresh and under the device's key: found automatically, and Connect may use it.
    AutomaticRemoteEndpointStore(defaults, false).record("peer-a", "key-peer-a", {}, {"100.64.0.9"}, "Android", kNow - 1h);
    // The same chosen device, read again without appear(): a recorded address shows up on the next
    // page that is built.
    now = shown();
    EXPECT_TRUE(pageRow(now, "Found automatically: 100.64.0.9. An address you save here is used instead."));
    EXPECT_FALSE(pageRow(now, kUnavailable));
    EXPECT_TRUE(row(now, "Connect").enabled);
    // A saved address takes its place.
    type(kHostField, "10.20.30.2");
    press("Save");
    now = shown();
    EXPECT_FALSE(pageRow(now, "Found automatically: 100.64.0.9. An address you save here is used instead."));
    EXPECT_TRUE(row(now, "Connect").enabled);
    // An empty list means that no row stands between the two titles: a saved address with no
    // session has neither the unavailable nor the found line.
    EXPECT_EQ(titlesBetween(now, "Saved", "Find on Tailscale"), std::vector<std::string>{}) << "no status line";

    press("Connect");
    // Connect must open the session in the device's remote slot. The assertion also protects the
    // lookup of that slot's reports below.
    ASSERT_TRUE(controller->session("remote:peer-a"));
    // No report has arrived yet, so starting the session is enough to show the connecting line.
    EXPECT_EQ(titlesBetween(shown(), "Saved", "Find on Tailscale"), (std::vector<std::string>{"Connecting\u2026"}));
    auto& reports = reports_.at("remote:peer-a");
    // The reports play the connection's part in order: who the peer is, that it was let in, and
    // which route it took. The editor's line and the Status section must both follow.
    reports.authenticated("peer-a", "Tablet peer-a");
    reports.admitted();
    reports.route(ConnectionRoute::remote, std::nullopt);
    now = shown();
    EXPECT_EQ(titlesBetween(now, "Saved", "Find on Tailscale"), (std::vector<std::string>{"Connected via Remote"}));
    EXPECT_EQ(row(now, "Tablet peer-a").value, "Connected \u00b7 Remote");
}

class RemoteAccessTailscaleTest : public RemoteAccessPageTest {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without tools
    // it can run.
    void SetUp() override { ASSERT_TRUE(tools.ready()) << "the stand-in tools are run as root, from a folder of root's"; }
    StandInTools tools;
};

TEST_F(RemoteAccessTailscaleTest, ThisComputersNameAndAddressEachCopyTheirValue) {
    makePage({tools.printer("tailscale", statusJSON({}))});
    press("Check Tailscale");
    // pageRow's pointer is merely tested for null here, as the page it was found in is gone once
    // the lambda returns.
    ASSERT_TRUE(waitUntil([&] { return pageRow(shown(), "MagicDNS name"); }));
    SettingsPage now = shown();
    // The tool prints "desk.tail0a1b.ts.net." and the page shows it without the final dot.
    EXPECT_EQ(row(now, "MagicDNS name").value, "desk.tail0a1b.ts.net");
    EXPECT_EQ(row(now, "Tailscale IPv4").value, "100.64.0.1");
    EXPECT_EQ(row(now, "Check Tailscale").enabled, true);
    // One row for the name and one for the IPv4 address, each followed by its own Copy. The IPv6
    // address in the status gets no row here.
    EXPECT_EQ(titlesBetween(now, "MagicDNS name", "Check Tailscale"),
              (std::vector<std::string>{"Copy", "Tailscale IPv4", "Copy"}));
    // The two buttons share a title, so a press by title could not reach both. Pressing them in
    // page order gives the copied texts in that order.
    for (const auto& s : now.sections)
        for (const auto& r : s.rows)
            if (r.title == "Copy") r.press();
    EXPECT_EQ(copied, (std::vector<std::string>{"desk.tail0a1b.ts.net", "100.64.0.1"}));
    EXPECT_FALSE(storedHints());
}

// Every way the tool fails is said by its text; the page is never held up while the tool runs.
TEST_F(RemoteAccessTailscaleTest, EachFailureOfTheToolIsSaidInBothViews) {
    // The tools are given as a function so that each script is written when its turn comes. The
    // two texts differ because the view of this computer adds advice that the suggestions leave
    // out.
    struct Case {
        const char* what;
        std::function<std::vector<fs::path>()> tools;
        std::string thisComputer;
        std::string suggestions;
    };
    const std::string stopped = "Tailscale isn't running or is signed out.";
    const std::string untrusted =
        "The tailscale command on this computer could be changed by someone other than the system's "
        "administrator, so Velkora doesn't run it.";
    // In the first tool exec puts sleep in the shell's place, so the started process is the sleep
    // itself and not a shell waiting for a child.
    const Case cases[] = {
        {"a tool that hangs past the limit", [&] { return std::vector{tools.tool("sleeper", "exec /bin/sleep 5")}; },
         stopped + " Start it, then check again.", stopped},
        {"a tool exiting 1", [&] { return std::vector{tools.tool("failing", "exit 1")}; },
         stopped + " Start it, then check again.", stopped},
        {"a tool anyone may change", [&] { return std::vector{tools.printer("open", statusJSON({}))}; },
         untrusted + " Install Tailscale from tailscale.com or your distribution's packages, or enter the address by hand.",
         untrusted},
        {"no tool", [&] { return std::vector<fs::path>{"/nonexistent/tailscale"}; },
         "Tailscale isn't installed on this computer. You can still enter any private-network address by hand.",
         "Tailscale isn't installed on this computer."},
    };
    for (const auto& c : cases) {
        auto candidates = c.tools();
        // The mode is opened up after the script is written. The file and its contents are
        // otherwise those of a working tool, so the mode alone accounts for the refusal.
        if (std::string(c.what) == "a tool anyone may change") chmod(candidates[0].c_str(), 0777);
        makePage(candidates);
        choose("Tablet peer-a");
        const auto pressed = std::chrono::steady_clock::now();
        press("Check Tailscale");
        press("Find on Tailscale");
        // The sleeping tool needs 5 s, so two presses that return within 1 s cannot have waited
        // for it.
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1s) << c.what << ": the presses waited for the tool";
        SettingsPage now = shown();
        // While a check runs, its button has another title and is disabled, so it cannot be
        // started a second time. The two buttons do this independently.
        EXPECT_FALSE(row(now, "Checking\u2026").enabled) << c.what;
        EXPECT_FALSE(row(now, "Looking\u2026").enabled) << c.what;
        // Both original titles must be back, since either view may finish before the other.
        ASSERT_TRUE(waitUntil([&] { return pageRow(shown(), "Check Tailscale") && pageRow(shown(), "Find on Tailscale"); }))
            << c.what;
        now = shown();
        EXPECT_TRUE(pageRow(now, c.thisComputer)) << c.what;
        EXPECT_TRUE(pageRow(now, c.suggestions)) << c.what;
        // A failed check leaves no name or address of this computer on the page.
        EXPECT_FALSE(pageRow(now, "MagicDNS name")) << c.what;
    }
}

TEST_F(RemoteAccessTailscaleTest, SuggestionsAreTheBestSixAndUseFillsTheHostWithoutStoringIt) {
    // Nine peers in all: the printer, seven phones and peer-b. Without the printer, whose system
    // is not offered, eight remain, more than the six that are shown.
    std::vector<std::pair<std::string, std::string>> peers{{"printer", "freebsd"}};
    for (int i = 1; i <= 7; ++i) peers.emplace_back("phone" + std::to_string(i), "android");
    // Added last, so its place at the top of the suggestions must come from matching the chosen
    // device and not from the order in the status.
    peers.emplace_back("peer-b", "ios");
    makePage({tools.printer("tailscale", statusJSON(peers))});
    choose("Tablet peer-b");
    // Saving with an empty host fails on purpose: it puts up the message that Use is later
    // expected to clear.
    press("Save");
    press("Find on Tailscale");
    ASSERT_TRUE(waitUntil([&] { return pageRow(shown(), "Find on Tailscale") && pageRow(shown(), "Use"); }));
    SettingsPage now = shown();
    EXPECT_EQ(countTitled(now, "Use"), 6u);
    EXPECT_FALSE(pageRow(now, "printer"));
    // The device's own name first.
    const auto listed = titlesBetween(now, "Find on Tailscale", "Save");
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0], "peer-b");
    EXPECT_EQ(row(now, "peer-b").value, "peer-b.tail0a1b.ts.net \u00b7 ios \u00b7 online");
    EXPECT_TRUE(pageRow(now, "Enter a host or IP address."));
    const auto before = storedHints();
    // Each suggestion has a "Use" row; the one found here belongs to the first suggestion, peer-b,
    // as the host checked next shows.
    row(now, "Use").press();
    now = shown();
    EXPECT_EQ(row(now, kHostField).value, "peer-b.tail0a1b.ts.net");
    EXPECT_EQ(row(now, "Port").value, "9001");
    EXPECT_FALSE(pageRow(now, "Enter a host or IP address.")) << "Use clears the message";
    // The failed Save stored nothing and Use must not either: the address waits in the field until
    // Save is pressed.
    EXPECT_EQ(storedHints(), before);
}

// The receiver's editor: one host per paired computer, always with port 9003, under the receiver's own
// key when it is a separate role.
class ReceiverRemoteAccessPageTest : public ::testing::Test {
protected:
    // Each call replaces the page, so a test starts with no computer chosen and sees the defaults
    // as they are then. The list of peers is read through the callback when the page asks for it.
    ReceiverRemoteAccessPage& made() {
        page.emplace(ReceiverRemoteAccessPage::Parts{defaults, [this] { return peers; }, [this] { ++redraws; }});
        return *page;
    }
    // The role is passed on each call, so changing `separate` affects the very next reading.
    std::vector<SettingsSection> shown() { return page->sections(separate); }
    // Wraps the sections in a page with an empty title so that the lookups by title shared with
    // the sender's tests work on them too.
    SettingsPage asPage() { return SettingsPage{"", shown()}; }
    void choose(const std::string& name) {
        SettingsPage now = asPage();
        const SettingsRow& picker = row(now, "Paired Computer");
        const auto names = choiceTitles(picker);
        picker.chose(size_t(std::find(names.begin(), names.end(), name) - names.begin()));
    }
    void press(const std::string& title) {
        SettingsPage now = asPage();
        // A disabled button is refused here, as a direct call of its callback would not look at
        // the enabled state.
        ASSERT_TRUE(row(now, title).enabled) << title;
        row(now, title).press();
    }

    MemoryDefaults defaults;
    std::vector<std::pair<std::string, std::string>> peers{{"sender-a", "Studio"}, {"sender-b", "Attic"}};
    bool separate = false;
    std::optional<ReceiverRemoteAccessPage> page;
    int redraws = 0;
};

TEST_F(ReceiverRemoteAccessPageTest, WithNothingPairedOnlyTheCaptionsAndTheSwitchShow) {
    peers.clear();
    made();
    SettingsPage now = asPage();
    // The second section has no header and holds just the hint about the Devices page; with
    // nothing paired it is still there.
    EXPECT_EQ(headers(now), (std::vector<std::string>{"Remote Access", "", "Automatic"}));
    EXPECT_EQ(titles(now.sections[0]).back(),
              "Pair with a computer first \u2014 Remote Access uses the same secure pairing as local connections.");
    EXPECT_EQ(titles(now.sections[1]),
              std::vector<std::string>{"Use Connect on the Devices page to reach a computer through its saved address. The "
                                       "other computer must have Remote Access turned on. Wake & Connect can only wake a "
                                       "computer on this local network."});
    EXPECT_FALSE(pageRow(now, "Paired Computer"));
    EXPECT_TRUE(pageRow(now, "Share Tailscale Addresses with Paired Computers"));
}

TEST_F(ReceiverRemoteAccessPageTest, SaveAndRemoveWriteTheRolesOwnHints) {
    for (bool separateRole : {false, true}) {
        separate = separateRole;
        const char* own = separateRole ? "receiver.remoteEndpointHints.v1" : "remoteEndpointHints.v1";
        const char* other = separateRole ? "remoteEndpointHints.v1" : "receiver.remoteEndpointHints.v1";
        // In the second round the two keys change places: the own key still holds the
        // "other.example" entry from the first round and is cleared, while the other key holds {}
        // and is filled.
        defaults.remove(own);
        // The entry is for the same computer, sender-a, so a page that read or wrote the wrong key
        // would show "other.example" or change it.
        defaults.set(other, nlohmann::json{{"sender-a", {{"version", 1}, {"host", "other.example"}, {"port", 9001}}}});
        made();
        EXPECT_EQ(titles(shown()[0]).size(), 2u) << "nothing chosen: the picker alone";
        choose("Studio");
        SettingsPage now = asPage();
        EXPECT_EQ(row(now, "Host").value, "") << "the other role's host is not this one's";
        EXPECT_FALSE(row(now, "Remove Remote Details").enabled);
        struct Case {
            const char* host;
            const char* message;
        };
        // Only the host can be wrong in this editor, so there are no cases for a port. After each
        // failure the own key must still be absent.
        for (const Case& c :
             {Case{"  ", "Enter a host or IP address."}, Case{"a..b", "That doesn't look like a valid host or IP address."}}) {
            row(asPage(), "Host").edited(c.host);
            press("Save");
            EXPECT_TRUE(pageRow(asPage(), c.message)) << c.host;
            EXPECT_FALSE(defaults.value(own)) << c.host;
        }
        row(asPage(), "Host").edited(" studio.tail0a1b.ts.net\n");
        EXPECT_FALSE(pageRow(asPage(), "That doesn't look like a valid host or IP address.")) << "typing clears the message";
        press("Save");
        now = asPage();
        EXPECT_TRUE(pageRow(now, "Saved"));
        EXPECT_EQ(row(now, "Host").value, "studio.tail0a1b.ts.net");
        EXPECT_TRUE(row(now, "Remove Remote Details").enabled);
        // The space and the newline typed around the host are gone, and the port is 9003 although
        // nobody entered one. The sender's page stores 9001 by default.
        EXPECT_EQ(defaults.value(own),
                  (nlohmann::json{{"sender-a", {{"version", 1}, {"host", "studio.tail0a1b.ts.net"}, {"port", 9003}}}}));
        // lookup's last argument chooses the role's key, so the negation reads the other one,
        // which the save must not have touched.
        EXPECT_EQ(RemoteEndpointStore::lookup(defaults, "sender-a", !separateRole)->host, "other.example");
        // "x" is typed but not saved. It must hide "Saved" now, and it must not come back when
        // Studio is chosen again below.
        row(asPage(), "Host").edited("x");
        EXPECT_FALSE(pageRow(asPage(), "Saved"));

        // Another computer and back: its host is read again.
        choose("Attic");
        // Attic has no entry, so its field is empty and does not keep the text typed for Studio.
        EXPECT_EQ(row(asPage(), "Host").value, "");
        choose("Studio");
        EXPECT_EQ(row(asPage(), "Host").value, "studio.tail0a1b.ts.net");
        press("Remove Remote Details");
        now = asPage();
        EXPECT_EQ(row(now, "Host").value, "");
        EXPECT_FALSE(row(now, "Remove Remote Details").enabled);
        // As on the sender's page, removing the last entry leaves an empty object under the key,
        // and the other role's value stays.
        EXPECT_EQ(defaults.value(own), nlohmann::json::object());
        EXPECT_TRUE(defaults.value(other));
    }
}

TEST_F(ReceiverRemoteAccessPageTest, AStoredValueThatIsNoObjectIsLeftAsItWas) {
    // The value is a JSON string whose text looks like the start of an object. It is neither
    // parsed by this call nor by the comparison at the end, so equality means the same text is
    // still there.
    defaults.set("remoteEndpointHints.v1", "{broken");
    made();
    choose("Studio");
    // The host is a valid one, so the refusal must come from the stored value and not from what
    // was typed.
    row(asPage(), "Host").edited("10.20.30.4");
    press("Save");
    EXPECT_TRUE(pageRow(asPage(), "Couldn't save this endpoint. Try again."));
    EXPECT_EQ(defaults.value("remoteEndpointHints.v1"), nlohmann::json("{broken"));
}

}  // namespace
}  // namespace velkora::testing
