// A plain white Qt window for tests that aim input at a desktop's windows: started with a title, a
// width and a height, it prints "shown <X window id>" once it is on screen, "press <x> <y>" and
// "release <x> <y>" in its own pixels for every mouse button, and "typed <text>" with all the text
// typed into it so far after every key. Ends when its window is closed or it is killed; started with
// "asks-to-save" after the size, it keeps its window open when asked to close it and opens a dialog of
// it titled "Save changes?" instead, printing "asked to save"; started with "and-another", it shows a
// second window of the same size titled "<title> too" once the first is on screen (so the second lies in
// front).
#include <QGuiApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>
#include <memory>
#include <string>

namespace {

class TestWindow final : public QRasterWindow {
public:
    bool asksToSave = false;
    TestWindow* another = nullptr;  // shown once this one is

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!asksToSave) return QRasterWindow::closeEvent(event);
        event->ignore();
        if (!prompt_) {
            prompt_ = std::make_unique<QRasterWindow>();
            prompt_->setTitle("Save changes?");
            prompt_->setFlags(Qt::Dialog);
            prompt_->setTransientParent(this);
            prompt_->resize(240, 100);
        }
        prompt_->show();
        say("asked to save");
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::white); }
    void exposeEvent(QExposeEvent* event) override {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !shown_) {
            shown_ = true;
            say("shown " + std::to_string(winId()));
            if (another) another->show();
        }
    }
    void mousePressEvent(QMouseEvent* event) override { sayAt("press", event); }
    void mouseReleaseEvent(QMouseEvent* event) override { sayAt("release", event); }
    void keyPressEvent(QKeyEvent* event) override {
        text_ += event->text().toStdString();
        say("typed " + text_);
    }

private:
    static void say(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    static void sayAt(const char* what, QMouseEvent* event) {
        const QPoint at = event->position().toPoint();
        say(std::string(what) + " " + std::to_string(at.x()) + " " + std::to_string(at.y()));
    }
    bool shown_ = false;
    std::string text_;
    std::unique_ptr<QRasterWindow> prompt_;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: qt_test_window <title> <width> <height>\n");
        return 2;
    }
    TestWindow window;
    window.asksToSave = argc > 4 && std::string(argv[4]) == "asks-to-save";
    window.setTitle(QString::fromUtf8(argv[1]));
    window.resize(std::stoi(argv[2]), std::stoi(argv[3]));
    TestWindow second;
    if (argc > 4 && std::string(argv[4]) == "and-another") {
        second.setTitle(QString::fromUtf8(argv[1]) + " too");
        second.resize(window.size());
        window.another = &second;
    }
    window.show();
    return app.exec();
}
