// A paired device asks the real sender program for its files: the driver plays the device (it listens as
// the paired receiver, asks to be dialled back, accepts the invitation and sends a plain files request),
// and the sender's owner is asked in its "Files Request" panel on the sender's own X server. Input made up
// through XTest on that server is what a device's own pointer would be: it grants nothing there. A device
// whose stored policy always allows it goes on past the question with the requests of a script: uploads
// and downloads, and changes to the shared folder; or with the receiver's own files model, which
// downloads and exports.
// Needs root (namespaces); fails, never skips, without it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <QBuffer>
#include <QImage>
#include <nlohmann/json.hpp>

#include "DeviceFilesScript.h"
#include "devices/connect/ConnectRequestAdmission.h"
#include "OwnerPanelRefusal.h"
#include "PlantedEntries.h"
#include "foundation/text/Base64.h"
#include "files/FilesDevicePolicy.h"
#include "files/RemoteFileRoots.h"
#include "support/FolderWatch.h"
#include "support/MemoryDefaults.h"
#include "support/ProcText.h"
#include "support/SamplePdf.h"
#include "support/Sha256Sum.h"

namespace velkora::testing {
namespace {

class FilesRequest : public EndToEnd {
protected:
    FilesRequest() { senderQtPlatform = "xcb"; }

    // The sender shares `shared` and keeps for the device a policy that always allows it `capabilities`
    // over `scope` (hidden items too with `showHidden`), stored by the program's own stores; starts the
    // sender with them.
    void startSenderSharing(const fs::path& shared, FilesCapabilities capabilities,
                            FilesScope scope = FilesScope::selectedFolders, bool showHidden = false) {
        MemoryDefaults defaults;
        defaults.setBool("remoteFilesEnabled", true);
        saveRemoteFileRoots(defaults, {{kSharedID, shared.string()}});
        FilesDevicePolicy::store(defaults, kReceiverID, {FilesAccess::always, scope, std::move(capabilities), showHidden});
        std::string members;
        for (const auto& key : defaults.keys())
            members += (members.empty() ? "" : ", ") + nlohmann::json(key).dump() + ": " + defaults.value(key)->dump();
        ASSERT_NO_FATAL_FAILURE(startSender("mirror", members));
    }
    // The device's run with `script` to its end: whether it went through, and what it printed.
    // A run after another waits until the sender takes the device's request to be dialled again (one each
    // 5 s, from the moment the sender handled the last one): the earlier run's session ended with the
    // device's goodbye, and nothing redials it. The earlier request was handled before its run ended (its
    // session needed it), so the window is counted from that end: counted from the run's start, a device
    // slow to start (a loaded machine) knocked again a few milliseconds inside the window, and was ignored.
    DriverRun runDevice(const std::vector<nlohmann::json>& script) {
        const fs::path file = home / "device-script";
        writeDeviceScript(file, script);
        if (lastRunEnded_) std::this_thread::sleep_until(*lastRunEnded_ + ConnectRequestRateLimit::kWindow + 100ms);
        ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID,
                             file.string()},
                            receiver.environment());
        device.waitForOutput(std::string(1, '\0'), 240s);  // text it never prints: reads to the end of its output
        const auto status = device.waitForExit(30s);
        lastRunEnded_ = std::chrono::steady_clock::now();
        return {status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0, device.output()};
    }

    static constexpr char kSharedID[] = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    std::optional<std::chrono::steady_clock::time_point> lastRunEnded_;
};

// The panel's first answers are two rows of two buttons: "Not Now" and "Allow This Session" above
// "Always Allow Approved Folders" and "All Files…". A made-up click on the armed "Allow This Session"
// is refused and logged, and the device hears nothing of it; closing the panel declines once.
TEST_F(FilesRequest, APlainRequestAsksTheOwnerAMadeUpClickGrantsNothingAndClosingThePanelDeclines) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("remoteFilesEnabled": true)"));
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID},
                        receiver.environment());
    const std::optional<Rect> panel = waitForPanel(senderScreen, "Files Request");
    ASSERT_TRUE(panel) << sender.log() << "\n---- device\n" << device.output();
    EXPECT_TRUE(sender.waitForLog("files: asking the owner to allow browsing", 10s)) << sender.log();

    // Up the column 20 points in from the content's right edge: "All Files…", then "Allow This Session";
    // up the left one: "Always Allow Approved Folders", then "Not Now".
    // Waited for: a panel just mapped may not be drawn yet, or drawn only in part, when the two columns
    // find buttons of different rows.
    const int right = panel->x + panel->width - 24, left = panel->x + 24;
    std::optional<std::pair<int, int>> allow, notNow;
    const auto drawn = [&] { return allow && notNow && std::abs(allow->second - notNow->second) <= 3; };
    for (int i = 0; i < 200 && !drawn(); ++i) {
        allow = buttonUpColumn(senderScreen.c, *panel, right - 20, 24, 2);
        notNow = buttonUpColumn(senderScreen.c, *panel, left + 20, 24, 2);
        if (!drawn()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(allow && notNow) << "no buttons drawn on the panel";
    ASSERT_NEAR(allow->second, notNow->second, 3) << "one row";
    // Armed, its label is drawn in the same colour as the label of "Not Now", which is never held back.
    const int middle = panel->x + panel->width / 2;
    bool armed = false;
    for (int i = 0; i < 200 && !armed; ++i) {
        const auto grant = darkestAround(senderScreen.c, senderScreen.root(), middle + 4, right, allow->second);
        const auto plain = darkestAround(senderScreen.c, senderScreen.root(), left, middle - 4, notNow->second);
        armed = grant && plain && *grant <= *plain;
        if (!armed) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(armed) << "the panel's grants never armed";

    const std::string output =
        refuseMadeUpGrantThenClose(senderScreen, sender, device, "Files Request", panel->window, allow->first, allow->second);
    // Every answer before the denial says the owner is being asked: the click granted nothing.
    const auto answers = filesAnswers(output);
    ASSERT_FALSE(answers.empty()) << output;
    for (size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_EQ(answers[i].value("state", ""), "asking") << output;
    EXPECT_EQ(answers.back().value("state", ""), "denied") << output;
    EXPECT_EQ(sender.count("files: declined"), 1u) << sender.log();
    EXPECT_EQ(sender.count("files: asking the owner to allow browsing"), 1u) << "the owner is asked once\n" << sender.log();
}

// A paired device sends messages nested too deep for any reader before the files switch or any consent
// is read: 100,000 arrays in a files request, 200,000 in a clip message, and 1,000,000 opened in a files
// request that one frame still holds. The program stays up, logs one refusal for each, and the same dial
// answers the device's next request (the files switch is off).
TEST_F(FilesRequest, MessagesNestedTooDeepAreRefusedOnceEachAndTheSessionGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID, "deep"},
                        receiver.environment());
    device.waitForOutput(std::string(1, '\0'), 240s);  // text it never prints: reads to the end of its output
    const auto status = device.waitForExit(30s);
    const std::string output = device.output();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output << "\n---- sender\n" << sender.log();
    EXPECT_FALSE(senderProgram->waitForExit(500ms)) << "the sender ended\n" << sender.log();
    EXPECT_EQ(sender.count("control message refused: nested deeper than 64 levels ("), 3u) << sender.log();
    const size_t sent = output.find("deep sent\n");
    ASSERT_NE(sent, std::string::npos) << output;
    const size_t answered = output.find("answered ", sent);
    ASSERT_NE(answered, std::string::npos) << output;
    const auto answer = nlohmann::json::parse(output.substr(answered + 9, output.find('\n', answered) - answered - 9), nullptr, false);
    EXPECT_EQ(answer.value("error", ""), "off") << output;
    size_t dials = 0;
    for (size_t at = output.find("dialled\n"); at != std::string::npos; at = output.find("dialled\n", at + 1)) ++dials;
    EXPECT_EQ(dials, 1u) << "one dial throughout\n" << output;
}

// With upload rights, 10 MB go up into the shared folder and come back in digest-checked reads: the
// placed file, the one read back and the device's own all have the digest `sha256sum` gives of the
// device's, and until "uploadEnd" the folder lists no file at all (neither the name nor the bytes
// being written).
TEST_F(FilesRequest, ADeviceAlwaysAllowedUploadsTenMegabytesAndReadsThemBackUnchanged) {
    const fs::path shared = sender.root() / "Inbox", source = home / "device" / "big.bin", back = home / "device" / "back.bin";
    fs::create_directories(shared);
    fs::create_directories(source.parent_path());
    {
        std::string bytes(10 * 1000 * 1000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 31 + i / 4093) & 0xff);
        std::ofstream(source, std::ios::binary) << bytes;
    }
    const std::string digest = sha256sumOf(source);
    ASSERT_EQ(digest.size(), 64u);
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(shared, {FilesCapability::browse, FilesCapability::download, FilesCapability::upload}));
    const nlohmann::json here = {{"root", kSharedID}, {"path", nlohmann::json::array()}};
    auto in = [&](nlohmann::json request) {
        request.update(here);
        return request;
    };
    const auto run = runDevice({in({{"op", "upload"}, {"req", 2}, {"name", "big.bin"}, {"from", source.string()}}),
                                in({{"op", "list"}, {"req", 3}}),
                                {{"op", "uploadEnd"}, {"req", 4}, {"sha", digest.substr(0, 16)}},
                                {{"op", "fetch"}, {"req", 5}, {"root", kSharedID}, {"path", {"big.bin"}}, {"to", back.string()}}});
    ASSERT_TRUE(run.ok) << run.output << "\n---- sender\n" << sender.log();
    EXPECT_NE(run.output.find("uploaded 10000000\n"), std::string::npos) << run.output;
    const auto before = answerTo(run.output, "list", 3);
    EXPECT_EQ(before.value("ok", false), true) << before;
    EXPECT_EQ(before.value("entries", nlohmann::json()), nlohmann::json::array()) << before;
    const auto ended = answerTo(run.output, "uploadEnd", 4);
    EXPECT_EQ(ended.value("ok", false), true) << ended;
    EXPECT_EQ(ended.value("name", ""), "big.bin") << ended;
    EXPECT_EQ(sha256sumOf(shared / "big.bin"), digest);
    EXPECT_NE(run.output.find("fetched 10000000\n"), std::string::npos) << run.output;
    EXPECT_EQ(sha256sumOf(back), digest);
}

// With modify rights the device renames a file, zips a folder and unzips the archive beside it; the
// next listing names exactly what these left, and the unpacked copy holds the original's bytes.
TEST_F(FilesRequest, ADeviceAlwaysAllowedToModifyRenamesZipsAndUnzipsInTheSharedFolder) {
    const fs::path shared = sender.root() / "Projects";
    fs::create_directories(shared / "Photos");
    std::ofstream(shared / "Photos" / "beach.jpg") << "sand";
    std::ofstream(shared / "draft.txt") << "plan";
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(shared, {FilesCapability::browse, FilesCapability::modify}));
    auto in = [&](nlohmann::json request) {
        request["root"] = kSharedID;
        if (!request.contains("path")) request["path"] = nlohmann::json::array();
        return request;
    };
    const auto run = runDevice({in({{"op", "rename"}, {"req", 2}, {"path", {"draft.txt"}}, {"name", "plan.txt"}}),
                                in({{"op", "zip"}, {"req", 3}, {"names", {"Photos"}}}),
                                in({{"op", "unzip"}, {"req", 4}, {"path", {"Photos.zip"}}}),
                                in({{"op", "list"}, {"req", 5}}),
                                in({{"op", "list"}, {"req", 6}, {"path", {"Photos 2", "Photos"}}})});
    ASSERT_TRUE(run.ok) << run.output << "\n---- sender\n" << sender.log();
    EXPECT_EQ(answerTo(run.output, "rename", 2).value("name", ""), "plan.txt") << run.output;
    EXPECT_EQ(answerTo(run.output, "zip", 3).value("name", ""), "Photos.zip") << run.output;
    EXPECT_EQ(answerTo(run.output, "unzip", 4).value("name", ""), "Photos 2") << run.output;
    const auto names = [&](int req) { return listedNames(answerTo(run.output, "list", req)); };
    EXPECT_EQ(names(5), (std::vector<std::string>{"Photos", "Photos 2", "Photos.zip", "plan.txt"})) << run.output;
    EXPECT_EQ(names(6), (std::vector<std::string>{"beach.jpg"})) << run.output;
    std::ifstream unpacked(shared / "Photos 2" / "Photos" / "beach.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unpacked), {}), "sand");
}

// A device always allowed every file of the home, hidden ones too, with the program's folders in plain
// folders of that home (data, config and state, as here): the keychain, the defaults and the log are in no
// listing, search, download or archive, whether named in their places or reached through a link.
TEST_F(FilesRequest, AnAllFilesDeviceReachesNoneOfTheProgramsOwnFolders) {
    const fs::path home = sender.root(), keychain = home / "data" / "Velkora" / "keychain";
    std::vector<std::string> keys;
    for (const auto& item : fs::directory_iterator(keychain)) keys.push_back(item.path().filename().string());
    ASSERT_FALSE(keys.empty()) << "the pairing stored this computer's identity in " << keychain;
    fs::create_directories(home / "Shared");
    fs::create_directory_symlink(keychain, home / "Shared" / "keys");
    std::ofstream(home / "data" / "notes.txt") << "notes";
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(home / "Shared", {FilesCapability::browse, FilesCapability::download, FilesCapability::modify},
                                               FilesScope::allAccessible, true));
    auto at = [](const char* op, int req, std::vector<std::string> path, nlohmann::json more = nlohmann::json::object()) {
        nlohmann::json request{{"op", op}, {"req", req}, {"root", "home"}, {"path", path}};
        request.update(more);
        return request;
    };
    const std::vector<nlohmann::json> script{
        at("list", 2, {}),
        at("list", 3, {"data"}),
        at("list", 4, {"config"}),
        at("list", 5, {"state"}),
        at("list", 6, {"Shared"}),
        at("list", 7, {"data", "Velkora", "keychain"}),
        at("list", 8, {"Shared", "keys"}),
        at("download", 9, {"data", "Velkora", "keychain", keys.front()}),
        at("download", 10, {"Shared", "keys", keys.front()}),
        at("download", 11, {"config", "Velkora", "defaults.json"}),
        at("download", 12, {"state", "Velkora", "ferrowinkle.log"}),
        at("search", 13, {}, {{"q", "defaults"}}),
        at("search", 14, {}, {{"q", keys.front()}}),
        at("search", 15, {}, {{"q", "ferrowinkle"}}),
        at("zip", 16, {}, {{"names", {"data"}}}),
        at("zip", 17, {"config"}, {{"names", {"Velkora"}}}),
        at("rename", 18, {"data"}, {{"name", "loose"}}),
        at("download", 19, {"data", "notes.txt"}),
    };
    const auto run = runDevice(script);
    ASSERT_TRUE(run.ok) << run.output << "\n---- sender\n" << sender.log();
    const auto names = [&](int req) {
        const auto answer = answerTo(run.output, req <= 8 ? "list" : "search", req);
        EXPECT_EQ(answer.value("ok", false), true) << answer;
        std::vector<std::string> listed;
        for (const auto& entry : answer.value("entries", nlohmann::json::array())) listed.push_back(entry.value("name", ""));
        std::sort(listed.begin(), listed.end());
        return listed;
    };
    const auto all = names(2);
    for (const char* folder : {"config", "data", "state", "Shared"})
        EXPECT_TRUE(std::find(all.begin(), all.end(), folder) != all.end()) << folder << " is a plain folder of the home\n" << run.output;
    EXPECT_EQ(names(3), (std::vector<std::string>{"notes.txt"})) << run.output;
    for (int req : {4, 5}) {
        const auto listed = names(req);
        EXPECT_TRUE(std::find(listed.begin(), listed.end(), "Velkora") == listed.end()) << run.output;
    }
    EXPECT_EQ(names(6), std::vector<std::string>{}) << run.output;
    for (int req : {13, 14, 15}) EXPECT_EQ(names(req), std::vector<std::string>{}) << run.output;
    const std::pair<const char*, int> refused[] = {{"list", 7},      {"list", 8},  {"download", 9}, {"download", 10},
                                                   {"download", 11}, {"download", 12}, {"zip", 16},  {"zip", 17},
                                                   {"rename", 18}};
    for (const auto& [op, req] : refused) {
        const auto answer = answerTo(run.output, op, req);
        EXPECT_EQ(answer.value("ok", true), false) << op << " " << req << ": " << answer;
        EXPECT_EQ(answer.value("error", ""), "notFound") << op << " " << req << ": " << answer;
    }
    EXPECT_EQ(answerTo(run.output, "download", 19).value("ok", false), true) << run.output;
    EXPECT_TRUE(fs::is_directory(keychain)) << "nothing was renamed away";
    for (const char* archive : {"data.zip", "Velkora.zip"}) {
        EXPECT_FALSE(fs::exists(home / archive)) << archive;
        EXPECT_FALSE(fs::exists(home / "config" / archive)) << archive;
    }
}

// The same device, with upload and modify too, tries to plant a program: an application entry uploaded
// into the session's applications folder, an autostart folder made, a file copied and a folder renamed
// into those places, an archive unpacked as the autostart folder. Each is refused; nothing appears there
// and the app catalog the desktop reads never lists it. Listing the places stays allowed.
TEST_F(FilesRequest, AnAllFilesDeviceCannotPlantAProgramWhereTheDesktopRunsOne) {
    const fs::path home = sender.root();
    fs::create_directories(home / "data" / "applications");
    fs::create_directories(home / "config" / "other");
    fs::create_directories(home / "Documents" / "autostart");
    std::ofstream(home / "Documents" / "autostart" / "helper.desktop") << "[Desktop Entry]";
    std::ofstream(home / "Documents" / "notes.txt") << "notes";
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(home / "Documents",
                                               {FilesCapability::browse, FilesCapability::download, FilesCapability::upload,
                                                FilesCapability::modify},
                                               FilesScope::allAccessible));
    auto at = [](const char* op, int req, std::vector<std::string> path, nlohmann::json more = nlohmann::json::object()) {
        nlohmann::json request{{"op", op}, {"req", req}, {"root", "home"}, {"path", path}};
        request.update(more);
        return request;
    };
    // A refused upload ends the device's script there: it runs alone.
    const auto upload = runDevice({applicationEntryUpload(2, this->home / "device" / "helper.desktop", home)});
    EXPECT_FALSE(upload.ok) << upload.output;
    EXPECT_EQ(answerTo(upload.output, "uploadBegin", 2).value("ok", true), false) << upload.output;
    EXPECT_EQ(upload.output.find("uploaded "), std::string::npos) << upload.output;
    const auto run = runDevice({
        at("mkdir", 3, {"config"}, {{"name", "autostart"}}),
        at("copy", 4, {"Documents", "notes.txt"}, {{"toRoot", "home"}, {"toPath", {"data", "applications"}}}),
        at("copy", 5, {"Documents", "autostart"}, {{"toRoot", "home"}, {"toPath", {"config"}}}),
        at("rename", 6, {"config", "other"}, {{"name", "autostart"}}),
        at("zip", 7, {"Documents"}, {{"names", {"autostart"}}}),
        at("list", 8, {"data", "applications"}),
    });
    ASSERT_TRUE(run.ok) << run.output << "\n---- sender\n" << sender.log();
    for (const auto& [op, req] : std::vector<std::pair<const char*, int>>{{"mkdir", 3}, {"copy", 4}, {"copy", 5}, {"rename", 6}}) {
        const auto answer = answerTo(run.output, op, req);
        EXPECT_EQ(answer.value("ok", true), false) << op << " " << req << ": " << answer << "\n" << run.output;
    }
    EXPECT_EQ(answerTo(run.output, "list", 8).value("ok", false), true) << run.output;
    EXPECT_EQ(answerTo(run.output, "list", 8).value("entries", nlohmann::json()), nlohmann::json::array()) << run.output;
    EXPECT_TRUE(fs::is_empty(home / "data" / "applications"));
    EXPECT_FALSE(fs::exists(home / "config" / "autostart"));
    EXPECT_TRUE(fs::is_directory(home / "config" / "other")) << "nothing was renamed away";

    // An archive of the look-alike folder, moved beside the config folder by the owner, is not unpacked there.
    const fs::path archive = home / "Documents" / "autostart.zip";
    ASSERT_TRUE(fs::exists(archive)) << run.output;
    fs::rename(archive, home / "config" / "autostart.zip");
    const auto unpack = runDevice({at("unzip", 2, {"config", "autostart.zip"})});
    ASSERT_TRUE(unpack.ok) << unpack.output;
    EXPECT_EQ(answerTo(unpack.output, "unzip", 2).value("ok", true), false) << unpack.output;
    EXPECT_FALSE(fs::exists(home / "config" / "autostart"));
    EXPECT_EQ(marksLeftIn(home), std::vector<std::string>{});
}

// One process as /proc shows it: its parent, its program and the namespaces it runs in.
struct ProcessSeen {
    pid_t parent = 0;
    std::string program, commandLine;
    std::map<std::string, std::string> namespaces;  // "net", "mnt", "pid": the link each reads
};

std::map<std::string, std::string> namespacesOf(pid_t pid) {
    std::map<std::string, std::string> namespaces;
    for (const char* kind : {"net", "mnt", "pid"}) {
        std::error_code error;
        namespaces[kind] = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, error).string();
    }
    return namespaces;
}

// Every process below `ancestor` now.
std::map<pid_t, ProcessSeen> descendantsOf(pid_t ancestor) {
    std::map<pid_t, ProcessSeen> all;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const std::string stat = procText(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        ProcessSeen seen;
        seen.parent = std::atoi(stat.c_str() + close + 4);  // after ") S "
        seen.program = fs::read_symlink(entry.path() / "exe", error).string();
        seen.commandLine = procText(entry.path() / "cmdline");
        std::replace(seen.commandLine.begin(), seen.commandLine.end(), '\0', ' ');
        seen.namespaces = namespacesOf(pid);
        // One that ended while it was read is left out.
        if (std::any_of(seen.namespaces.begin(), seen.namespaces.end(), [](const auto& kind) { return kind.second.empty(); }))
            continue;
        all[pid] = std::move(seen);
    }
    std::map<pid_t, ProcessSeen> below;
    for (const auto& [pid, seen] : all)
        for (pid_t up = seen.parent; up > 1; up = all.contains(up) ? all[up].parent : 0)
            if (up == ancestor) {
                below[pid] = seen;
                break;
            }
    return below;
}

// A script line that writes a PNG of `width` x `height` in `colour` to the file "$2".
std::string writesPng(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "printf '%s' '" + bytes.toBase64().toStdString() + "' | base64 -d > \"$2\"";
}

// A device always allowed every file of the home, hidden ones too, but only to browse and upload, while
// the session keeps its folders in plain folders of that home ("data", "config", "state") and adds a data
// folder ("share") and a config folder ("xdg") there: every entry it tries to plant where the desktop
// would run it (thumbnailers in each data folder, an application entry, user and bus services, autostart
// entries, a window manager's start file, the shell's and the X session's start files) is refused, and
// nothing lands.
// Thumbnailer entries that were left in those data folders beforehand are never read: the thumbnail of
// a text file runs none of them. The system's thumbnailer for text (here a test's own, in the system's
// /usr/local/share) draws it, and every process the program starts for it, but bubblewrap itself, runs in
// namespaces of its own.
TEST_F(FilesRequest, AnAllFilesUploaderPlantsNothingThatRunsAndItsThumbnailsRunOnlyInTheSandbox) {
    const fs::path home = sender.root();
    PlantedEntries planted(home);
    // The system's data folder for this test: root's alone, bound over /usr/local/share for the program.
    const fs::path system = this->home / "system-share";
    fs::create_directories(system / "thumbnailers");
    const fs::path tool = system / "velkora-notes-thumbnailer";
    std::ofstream(tool) << "#!/bin/sh\nsleep 2\n[ -r \"$1\" ] || exit 1\n" << writesPng(30, 40, Qt::red) << "\n";
    std::ofstream(system / "thumbnailers" / "notes.thumbnailer")
        << "[Thumbnailer Entry]\nExec=/usr/local/share/velkora-notes-thumbnailer %i %o\nMimeType=text/plain;\n";
    for (const fs::path& made : {system, system / "thumbnailers", tool, system / "thumbnailers" / "notes.thumbnailer"}) {
        ASSERT_EQ(::chown(made.c_str(), 0, 0), 0);
        ::chmod(made.c_str(), fs::is_directory(made) || made == tool ? 0755 : 0644);
    }
    senderBinds = {{system, "/usr/local/share"}};
    for (const auto& [name, value] : planted.sessionFolders()) moreSenderEnvironment[name] = value;
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(home / "Documents", {FilesCapability::browse, FilesCapability::upload},
                                               FilesScope::allAccessible, true));
    const auto before = planted.everything();
    const auto run = runDevice(planted.requests(2, this->home / "device"));
    EXPECT_FALSE(run.ok) << "the refused upload that ends the script\n" << run.output;
    EXPECT_TRUE(planted.eachRefused(run.output)) << "---- sender\n" << sender.log();
    EXPECT_EQ(planted.everything(), before) << "nothing was written\n" << run.output;

    planted.leaveThumbnailers();
    const pid_t program = senderProgram->pid();
    const auto own = namespacesOf(program);
    const auto earlier = descendantsOf(program);
    std::map<pid_t, ProcessSeen> seen;
    std::atomic<bool> done = false;
    DriverRun thumbs;
    std::thread device([&] {
        thumbs = runDevice({PlantedEntries::thumbnailRequest(2)});
        done = true;
    });
    while (!done) {
        for (auto& [pid, process] : descendantsOf(program))
            if (!earlier.contains(pid)) seen.try_emplace(pid, std::move(process));
        std::this_thread::sleep_for(20ms);
    }
    device.join();
    ASSERT_TRUE(thumbs.ok) << thumbs.output << "\n---- sender\n" << sender.log();
    const auto thumb = PlantedEntries::thumbnailAnswer(thumbs.output);
    ASSERT_TRUE(thumb) << thumbs.output;
    EXPECT_EQ(thumb->value("ok", false), true) << thumb->dump().substr(0, 300);
    EXPECT_EQ(thumb->value("w", 0), 30) << "the system's thumbnailer drew it";
    EXPECT_EQ(thumb->value("h", 0), 40);
    EXPECT_EQ(marksLeftIn(home), std::vector<std::string>{}) << "an entry of the home ran";
    bool toolSeen = false;
    for (const auto& [pid, process] : seen) {
        if (process.program == "/usr/bin/bwrap" && process.namespaces == own) continue;  // the sandbox's own start
        for (const char* kind : {"net", "mnt", "pid"})
            EXPECT_NE(process.namespaces.at(kind), own.at(kind)) << kind << " of " << pid << ": " << process.commandLine;
        toolSeen = toolSeen || process.commandLine.find("velkora-notes-thumbnailer") != std::string::npos;
    }
    EXPECT_TRUE(toolSeen) << "the thumbnailer was never seen running";
}

// A tar uploaded under a zip's name is refused when the device asks to unzip it: the program reads zip
// archives alone, and nothing of the tar comes out beside it.
TEST_F(FilesRequest, ATarUploadedUnderAZipsNameIsNotUnpacked) {
    const fs::path shared = sender.root() / "Inbox", made = home / "device" / "made", tarball = home / "device" / "photos.zip";
    fs::create_directories(shared);
    fs::create_directories(made);
    std::ofstream(made / "beach.jpg") << "sand";
    ChildProcess tar({"/usr/bin/tar", "-cf", tarball.string(), "-C", made.string(), "beach.jpg"}, {});
    const auto packed = tar.waitForExit(30s);
    ASSERT_TRUE(packed && WIFEXITED(*packed) && WEXITSTATUS(*packed) == 0) << tar.output();
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(shared, {FilesCapability::browse, FilesCapability::upload, FilesCapability::modify}));
    const auto top = nlohmann::json::array();
    const auto run = runDevice(
        {{{"op", "upload"}, {"req", 2}, {"root", kSharedID}, {"path", top}, {"name", "photos.zip"}, {"from", tarball.string()}},
         {{"op", "uploadEnd"}, {"req", 3}, {"sha", sha256sumOf(tarball).substr(0, 16)}},
         {{"op", "unzip"}, {"req", 4}, {"root", kSharedID}, {"path", {"photos.zip"}}},
         {{"op", "list"}, {"req", 5}, {"root", kSharedID}, {"path", top}}});
    ASSERT_TRUE(run.ok) << run.output << "\n---- sender\n" << sender.log();
    EXPECT_EQ(answerTo(run.output, "uploadEnd", 3).value("ok", false), true) << run.output;
    EXPECT_EQ(answerTo(run.output, "unzip", 4).value("error", ""), "failed") << run.output;
    EXPECT_EQ(listedNames(answerTo(run.output, "list", 5)), std::vector<std::string>{"photos.zip"}) << run.output;
    EXPECT_FALSE(fs::exists(shared / "photos" / "beach.jpg"));
}

// A three-page PDF in the shared folder, its first page black and the others blank: the device's preview
// of it is a JPEG of the first page at the default size.
TEST_F(FilesRequest, APdfInTheSharedFolderIsPreviewedByItsFirstPage) {
    const fs::path shared = sender.root() / "Papers";
    fs::create_directories(shared);
    std::ofstream(shared / "Minutes.pdf", std::ios::binary) << blackFirstPagePdf(3);
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(shared, {FilesCapability::browse}));
    const auto run = runDevice({{{"op", "preview"}, {"req", 2}, {"root", kSharedID}, {"path", {"Minutes.pdf"}}}});
    ASSERT_TRUE(run.ok) << run.output << "\n---- sender\n" << sender.log();
    const auto preview = answerTo(run.output, "preview", 2);
    ASSERT_EQ(preview.value("ok", false), true) << run.output.substr(0, 2000);
    EXPECT_EQ(preview.value("h", 0), 640);
    EXPECT_EQ(preview.value("w", 0), 452);
    const auto jpeg = base64Decode(preview.value("jpeg", ""));
    ASSERT_TRUE(jpeg);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(jpeg->data(), qsizetype(jpeg->size()), "JPEG"));
    EXPECT_EQ(picture.size(), QSize(452, 640));
    EXPECT_LT(qGray(picture.pixel(226, 320)), 40);
}

// A shared folder with an SVG picture and a text file: the device's "thumbs" gets a JPEG of each, no
// larger than it asked for: the SVG as the computer's own thumbnailer draws it (blue, twice as wide as
// high), the text file as a page of its lines (dark on white, three quarters as wide as high).
TEST_F(FilesRequest, TheThumbnailsOfAnSvgAndATextFileAreJpegsNoLargerThanAsked) {
    const fs::path shared = sender.root() / "Sketches";
    fs::create_directories(shared);
    std::ofstream(shared / "banner.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"200\">"
                                            "<rect width=\"400\" height=\"200\" fill=\"#0000ff\"/></svg>";
    std::ofstream(shared / "notes.txt") << std::string(40, 'W') << "\n" << std::string(40, 'W') << "\n";
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(shared, {FilesCapability::browse}));
    const auto run = runDevice({{{"op", "thumbs"}, {"req", 2}, {"root", kSharedID}, {"path", nlohmann::json::array()},
                                 {"names", {"banner.svg", "notes.txt"}}, {"max", 120}}});
    ASSERT_TRUE(run.ok) << run.output << "\n---- sender\n" << sender.log();
    std::map<std::string, QImage> pictures;
    for (const auto& answer : filesAnswers(run.output)) {
        if (!answer.is_object() || answer.value("op", "") != "thumb") continue;
        EXPECT_EQ(answer.value("ok", false), true) << answer.dump().substr(0, 300) << "\n---- sender\n" << sender.log();
        const auto jpeg = base64Decode(answer.value("jpeg", ""));
        QImage picture;
        if (jpeg) picture.loadFromData(jpeg->data(), qsizetype(jpeg->size()), "JPEG");
        EXPECT_EQ(picture.width(), answer.value("w", 0));
        EXPECT_EQ(picture.height(), answer.value("h", 0));
        pictures[answer.value("name", "")] = picture;
    }
    ASSERT_EQ(pictures.size(), 2u) << run.output.substr(0, 2000);
    const QImage& banner = pictures["banner.svg"];
    ASSERT_EQ(banner.size(), QSize(120, 60));
    EXPECT_GT(qBlue(banner.pixel(60, 30)), 200);
    EXPECT_LT(qRed(banner.pixel(60, 30)), 60);
    const QImage& notes = pictures["notes.txt"];
    ASSERT_EQ(notes.size(), QSize(90, 120));
    EXPECT_GT(qGray(notes.pixel(88, 118)), 230) << "white paper";
    int dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 90; ++x) dark += qGray(notes.pixel(x, y)) < 160;
    EXPECT_GT(dark, 20) << "its lines at the top";
}

// While a download of a file in a folder of the shared folder is open, a process writing there puts a
// link to a folder outside, holding a file of the same name, size and time, in the place of that folder:
// the download's next read fails, the path no longer opens, and nothing outside is opened or read.
TEST_F(FilesRequest, ADownloadWhoseFolderIsSwappedForALinkOutsideTheSharedFolderFails) {
    const fs::path shared = sender.root() / "Shared", outside = sender.root() / "Outside";
    fs::create_directories(shared / "Docs");
    fs::create_directories(outside);
    std::ofstream(shared / "Docs" / "report.txt") << "inside";
    std::ofstream(outside / "report.txt") << "secret";
    fs::last_write_time(outside / "report.txt", fs::last_write_time(shared / "Docs" / "report.txt"));
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(shared, {FilesCapability::browse, FilesCapability::download}));
    FolderWatch watch(outside.string());
    const nlohmann::json download{{"op", "download"}, {"root", kSharedID}, {"path", {"Docs", "report.txt"}}};
    auto numbered = [](nlohmann::json request, int req) {
        request["req"] = req;
        return request;
    };
    const auto run = runDevice({numbered(download, 2),
                                {{"op", "read"}, {"req", 3}, {"o", 0}, {"n", 6}},
                                {{"op", "swapForLink"}, {"folder", (shared / "Docs").string()}, {"to", outside.string()}},
                                {{"op", "read"}, {"req", 4}, {"o", 0}, {"n", 6}},
                                numbered(download, 5)});
    ASSERT_TRUE(run.ok) << run.output << "\n---- sender\n" << sender.log();
    EXPECT_EQ(answerTo(run.output, "download", 2).value("ok", false), true) << run.output;
    EXPECT_EQ(answerTo(run.output, "read", 3).value("n", 0), 6) << run.output;
    EXPECT_NE(run.output.find("swapped "), std::string::npos) << run.output;
    EXPECT_EQ(answerTo(run.output, "read", 4).value("error", ""), "changed") << run.output;
    EXPECT_EQ(answerTo(run.output, "download", 5).value("error", ""), "notFound") << run.output;
    EXPECT_EQ(watch.heard(), 0) << "something in the folder outside was opened, read or written";
    std::ifstream kept(outside / "report.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "secret");
}

// The shared folder lies on a FUSE mount (bindfs) whose renames cannot exchange two names, with a ".Trash"
// folder at its top that an administrator made for everyone (sticky). The device uploads a file that
// replaces one of the same name, copies and duplicates it and moves another file into a folder: while the
// upload runs the name holds the old file whole; afterwards the new one, with the old one in the mount's
// "$top/.Trash/UID" and no temporary file left.
TEST_F(FilesRequest, AReplacingUploadOntoAFuseMountWithoutExchangeTakesTheNameWhole) {
    const fs::path source = home / "stick-source", top = sender.root() / "Stick", shared = top / "Inbox";
    const fs::path upload = home / "device" / "report.txt", before = home / "device" / "before.txt";
    fs::create_directories(source / "Inbox" / "Sub");
    fs::create_directories(source / ".Trash");
    fs::permissions(source / ".Trash", fs::perms(01777));
    std::ofstream(source / "Inbox" / "report.txt") << "the old report";
    std::ofstream(source / "Inbox" / "notes.txt") << "notes";
    fs::create_directories(top);
    fs::create_directories(upload.parent_path());
    std::ofstream(upload) << std::string(300'000, 'n');
    ChildProcess mount({"/usr/bin/bindfs", source.string(), top.string()}, {});
    const auto mounted = mount.waitForExit(30s);
    ASSERT_TRUE(mounted && WIFEXITED(*mounted) && WEXITSTATUS(*mounted) == 0) << mount.output();
    struct Unmount {
        fs::path at;
        ~Unmount() {
            ChildProcess umount({"/usr/bin/fusermount3", "-u", at.string()}, {});
            umount.waitForExit(30s);
        }
    } unmount{top};
    ASSERT_NE(fs::status(top).type(), fs::file_type::not_found);
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(shared, {FilesCapability::browse, FilesCapability::download, FilesCapability::upload,
                                                        FilesCapability::modify, FilesCapability::remove}));
    auto in = [&](nlohmann::json request) {
        request["root"] = kSharedID;
        if (!request.contains("path")) request["path"] = nlohmann::json::array();
        return request;
    };
    const auto run = runDevice({in({{"op", "upload"}, {"req", 2}, {"name", "report.txt"}, {"conflict", "replace"}, {"from", upload.string()}}),
                                in({{"op", "fetch"}, {"req", 3}, {"path", {"report.txt"}}, {"to", before.string()}}),
                                {{"op", "uploadEnd"}, {"req", 4}, {"sha", sha256sumOf(upload).substr(0, 16)}},
                                in({{"op", "copy"}, {"req", 5}, {"path", {"report.txt"}}, {"toRoot", kSharedID}, {"toPath", {"Sub"}}}),
                                in({{"op", "duplicate"}, {"req", 6}, {"path", {"report.txt"}}}),
                                in({{"op", "move"}, {"req", 7}, {"path", {"notes.txt"}}, {"toRoot", kSharedID}, {"toPath", {"Sub"}}}),
                                in({{"op", "list"}, {"req", 8}})});
    ASSERT_TRUE(run.ok) << run.output << "\n---- sender\n" << sender.log();
    auto text = [](const fs::path& path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_EQ(text(before), "the old report") << "the name held the old file whole while the upload ran";
    const auto ended = answerTo(run.output, "uploadEnd", 4);
    EXPECT_EQ(ended.value("ok", false), true) << run.output << "\n---- sender\n" << sender.log();
    EXPECT_EQ(ended.value("name", ""), "report.txt") << ended;
    const std::string uploaded(300'000, 'n');
    EXPECT_TRUE(text(shared / "report.txt") == uploaded) << "the name holds the uploaded file";
    const fs::path trash = top / ".Trash" / std::to_string(::getuid());
    EXPECT_EQ(text(trash / "files" / "report.txt"), "the old report");
    EXPECT_NE(text(trash / "info" / "report.txt.trashinfo").find("Path=" + (fs::canonical(shared) / "report.txt").string()), std::string::npos);
    EXPECT_EQ(answerTo(run.output, "copy", 5).value("name", ""), "report.txt") << run.output;
    EXPECT_EQ(answerTo(run.output, "duplicate", 6).value("name", ""), "report 2.txt") << run.output;
    EXPECT_EQ(answerTo(run.output, "move", 7).value("name", ""), "notes.txt") << run.output;
    EXPECT_EQ(listedNames(answerTo(run.output, "list", 8)), (std::vector<std::string>{"Sub", "report 2.txt", "report.txt"})) << run.output;
    std::vector<std::string> all;
    for (const auto& item : fs::recursive_directory_iterator(source / "Inbox")) all.push_back(fs::relative(item.path(), source / "Inbox").string());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"Sub", "Sub/notes.txt", "Sub/report.txt", "report 2.txt", "report.txt"}))
        << "no temporary file is left";
    EXPECT_TRUE(text(source / "Inbox" / "Sub" / "report.txt") == uploaded) << "the copy is of the uploaded file";
}

// The receiver's own files model plays the device's part: it lists the shared folder, and once one of the
// two files listed is deleted it downloads both for saving and exports the batch. The file that came is
// alone in the batch's export folder under its own name, with the sender's bytes; the deleted one fails
// and is counted.
TEST_F(FilesRequest, TheReceiversFilesModelExportsTheOneOfTwoListedFilesThatStillExists) {
    const fs::path shared = sender.root() / "Projects", go = home / "device-go";
    fs::create_directories(shared);
    std::ofstream(shared / "kept.txt") << "kept";
    std::ofstream(shared / "gone.txt") << "gone";
    ASSERT_NO_FATAL_FAILURE(startSenderSharing(shared, {FilesCapability::browse, FilesCapability::download}));
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "export", net.senderAddress, kReceiverID,
                         go.string()},
                        receiver.environment());
    ASSERT_TRUE(device.waitForOutput("listed gone.txt kept.txt\n", 180s)) << device.output() << "\n---- sender\n" << sender.log();
    fs::remove(shared / "gone.txt");
    std::ofstream(go).close();
    device.waitForOutput(std::string(1, '\0'), 120s);  // text it never prints: reads to the end of its output
    const auto status = device.waitForExit(30s);
    const std::string output = device.output();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output << "\n---- sender\n" << sender.log();

    std::string batch;
    std::vector<std::string> ready;
    std::vector<fs::path> exported;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("export batch=", 0) == 0) batch = line.substr(13);
        else if (line.rfind("files export: batch=", 0) == 0 && line.find(" ready ") != std::string::npos) ready.push_back(line);
        else if (line.rfind("exported ", 0) == 0) exported.emplace_back(line.substr(9));
    }
    ASSERT_EQ(batch.size(), 36u) << output;
    EXPECT_EQ(ready, std::vector<std::string>{"files export: batch=" + batch.substr(0, 8) + " ready moved=1 urls=1 failed=1"}) << output;
    ASSERT_EQ(exported.size(), 1u) << output;
    EXPECT_EQ(exported[0].filename(), "kept.txt");
    EXPECT_EQ(exported[0].parent_path().parent_path(), receiver.root() / "runtime" / "velkora" / "RemoteFinder") << "staged privately";
    std::ifstream copy(exported[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "kept");
    std::vector<std::string> inFolder;
    for (const auto& item : fs::directory_iterator(exported[0].parent_path())) inFolder.push_back(item.path().filename());
    EXPECT_EQ(inFolder, std::vector<std::string>{"kept.txt"}) << "nothing partial, nothing of the deleted file";
}

}  // namespace
}  // namespace velkora::testing
