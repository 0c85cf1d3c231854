// Copies another program puts on the X clipboard, as the clipboard hub reads them: the change is seen,
// and text, pictures, links, copied files and private markers come out in the kinds clipboard sync uses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QBuffer>
#include <QProcess>
#include <QClipboard>
#include <QGuiApplication>
#include <chrono>
#include <fstream>

#include "receiver/video/XDisplayFixture.h"
#include "support/ChildProcess.h"
#include "support/QtOnX.h"
#include "support/TempHome.h"
#include "views/qt/QtClipboardPasteboard.h"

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
        // A change still queued from the previous owner leaving may come first: wait for the new owner.
        ASSERT_TRUE(spinUntil([&] { return pasteboard_.changeCount() > before && anotherProgramOwns(); }, [] {}, 10))
            << "the change was seen";
    }

    static bool anotherProgramOwns() {
        auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
        if (!atom) return false;
        auto* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        const bool other = owner && owner->owner != XCB_NONE && !QGuiApplication::clipboard()->ownsClipboard();
        std::free(owner);
        std::free(atom);
        return other;
    }

    // What another program pastes as `target`. The toolkit answers its request only from the event loop,
    // so the loop runs while that program waits.
    std::string pasteElsewhere(const std::string& target) {
        QProcess paste;
        paste.setProgram("/usr/bin/xclip");
        paste.setArguments({"-o", "-selection", "clipboard", "-t", QString::fromStdString(target)});
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(displayEnvironment.display()));
        paste.setProcessEnvironment(environment);
        paste.start();
        EXPECT_TRUE(spinUntil([&] { return paste.state() == QProcess::NotRunning; }, [] {}, 10)) << "the paste ended";
        if (paste.state() != QProcess::NotRunning) {
            paste.kill();
            paste.waitForFinished();
        }
        const QByteArray out = paste.readAllStandardOutput();
        return out.toStdString();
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

TEST_F(XClipboard, OtherProgramsPasteWhatWasWritten) {
    // Someone else owns the clipboard first: a paste must reach our copy, not theirs.
    copyElsewhere("UTF8_STRING", "before");

    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    ClipboardWrite copy;
    copy.text = "hello \xc3\xa9";
    copy.png = std::vector<uint8_t>(png.begin(), png.end());
    copy.html = std::vector<uint8_t>{'<', 'b', '>', 'h', 'i', '<', '/', 'b', '>'};
    copy.marker = "event-1";
    pasteboard_.write(copy);
    // The copy is placed once the server has answered with its time: a paste asked before then reaches
    // the clipboard's previous owner.
    ASSERT_TRUE(spinUntil([&] { return pasteboard_.read().text == copy.text; }, [] {}, 10)) << "the copy was placed";

    struct Expected {
        std::string target, bytes;
    };
    for (const auto& [target, bytes] : std::vector<Expected>{{"UTF8_STRING", "hello \xc3\xa9"},
                                                             {"image/png", png.toStdString()},
                                                             {"text/html", "<b>hi</b>"},
                                                             {std::string(kOwnClipboardFormat), "event-1"}})
        EXPECT_EQ(pasteElsewhere(target), bytes) << target;

    // Copied files come out as file URIs another program can open.
    const auto report = home_ / "Report.txt";
    std::ofstream(report) << "report";
    pasteboard_.write(ClipboardWrite{.files = {report}});
    ASSERT_TRUE(spinUntil([&] { return !pasteboard_.read().files.empty(); }, [] {}, 10)) << "the files were placed";
    EXPECT_NE(pasteElsewhere("text/uri-list").find("file://" + report.string()), std::string::npos);
}

}  // namespace
}  // namespace velkora::testing
