/*
 * Drives the file service through a rig with previews and thumbnails of text, pictures, video and
 * PDF, and checks the JSON replies. The request helpers build the messages, a picture helper makes
 * PNG input in memory, and another decodes the returned JPEG and holds it against the announced
 * size. Size tests build a fresh rig for each case, put a file in the shared folder and grant
 * access before asking. The ordering tests step the request queue and the two drawing lanes by
 * hand, so which work is still pending is decided by the test and not by timing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QBuffer>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "FileServiceRig.h"
#include "foundation/text/Base64.h"
#include "support/SamplePdf.h"

namespace velkora {
namespace {

using testing::blackFirstPagePdf;
using testing::FileServiceRig;
using json = nlohmann::json;

// Without a max the key is left out altogether, not sent as null, so the service falls back to its
// own default side.
json previewRequest(std::vector<std::string> path, std::optional<int> max = std::nullopt) {
    json request{{"type", "filesRequest"}, {"op", "preview"}, {"req", 6}, {"root", FileServiceRig::kShared}, {"path", path}};
    if (max) request["max"] = *max;
    return request;
}

// The path is an empty array, which means the names are looked up in the root folder itself.
json thumbsRequest(std::vector<std::string> names, std::optional<int> max = std::nullopt) {
    json request{{"type", "filesRequest"}, {"op", "thumbs"}, {"req", 8}, {"root", FileServiceRig::kShared},
                 {"path", json::array()}, {"names", names}};
    if (max) request["max"] = *max;
    return request;
}

// The buffer writes into the byte array declared before it. The conversion to a string goes by
// length, so the zero bytes inside a PNG survive.
std::string pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The picture a reply carries, decoded; null when it carries no JPEG.
QImage replyPicture(const nlohmann::ordered_json& reply) {
    if (!reply.contains("jpeg")) return {};
    const auto bytes = base64Decode(reply["jpeg"].get<std::string>());
    if (!bytes) return {};
    QImage image;
    image.loadFromData(bytes->data(), qsizetype(bytes->size()), "JPEG");
    // Data that will not decode leaves a null image of 0 by 0, so a reply announcing a real size
    // fails here as well as in the caller's null check.
    EXPECT_EQ(image.width(), reply["w"]);
    EXPECT_EQ(image.height(), reply["h"]);
    return image;
}

TEST(FilesPreview, TextShowsItsFirst32KiB) {
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* name;
        std::string contents;
        std::string text;
        bool truncated;
    };
    // The limit is 32,768 bytes, not characters. In the third case 32,767 letters and the
    // three-byte euro sign make 32,770 bytes; the cut leaves one lone byte of the sign, which
    // comes back as the replacement character EF BF BD. The literals are split after \xFF because
    // the f of "fine" is a hex digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"exactly 32 KiB", std::string(32'768, 'a'), std::string(32'768, 'a'), false},
        {"one byte more", std::string(32'769, 'b'), std::string(32'768, 'b'), true},
        {"a character cut at the end", std::string(32'767, 'c') + euro, std::string(32'767, 'c') + "\xEF\xBF\xBD", true},
        {"invalid bytes", "ok\xFF" "fine", "ok\xEF\xBF\xBD" "fine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileServiceRig rig;
        rig.tree.file("users/alice/Shared/notes.txt", c.contents);
        rig.grant(FileServiceRig::sessionGrant());
        auto reply = rig.answer(previewRequest({"notes.txt"}));
        EXPECT_EQ(reply["ok"], true);
        EXPECT_EQ(reply["req"], 6);
        EXPECT_EQ(reply["root"], FileServiceRig::kShared);
        EXPECT_EQ(reply["path"].dump(), R"(["notes.txt"])");
        EXPECT_EQ(reply["text"], c.text);
        // The key is absent when the whole text was sent; it is not present with the value false.
        EXPECT_EQ(reply.contains("truncated"), c.truncated);
    }
}

TEST(FilesPreview, APictureFitsTheAskedSquare) {
    struct Case {
        std::optional<int> max;
        int width;
        int height;
    };
    // The longer side is held between 64 and 1600, with 640 when nothing is asked. For the 2000 by
    // 1000 source a max of 10 becomes 64 and gives 64 by 32, while 5000 becomes 1600 and gives
    // 1600 by 800.
    for (const auto& c : {Case{std::nullopt, 640, 320}, Case{10, 64, 32}, Case{5000, 1600, 800}, Case{300, 300, 150}}) {
        SCOPED_TRACE(c.max.value_or(0));
        FileServiceRig rig;
        rig.tree.file("users/alice/Shared/wide.png", pngBytes(2000, 1000));
        rig.grant(FileServiceRig::sessionGrant());
        auto reply = rig.answer(previewRequest({"wide.png"}, c.max));
        // The dump is cut to 200 characters so that a failure does not print the whole encoded
        // picture.
        EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 200);
        EXPECT_EQ(reply["w"], c.width);
        EXPECT_EQ(reply["h"], c.height);
        EXPECT_FALSE(replyPicture(reply).isNull());
    }
}

TEST(FilesPreview, AVideoShowsItsFirstFrame) {
    FileServiceRig rig;
    const std::string movie = rig.tree.path("users/alice/Shared/clip.mp4");
    // Makes one second of test pattern at ten frames a second. The test needs ffmpeg on the path
    // and stops at the assertion when the command fails; -nostdin keeps ffmpeg from reading the
    // test run's own input.
    const std::string command = "ffmpeg -loglevel quiet -nostdin -f lavfi -i testsrc=size=320x240:rate=10:duration=1 "
                                "-pix_fmt yuv420p -c:v mpeg4 -y '" + movie + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    rig.grant(FileServiceRig::sessionGrant());
    auto reply = rig.answer(previewRequest({"clip.mp4"}));
    EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 200);
    // A frame smaller than the default 640 keeps its size and is not enlarged. The request for 100
    // below shows that it does shrink.
    EXPECT_EQ(reply["w"], 320);
    EXPECT_EQ(reply["h"], 240);
    EXPECT_FALSE(replyPicture(reply).isNull());
    EXPECT_EQ(rig.answer(previewRequest({"clip.mp4"}, 100))["w"], 100);
}

TEST(FilesPreview, APdfShowsItsFirstPage) {
    // The page is upright, so its height reaches the limit and the width is rounded down: 640 *
    // 595 / 842 is 452.3, giving 452, and 1600 * 595 / 842 is 1130.6, giving 1130. Unlike the
    // video frame, the page is drawn larger than its nominal size when asked.
    struct Case {
        std::optional<int> max;
        int width;
        int height;
    };
    // A4 is 595 by 842 points; the picture takes the whole pixels that fit.
    for (const auto& c : {Case{std::nullopt, 452, 640}, Case{10, 45, 64}, Case{5000, 1130, 1600}}) {
        SCOPED_TRACE(c.max.value_or(0));
        FileServiceRig rig;
        // The capital extension is deliberate: the kind of file must be recognised whatever the
        // case of its ending.
        rig.tree.file("users/alice/Shared/Report.PDF", blackFirstPagePdf(3));
        rig.grant(FileServiceRig::sessionGrant());
        auto reply = rig.answer(previewRequest({"Report.PDF"}, c.max));
        EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 200);
        EXPECT_EQ(reply["w"], c.width);
        EXPECT_EQ(reply["h"], c.height);
        const QImage picture = replyPicture(reply);
        // Has to stop the test, since the pixel read below needs a real image.
        ASSERT_FALSE(picture.isNull());
        // The black first page, not a blank later one.
        EXPECT_LT(qGray(picture.pixel(picture.width() / 2, picture.height() / 2)), 40);
    }
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/a.pdf", blackFirstPagePdf(1));
    rig.grant(FileServiceRig::sessionGrant());
    auto thumbs = rig.request(thumbsRequest({"a.pdf"}));
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0]["ok"], true);
    // With no max a thumbnail's longer side is 160, which for an upright page is the height.
    EXPECT_EQ(thumbs[0]["h"], 160);
}

TEST(FilesPreview, ContentThatDoesNotMatchItsNameGetsNoPreview) {
    std::string hugePng = pngBytes(4, 4);
    // The header claims a picture of 60,000 by 60,000 pixels.
    for (int at : {16, 20}) {
        // In a PNG the width starts at byte 16 and the height at byte 20, each as four bytes with
        // the highest first. 00 00 EA 60 is 60,000.
        hugePng[size_t(at)] = 0;
        hugePng[size_t(at + 1)] = 0;
        hugePng[size_t(at + 2)] = char(0xEA);
        hugePng[size_t(at + 3)] = char(0x60);
    }
    struct Case {
        const char* name;
        std::string contents;
    };
    // Both halves must agree: a valid PNG is refused under .jpg, .pdf and .bin, and plain words
    // are refused under .png and .pdf. An empty text file gets the error too, not an empty text.
    // The big text is 8 MiB plus one byte, so it is refused outright, where the 32 KiB limit would
    // merely have shortened it.
    const Case cases[] = {
        {"png.jpg", pngBytes(8, 8)},
        {"words.png", "just some words"},
        {"noise.mp4", std::string(5000, 'z')},
        {"huge.png", hugePng},
        {"data.bin", pngBytes(8, 8)},
        {"empty.txt", ""},
        {"big.txt", std::string(8'388'609, 'x')},
        {"words.pdf", "just some words"},
        {"cut.pdf", blackFirstPagePdf(1).substr(0, 40)},
        {"picture.pdf", pngBytes(8, 8)},
        {"letter.odt", "PK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileServiceRig rig;
        rig.tree.file("users/alice/Shared/" + std::string(c.name), c.contents);
        // A folder named like a picture must not be opened as one.
        rig.tree.folder("users/alice/Shared/Folder.png");
        rig.grant(FileServiceRig::sessionGrant());
        auto reply = rig.answer(previewRequest({c.name}));
        EXPECT_EQ(reply["error"], "noPreview");
        EXPECT_EQ(reply["root"], FileServiceRig::kShared);
        EXPECT_EQ(reply["path"].dump(), json({c.name}).dump());
        EXPECT_EQ(rig.answer(previewRequest({"Folder.png"}))["error"], "noPreview");
    }
}

TEST(FilesPreview, OnlyTheLatestPreviewIsAnsweredAndNothingAfterTheStop) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/a.txt", "first");
    rig.tree.file("users/alice/Shared/b.txt", "second");
    // This file exists, one level above the shared folder, so the notFound expected for it below
    // comes from the path and not from a missing file.
    rig.tree.file("users/alice/.hidden.txt", "h");
    rig.grant(FileServiceRig::sessionGrant());
    rig.service->handleRequest(previewRequest({"a.txt"}), false);
    rig.service->handleRequest(previewRequest({"b.txt"}), false);
    // Counted after both requests and before the queues run, so any reply to the first would show
    // up as one message too many.
    const size_t before = rig.sent.size();
    rig.settle();
    ASSERT_EQ(rig.sent.size(), before + 1);
    EXPECT_EQ(rig.sent.back()["text"], "second");

    // A plain name that does not exist is answered noPreview, while a path that climbs out of the
    // root is answered notFound.
    EXPECT_EQ(rig.answer(previewRequest({"missing.txt"}))["error"], "noPreview");
    EXPECT_EQ(rig.answer(previewRequest({"..", ".hidden.txt"}))["error"], "notFound");

    rig.service->handleRequest(previewRequest({"a.txt"}), false);
    // Moves the request on to a drawing lane, so stop() meets work that has already been handed
    // over. Settling afterwards runs whatever is left, and none of it may send.
    rig.queue->drain();
    rig.service->stop();
    const size_t stopped = rig.sent.size();
    rig.settle();
    EXPECT_EQ(rig.sent.size(), stopped);
}

// Two previews are drawn at a time: a new one goes to the lane that is free and is answered while the one
// before it is still being drawn (that one, superseded, sends nothing); with both lanes taken a third waits
// on the lane with fewer waiting.
TEST(FilesPreview, ANewPreviewIsDrawnBesideOneStillBeingDrawn) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/a.txt", "first");
    rig.tree.file("users/alice/Shared/b.txt", "second");
    rig.tree.file("users/alice/Shared/c.txt", "third");
    rig.grant(FileServiceRig::sessionGrant());
    rig.service->handleRequest(previewRequest({"a.txt"}), false);
    rig.service->handleRequest(previewRequest({"b.txt"}), false);
    // Runs the request queue alone. The drawing stays pending on the lanes until they are drained,
    // which stands in for slow work.
    rig.queue->drain();
    EXPECT_EQ(rig.previewLanes[0]->pending(), 1u);
    EXPECT_EQ(rig.previewLanes[1]->pending(), 1u);
    const size_t before = rig.sent.size();
    // The finished drawing goes back through the request queue, so that queue must be drained as
    // well before the reply appears.
    rig.previewLanes[1]->drain();
    rig.queue->drain();
    ASSERT_EQ(rig.sent.size(), before + 1) << "b is answered while a waits on its lane";
    EXPECT_EQ(rig.sent.back()["text"], "second");

    rig.service->handleRequest(previewRequest({"c.txt"}), false);
    rig.queue->drain();
    EXPECT_EQ(rig.previewLanes[1]->pending(), 1u) << "the free lane takes it";
    // Lane 0 still holds a and lane 1 holds c, one each, so the tie goes to lane 0 and its count
    // becomes 2.
    rig.service->handleRequest(previewRequest({"b.txt"}), false);
    rig.queue->drain();
    EXPECT_EQ(rig.previewLanes[0]->pending(), 2u) << "both taken: the first of the fewest waiting";
    rig.settle();
    ASSERT_EQ(rig.sent.size(), before + 2) << "only the latest of a, c and b";
    EXPECT_EQ(rig.sent.back()["text"], "second");
}

TEST(FilesThumbs, EachUsableNameGetsAThumbOfItsOwn) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/a.png", pngBytes(400, 200));
    rig.tree.file("users/alice/Shared/b.txt", "words");
    rig.tree.file("users/alice/Shared/.c.png", pngBytes(10, 10));
    rig.grant(FileServiceRig::sessionGrant());
    // Of the five names, ".." and ".c.png" are dropped without a reply, although the latter
    // exists. The missing file still gets one, with ok false, so three replies come back in the
    // order asked.
    auto thumbs = rig.request(thumbsRequest({"a.png", "..", ".c.png", "b.txt", "missing.png"}, 1000));
    ASSERT_EQ(thumbs.size(), 3u);
    for (const auto& thumb : thumbs) {
        EXPECT_EQ(thumb["op"], "thumb");
        EXPECT_EQ(thumb["root"], FileServiceRig::kShared);
        // Thumbnail replies carry the name instead of the request number, and a failure is told by
        // ok alone.
        EXPECT_FALSE(thumb.contains("req"));
        EXPECT_FALSE(thumb.contains("error"));
    }
    EXPECT_EQ(thumbs[0]["name"], "a.png");
    EXPECT_EQ(thumbs[0]["ok"], true);
    // The asked 1000 is lowered to 256, so 400 by 200 becomes 256 by 128. Below, no max gives 160
    // and 10 is raised to 32.
    EXPECT_EQ(thumbs[0]["w"], 256);
    EXPECT_EQ(thumbs[0]["h"], 128);
    EXPECT_FALSE(replyPicture(thumbs[0]).isNull());
    EXPECT_EQ(thumbs[1]["name"], "b.txt");
    EXPECT_EQ(thumbs[1]["ok"], false) << "no GUI application here to draw its page with, and no thumbnailer";
    EXPECT_EQ(thumbs[2]["name"], "missing.png");
    EXPECT_EQ(thumbs[2]["ok"], false);

    EXPECT_EQ(rig.request(thumbsRequest({"a.png"}))[0]["w"], 160);
    EXPECT_EQ(rig.request(thumbsRequest({"a.png"}, 10))[0]["w"], 32);
    // Names past the 48th are dropped. Repeated names are not merged, or this would give a single
    // reply.
    std::vector<std::string> many(50, "a.png");
    EXPECT_EQ(rig.request(thumbsRequest(many, 32)).size(), 48u);
}

TEST(FilesThumbs, ARequestWithoutUsableNamesSendsNothingAndSupersedesThePendingOnes) {
    FileServiceRig rig;
    rig.tree.file("users/alice/Shared/a.png", pngBytes(20, 20));
    rig.grant(FileServiceRig::sessionGrant());
    rig.service->handleRequest(thumbsRequest({"a.png", "a.png"}), false);
    // Takes the first request in without letting its thumbnails finish, so the next request finds
    // them still pending.
    rig.queue->drain();
    const size_t before = rig.sent.size();
    EXPECT_TRUE(rig.request(thumbsRequest({"..", ".x"})).empty());
    rig.settle();
    EXPECT_EQ(rig.sent.size(), before);
}

}  // namespace
}  // namespace velkora
