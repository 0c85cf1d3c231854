// Copies another program puts on the X clipboard, as the clipboard hub reads them: the change is seen,
// and text, pictures, links, copied files and private markers come out in the kinds clipboard sync uses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QBuffer>
#include <chrono>
#include <fstream>

#include "receivervideo/XDisplayFixture.h"
#include "support/ChildProcess.h"
#include "support/QtOnX.h"
#include "support/TempHome.h"
#include "views/QtClipboardPasteboard.h"

namespace velkora::testing {
namespace {

class XClipboard : public ::testing::Test {
protected:
    // Another program copies `bytes` as `target`; it serves the copy until the clipboard changes hands.
    void copyElsewhere(const std::string& target, const std::string& bytes) {
        const auto file = home_ / ("copy" + std::to_string(copies_.size()));
        std::ofstream(file, std::ios::binary) << bytes;
        const int64_t before = pasteboard_.changeCount();
        copies_.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()},
            std::map<std::string, std::string>{{"DISPLAY", displayEnvironment.display()}}, false));
        ASSERT_TRUE(spinUntil([&] { return pasteboard_.changeCount() > before; }, [] {}, 10)) << "the change was seen";
    }

    TempHome home_;
    QtClipboardPasteboard pasteboard_;
    std::vector<std::unique_ptr<ChildProcess>> copies_;
};

TEST_F(XClipboard, ReadsWhatAnotherProgramCopied) {
    copyElsewhere("UTF8_STRING", "hello \xc3\xa9");
    auto text = pasteboard_.read();
    ASSERT_TRUE(text.text);
    EXPECT_EQ(*text.text, "hello \xc3\xa9");
    EXPECT_TRUE(text.files.empty());

    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    copyElsewhere("image/png", png.toStdString());
    auto image = pasteboard_.read();
    ASSERT_TRUE(image.png);
    EXPECT_EQ(*image.png, std::vector<uint8_t>(png.begin(), png.end()));

    const auto copied = home_ / "Report.txt";
    std::ofstream(copied) << "report";
    copyElsewhere("text/uri-list", "file://" + copied.string() + "\r\nhttps://example.org/page\r\n");
    auto files = pasteboard_.read();
    EXPECT_EQ(files.files, std::vector<std::filesystem::path>{copied});
    EXPECT_EQ(files.url, "https://example.org/page");

    copyElsewhere("x-kde-passwordManagerHint", "secret");
    const auto marked = pasteboard_.read().formats;
    EXPECT_NE(std::find(marked.begin(), marked.end(), "x-kde-passwordManagerHint"), marked.end());
}

}  // namespace
}  // namespace velkora::testing
