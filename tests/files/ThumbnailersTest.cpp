// Previews and thumbnails of the types the service draws none of itself: the desktop's thumbnailer tools,
// run on the checked real path with a time limit, and the page drawn of a text file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileServiceRig.h"
#include "foundation/text/Base64.h"

namespace velkora {
namespace {

using testing::FileServiceRig;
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

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

std::string samplePng(const FileServiceRig& rig, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255, 0));  // transparent: drawn on white
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return rig.tree.file("tools/sample.png", bytes.toStdString());
}

// Whether the process `pid` still runs (a zombie has ended).
bool stillRuns(const std::string& pid) {
    const std::string stat = fileText("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(FilesThumbnailers, AToolDrawsTheResolvedRealPathIntoAPrivateFolderAndItsPictureFitsTheSquare) {
    FileServiceRig rig;
    const std::string log = rig.tree.path("tools/arguments");
    installTool(rig, "printf '%s\\n' \"$@\" > '" + log + "'\nls -ld \"$(dirname \"$4\")\" >> '" + log + "'\ncp '" +
                         samplePng(rig, 600, 300) + "' \"$4\"");
    rig.tree.file("users/alice/Shared/Art/my drawing 100%.svg", kSvg);
    rig.tree.link("users/alice/Shared/link.svg", "Art/my drawing 100%.svg");
    rig.grant(FileServiceRig::sessionGrant());
    const auto thumbs = rig.request(thumbsOf({"link.svg"}, 1000));
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0]["ok"], true) << thumbs[0].dump().substr(0, 200);
    EXPECT_EQ(thumbs[0]["w"], 256);
    EXPECT_EQ(thumbs[0]["h"], 128);
    const QImage picture = pictureIn(thumbs[0]);
    ASSERT_EQ(picture.size(), QSize(256, 128));
    EXPECT_GT(qGray(picture.pixel(128, 64)), 240) << "transparent parts are white";

    const std::string real = fs::canonical(rig.shared + "/Art/my drawing 100%.svg").string();
    std::istringstream lines(fileText(log));
    std::vector<std::string> arguments;
    for (std::string line; std::getline(lines, line);) arguments.push_back(line);
    ASSERT_EQ(arguments.size(), 5u) << fileText(log);
    EXPECT_EQ(arguments[0], "256");
    EXPECT_EQ(arguments[1], "file://" + fs::path(real).parent_path().string() + "/my%20drawing%20100%25.svg");
    EXPECT_EQ(arguments[2], real) << "one argument, the link resolved";
    EXPECT_EQ(fs::path(arguments[3]).parent_path().parent_path(), rig.thumbnailerWork);
    EXPECT_EQ(arguments[4].substr(0, 10), "drwx------") << "the run's folder is private";
    EXPECT_FALSE(fs::exists(fs::path(arguments[3]).parent_path())) << "and removed after the run";
}

TEST(FilesThumbnailers, AToolThatFailsOverrunsOrIsNotAskedGivesNoPicture) {
    struct Case {
        const char* what;
        std::string body;      // the tool's script; it leaves "ran" when it ran
        std::string name;      // the item asked for
        std::string contents;  // what it holds; empty: a folder
    };
    const std::string svg = kSvg;
    const Case cases[] = {
        {"the tool fails", "exit 3", "a.svg", svg},
        {"the tool writes nothing", "exit 0", "a.svg", svg},
        {"the picture is larger than the bound", "head -c 5000000 /dev/zero > \"$4\"", "a.svg", svg},
        {"the picture is no picture", "echo words > \"$4\"", "a.svg", svg},
        {"the bytes are not of the name's type", "", "png.svg", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0')},
        {"a folder", "", "Folder.svg", ""},
        {"a type no tool draws", "", "notes.odt", "PK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileServiceRig rig;
        const std::string ran = rig.tree.path("tools/ran");
        installTool(rig, "touch '" + ran + "'\n" + c.body);
        if (c.contents.empty()) rig.tree.folder("users/alice/Shared/" + c.name);
        else rig.tree.file("users/alice/Shared/" + c.name, c.contents);
        rig.grant(FileServiceRig::sessionGrant());
        const auto thumbs = rig.request(thumbsOf({c.name}, 100));
        ASSERT_EQ(thumbs.size(), 1u);
        EXPECT_EQ(thumbs[0]["ok"], false);
        EXPECT_EQ(fs::exists(ran), !c.body.empty()) << "the tool runs only for a regular file of its type";
        EXPECT_TRUE(!fs::exists(rig.thumbnailerWork) || fs::is_empty(rig.thumbnailerWork)) << "each run's folder is removed";
    }
}

TEST(FilesThumbnailers, AToolPastItsTimeLimitIsKilledWithWhatItStarted) {
    FileServiceRig rig;
    const std::string pids = rig.tree.path("tools/pids");
    installTool(rig, "echo $$ > '" + pids + "'\nsleep 60 &\necho $! >> '" + pids + "'\nwait");
    rig.tree.file("users/alice/Shared/a.svg", kSvg);
    rig.grant(FileServiceRig::sessionGrant());
    const auto thumbs = rig.request(thumbsOf({"a.svg"}, 100));
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0]["ok"], false);
    std::istringstream lines(fileText(pids));
    std::string tool, helper;
    ASSERT_TRUE(lines >> tool >> helper) << fileText(pids);
    EXPECT_FALSE(stillRuns(tool));
    // The helper left to the system ends at once but may be reaped a moment later.
    for (int i = 0; i < 200 && stillRuns(helper); ++i) ::usleep(10'000);
    EXPECT_FALSE(stillRuns(helper));
}

TEST(FilesThumbnailers, AnEntryWhoseToolIsNotInstalledCountsAsNone) {
    FileServiceRig rig;
    rig.tree.file("desktop/thumbnailers/gone.thumbnailer",
                  "[Thumbnailer Entry]\nTryExec=/nonexistent/tool\nExec=/bin/true %o\nMimeType=image/svg+xml;\n");
    rig.tree.file("desktop/thumbnailers/gone2.thumbnailer",
                  "[Thumbnailer Entry]\nExec=/nonexistent/tool %o\nMimeType=image/svg+xml;\n");
    rig.tree.file("desktop/thumbnailers/text.thumbnailer",
                  "[Thumbnailer Entry]\nExec=\"/bin/echo\" -n \"two words\" %o\nMimeType=text/plain;\n");
    const DesktopThumbnailers thumbnailers({{rig.thumbnailerData}, rig.thumbnailerWork});
    EXPECT_FALSE(thumbnailers.entryFor("image/svg+xml"));
    const auto text = thumbnailers.entryFor("text/plain");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->command, (std::vector<std::string>{"/bin/echo", "-n", "two words", "%o"}));
}

// The computer's own thumbnailer for SVG pictures (gdk-pixbuf's, with librsvg) draws the blue picture.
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
