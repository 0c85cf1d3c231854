// Previews and thumbnails of the types the service draws none of itself: the desktop's thumbnailer tools,
// run in their sandbox (the real bubblewrap) on the checked file with a time limit, and the page drawn of
// a text file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <sstream>

#include "FileServiceRig.h"
#include "foundation/text/Base64.h"
#include "support/ProcText.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
using testing::procText;
using json = nlohmann::json;
namespace fs = std::filesystem;

json thumbsOf(std::vector<std::string> names, int max) {
    return {{"type", "filesRequest"}, {"op", "thumbs"}, {"root", FileServiceRig::kShared}, {"path", json::array()},
            {"names", names}, {"max", max}};
}

QImage pictureIn(const nlohmann::ordered_json& reply) {
    const auto bytes = base64Decode(reply.value("jpeg", std::string()));
    QImage image;
    if (bytes) image.loadFromData(bytes->data(), qsizetype(bytes->size()), "JPEG");
    return image;
}

constexpr const char* kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                             "<rect width=\"40\" height=\"20\" fill=\"#0000ff\"/></svg>";

// A stand-in thumbnailer tool: a shell script of `body` with an entry that names it for SVG pictures.
void installTool(FileServiceRig& rig, const std::string& body, const std::string& exec = "%s %u %i %o") {
    const std::string tool = rig.tree.file("tools/draw", "#!/bin/sh\n" + body + "\n");
    ::chmod(tool.c_str(), 0755);
    rig.tree.file("desktop/thumbnailers/draw.thumbnailer",
                  "[Thumbnailer Entry]\nTryExec=" + tool + "\nExec=" + tool + " " + exec + "\nMimeType=image/svg+xml;\n");
}

// A script line that writes a transparent PNG of `width` x `height` to the file "$4".
std::string writesPng(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255, 0));  // transparent: drawn on white
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "printf '%s' '" + bytes.toBase64().toStdString() + "' | base64 -d > \"$4\"";
}

// This process's namespace of `kind` ("net", "mnt", ...), as its link reads.
std::string ownNamespace(const std::string& kind) {
    std::error_code error;
    return fs::read_symlink("/proc/self/ns/" + kind, error).string();
}

// Whether a process whose command line holds `marker` still runs (a zombie has ended).
bool anyRuns(const std::string& marker) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = procText("/proc/" + pid + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(marker) == std::string::npos) continue;
        const std::string stat = procText("/proc/" + pid + "/stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z') return true;
    }
    return false;
}

// The tool checks, inside its sandbox, everything the sandbox promises, and draws its picture once all of
// it holds (a check that fails draws a picture that says which): its arguments name the file and the output in the sandbox's own /tmp, the file holds
// the shared file's bytes and cannot be written, /tmp holds nothing else, the picture's folder is private
// and writable and nothing else is, no network but loopback and none of this process's namespaces, and
// its address space limited. The picture fits the square; the run's folder is gone after.
TEST(FilesThumbnailers, AToolDrawsTheFileInItsSandboxAndItsPictureFitsTheSquare) {
    FileServiceRig rig;
    // The tool of the test's own tree is bound at its path: in /tmp when the tree is.
    const fs::path tree = fs::path(rig.tree.path("tools")).parent_path();
    const bool treeInTmp = tree.parent_path() == "/tmp";
    const std::string top = tree.filename();
    const std::vector<std::string> checks = {
        "[ \"$1\" = 256 ]",
        "[ \"$2\" = file:///tmp/velkora-source.svg ]",
        "[ \"$3\" = /tmp/velkora-source.svg ]",
        "[ \"$(cat \"$3\")\" = '" + std::string(kSvg) + "' ]",
        "! ( : >> \"$3\" ) 2>/dev/null",
        "[ \"$4\" = /tmp/velkora-thumbnail/thumbnail.png ]",
        // Besides the file and the picture's folder, only the tool of the test's own tree, at its path.
        treeInTmp ? "[ \"$(ls -A /tmp | wc -l)\" = 3 ] && [ \"$(ls -A /tmp/" + top + ")\" = tools ]"
                  : "[ \"$(ls -A /tmp | wc -l)\" = 2 ]",
        "[ -d /tmp/velkora-thumbnail ]",
        "[ \"$(stat -c %a /tmp/velkora-thumbnail)\" = 700 ]",
        "touch /tmp/velkora-thumbnail/probe && rm /tmp/velkora-thumbnail/probe",
        "! touch /usr/velkora-probe 2>/dev/null",
        "! touch /velkora-probe 2>/dev/null",
        "[ ! -e '" + rig.tree.home() + "' ]",
        "[ \"$(grep -c : /proc/net/dev)\" = 1 ] && grep -q 'lo:' /proc/net/dev",
        "[ \"$(readlink /proc/self/ns/net)\" != '" + ownNamespace("net") + "' ]",
        "[ \"$(readlink /proc/self/ns/mnt)\" != '" + ownNamespace("mnt") + "' ]",
        "[ \"$(readlink /proc/self/ns/pid)\" != '" + ownNamespace("pid") + "' ]",
        "[ \"$(readlink /proc/self/ns/ipc)\" != '" + ownNamespace("ipc") + "' ]",
        "[ \"$(ulimit -v)\" = 1048576 ]",
    };
    std::string body;
    // A check that fails draws a picture as many pixels wide as its number in the list, and nothing else.
    for (size_t i = 0; i < checks.size(); ++i) body += checks[i] + " || { " + writesPng(int(i) + 1, 1) + "; exit 0; }\n";
    installTool(rig, body + writesPng(600, 300));
    rig.tree.file("users/alice/Shared/Art/my drawing 100%.svg", kSvg);
    rig.tree.link("users/alice/Shared/link.svg", "Art/my drawing 100%.svg");
    rig.grant(FileServiceRig::sessionGrant());
    const auto thumbs = rig.request(thumbsOf({"link.svg"}, 1000));
    ASSERT_EQ(thumbs.size(), 1u);
    ASSERT_EQ(thumbs[0]["ok"], true) << thumbs[0].dump().substr(0, 200);
    const size_t failed = size_t(thumbs[0].value("w", 0));
    ASSERT_EQ(failed, 256u) << "the check of the tool that failed in its sandbox: "
                            << (failed >= 1 && failed <= checks.size() ? checks[failed - 1] : "none");
    EXPECT_EQ(thumbs[0]["h"], 128);
    const QImage picture = pictureIn(thumbs[0]);
    ASSERT_EQ(picture.size(), QSize(256, 128));
    EXPECT_GT(qGray(picture.pixel(128, 64)), 240) << "transparent parts are white";
    EXPECT_TRUE(fs::is_empty(rig.thumbnailerWork)) << "the run's folder is removed after the run";
}

// A tool that fails or writes no usable picture gives none; one whose file is not of its type, or no
// regular file, or of a type it does not draw, is not started at all (it would have drawn a picture).
TEST(FilesThumbnailers, AToolThatFailsOverrunsOrIsNotAskedGivesNoPicture) {
    struct Case {
        const char* what;
        std::string body;      // the tool's script
        std::string name;      // the item asked for
        std::string contents;  // what it holds; empty: a folder
    };
    const std::string svg = kSvg;
    const std::string draws = writesPng(40, 20);
    const Case cases[] = {
        {"the tool fails", draws + "\nexit 3", "a.svg", svg},
        {"the tool writes nothing", "exit 0", "a.svg", svg},
        {"the picture is larger than the bound", "head -c 5000000 /dev/zero > \"$4\"", "a.svg", svg},
        {"the picture is no picture", "echo words > \"$4\"", "a.svg", svg},
        {"the bytes are not of the name's type", draws, "png.svg", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0')},
        {"a folder", draws, "Folder.svg", ""},
        {"a type no tool draws", draws, "notes.odt", "PK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileServiceRig rig;
        installTool(rig, c.body);
        if (c.contents.empty()) rig.tree.folder("users/alice/Shared/" + c.name);
        else rig.tree.file("users/alice/Shared/" + c.name, c.contents);
        rig.grant(FileServiceRig::sessionGrant());
        const auto thumbs = rig.request(thumbsOf({c.name}, 100));
        ASSERT_EQ(thumbs.size(), 1u);
        EXPECT_EQ(thumbs[0]["ok"], false);
        EXPECT_TRUE(!fs::exists(rig.thumbnailerWork) || fs::is_empty(rig.thumbnailerWork)) << "each run's folder is removed";
    }
}

TEST(FilesThumbnailers, AToolPastItsTimeLimitIsKilledWithWhatItStarted) {
    FileServiceRig rig;
    // Numbers no other process is started with.
    const std::string helper = "61." + std::to_string(::getpid()), tool = "62." + std::to_string(::getpid());
    installTool(rig, "sleep " + helper + " &\nsleep " + tool + "\nwait");
    rig.tree.file("users/alice/Shared/a.svg", kSvg);
    rig.grant(FileServiceRig::sessionGrant());
    const auto thumbs = rig.request(thumbsOf({"a.svg"}, 100));
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0]["ok"], false);
    // What the sandbox held ends with it, but may be reaped a moment later.
    for (int i = 0; i < 200 && (anyRuns("sleep " + helper) || anyRuns("sleep " + tool)); ++i) ::usleep(10'000);
    EXPECT_FALSE(anyRuns("sleep " + tool));
    EXPECT_FALSE(anyRuns("sleep " + helper));
}

TEST(FilesThumbnailers, AnEntryWhoseToolIsNotInstalledCountsAsNone) {
    FileServiceRig rig;
    rig.tree.file("desktop/thumbnailers/gone.thumbnailer",
                  "[Thumbnailer Entry]\nTryExec=/nonexistent/tool\nExec=/bin/true %o\nMimeType=image/svg+xml;\n");
    rig.tree.file("desktop/thumbnailers/gone2.thumbnailer",
                  "[Thumbnailer Entry]\nExec=/nonexistent/tool %o\nMimeType=image/svg+xml;\n");
    rig.tree.file("desktop/thumbnailers/text.thumbnailer",
                  "[Thumbnailer Entry]\nExec=\"/bin/echo\" -n \"two words\" %o\nMimeType=text/plain;\n");
    const DesktopThumbnailers thumbnailers(rig.thumbnailing({rig.thumbnailerData}));
    EXPECT_FALSE(thumbnailers.entryFor("image/svg+xml"));
    const auto text = thumbnailers.entryFor("text/plain");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->command, (std::vector<std::string>{"/bin/echo", "-n", "two words", "%o"}));
}

// Whatever the user could change, a device could have written: an entry in a folder or a file of the
// user's, or one in the user's home (the data home lies there) even where the system vouches for it, and
// a tool of the user's or one only $PATH finds, are never read or run. The same entry in the system's
// folder is.
TEST(FilesThumbnailers, EntriesAndToolsTheUserCouldChangeAreNeverTaken) {
    FileServiceRig rig;
    const std::string systemTool = rig.tree.file("tools/draw", "#!/bin/sh\n");
    const std::string usersTool = rig.tree.file("writable/draw", "#!/bin/sh\n");
    const std::string pathTool = rig.tree.file("writable/bin/velkora-path-thumbnailer", "#!/bin/sh\n");
    for (const auto& tool : {systemTool, usersTool, pathTool}) ::chmod(tool.c_str(), 0755);
    const auto entry = [](const std::string& exec) {
        return "[Thumbnailer Entry]\nExec=" + exec + " %i %o\nMimeType=text/plain;\n";
    };
    struct Case {
        const char* what;
        std::string folder;   // the data folder, relative to the tree's top
        std::string entry;    // its text
        bool vouched;         // the system vouches for the folder
        bool taken;
    };
    const Case cases[] = {
        {"the system's entry and tool", "desktop", entry(systemTool), true, true},
        {"a folder the user can change", "writable/share", entry(systemTool), false, false},
        {"the user's home, though vouched for", "users/alice/data", entry(systemTool), true, false},
        {"a tool the user can change", "desktop", entry(usersTool), true, false},
        {"a tool only $PATH finds", "desktop", entry("velkora-path-thumbnailer"), true, false},
        {"a relative path to a tool", "desktop", entry("writable/draw"), true, false},
    };
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (rig.tree.path("writable/bin") + ":" + savedPath).c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rig.tree.file(c.folder + "/thumbnailers/notes.thumbnailer", c.entry);
        auto setup = rig.thumbnailing({rig.tree.path(c.folder)});
        if (c.vouched) setup.isSystems = [](const std::string& path) { return path.find("/writable/") == std::string::npos; };
        const DesktopThumbnailers thumbnailers(std::move(setup));
        EXPECT_EQ(thumbnailers.entryFor("text/plain").has_value(), c.taken);
        fs::remove_all(rig.tree.path(c.folder + "/thumbnailers"));
    }
    ::setenv("PATH", savedPath.c_str(), 1);
}

// Without the sandbox (or the limiter) no tool runs at all: a tool that would leave a mark where it ran
// leaves none, and nothing is drawn.
TEST(FilesThumbnailers, WithoutTheSandboxNoToolRuns) {
    for (const bool withSandbox : {false, true}) {
        SCOPED_TRACE(withSandbox ? "no limiter" : "no sandbox");
        FileServiceRig rig;
        const std::string ran = rig.tree.path("tools/ran");
        installTool(rig, "touch '" + ran + "'\n" + writesPng(40, 20));
        const std::string file = rig.tree.file("users/alice/Shared/a.svg", kSvg);
        auto setup = rig.thumbnailing({rig.thumbnailerData});
        if (withSandbox) setup.limiter.clear();
        else setup.sandbox.clear();
        const DesktopThumbnailers thumbnailers(std::move(setup));
        EXPECT_FALSE(thumbnailers.runsTools());
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(thumbnailers.render(fd, "a.svg", "image/svg+xml", 64));
        ::close(fd);
        EXPECT_FALSE(fs::exists(ran));
    }
}

// The system's own files are those that no one but root may change, from "/" on.
TEST(FilesThumbnailers, TheSystemsOwnFilesAreThoseOnlyRootMayChange) {
    FileServiceRig rig;
    const std::string own = rig.tree.file("tools/draw", "x");
    struct Case {
        std::string path;
        bool systems;
    };
    const Case cases[] = {
        {"/", true},
        {"/usr/share", true},
        {"/usr/bin/prlimit", true},
        {"/bin/sh", true},  // through the link of a merged /usr, where it has one
        {"/tmp", false},    // everyone may write there
        {own, false},
        {"/nonexistent/velkora", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isChangeableOnlyBySystem(c.path), c.systems) << c.path;
}

// The computer's own thumbnailer for SVG pictures (gdk-pixbuf's, with librsvg) draws the blue picture in
// its sandbox.
TEST(FilesThumbnailers, TheInstalledThumbnailerDrawsAnSvgPicture) {
    FileServiceRig rig({}, {}, {"/usr/share"});
    rig.tree.file("users/alice/Shared/wide.svg", kSvg);
    rig.grant(FileServiceRig::sessionGrant());
    const auto thumbs = rig.request(thumbsOf({"wide.svg"}, 64));
    ASSERT_EQ(thumbs.size(), 1u);
    ASSERT_EQ(thumbs[0]["ok"], true) << "is libgdk-pixbuf2.0-bin with librsvg2-common installed?";
    EXPECT_EQ(thumbs[0]["w"], 64);
    EXPECT_EQ(thumbs[0]["h"], 32);
    const QImage picture = pictureIn(thumbs[0]);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(qBlue(picture.pixel(32, 16)), 200);
    EXPECT_LT(qRed(picture.pixel(32, 16)), 60);
}

// With a GUI application to take fonts from, a text file without a thumbnailer is drawn as a page of its
// first lines: dark text on white, three quarters as wide as high.
TEST(FilesThumbnailers, ATextFileIsDrawnAsAPageOfItsFirstLines) {
    int argc = 3;
    char name[] = "test", platform[] = "-platform", offscreen[] = "offscreen";
    char* argv[] = {name, platform, offscreen, nullptr};
    QGuiApplication application(argc, argv);
    FileServiceRig rig;
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\tWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n";
    rig.tree.file("users/alice/Shared/notes.txt", lines);
    rig.tree.file("users/alice/Shared/short.txt", "W");
    rig.tree.file("users/alice/Shared/empty.txt", "");
    rig.tree.file("users/alice/Shared/zero.txt", std::string("a\0b", 3));
    rig.grant(FileServiceRig::sessionGrant());
    const auto thumbs = rig.request(thumbsOf({"notes.txt", "short.txt", "empty.txt", "zero.txt"}, 200));
    ASSERT_EQ(thumbs.size(), 4u);
    for (int i : {0, 1}) {
        EXPECT_EQ(thumbs[i]["ok"], true) << thumbs[i]["name"];
        EXPECT_EQ(thumbs[i]["w"], 150);
        EXPECT_EQ(thumbs[i]["h"], 200);
    }
    const auto darkIn = [](const QImage& page, QRect area) {
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) dark += qGray(page.pixel(x, y)) < 128;
        return dark;
    };
    const QImage full = pictureIn(thumbs[0]), one = pictureIn(thumbs[1]);
    ASSERT_EQ(full.size(), QSize(150, 200));
    ASSERT_EQ(one.size(), QSize(150, 200));
    EXPECT_GT(darkIn(full, {20, 150, 110, 30}), 100) << "lines fill the page down to its foot";
    EXPECT_EQ(darkIn(full, {0, 0, 150, 6}), 0) << "a white margin";
    EXPECT_GT(darkIn(one, {0, 0, 40, 40}), 0) << "the one letter at the top left";
    EXPECT_EQ(darkIn(one, {40, 40, 110, 160}), 0) << "and nothing else";
    EXPECT_EQ(thumbs[2]["ok"], false) << "nothing to draw";
    EXPECT_EQ(thumbs[3]["ok"], false) << "no text";
}

}  // namespace
}  // namespace velkora
