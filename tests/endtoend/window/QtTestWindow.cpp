// A plain white Qt window for tests that aim input at a desktop's windows: started with a title, a
// width and a height, it prints "shown <X window id>" once it is on screen, "press <x> <y>" and
// "release <x> <y>" in its own pixels for every mouse button, and "typed <text>" with all the text
// typed into it so far after every key. Ends when its window is closed or it is killed. A fourth
// argument asks for more:
// - "asks-to-save": it keeps its window open when asked to close it and opens a dialog of it titled
//   "Save changes?" instead, printing "asked to save";
// - "and-another": it shows a second window of the same size titled "<title> too" once the first is on
//   screen (so the second lies in front);
// - "dialog": it opens a modal dialog over itself, 240 x 140, filled red and titled "Choose", and prints
//   "dialog <X window id>" once that is on screen;
// - "picture": instead of white it shows a fixed picture (four bands of colour over a grey ramp from
//   left to right, and a soft black cross), for comparing what shows of it elsewhere.
#include <QGuiApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

class TestWindow final : public QRasterWindow {
public:
    explicit TestWindow(QColor fill = Qt::white, std::string word = "shown") : fill_(fill), word_(std::move(word)) {}
    bool asksToSave = false;
    bool picture = false;
    std::function<void()> afterShown;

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
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!picture) return painter.fillRect(QRect(QPoint(0, 0), size()), fill_);
        const int w = width(), h = height();
        QLinearGradient ramp(0, 0, w, 0);
        ramp.setColorAt(0, QColor(20, 20, 20));
        ramp.setColorAt(1, QColor(235, 235, 235));
        painter.fillRect(0, 0, w, h, ramp);
        const QColor bands[] = {QColor(220, 40, 40), QColor(40, 180, 60), QColor(40, 70, 220), QColor(230, 200, 40)};
        for (int i = 0; i < 4; ++i) painter.fillRect(w * i / 4, 0, w / 4, h / 3, bands[i]);
        // The cross fades in and out over 16 pixels on each side, so that a scaled copy of it has no hard
        // edge to ring at.
        const auto softLine = [&painter](QPointF from, QPointF to, QRectF area) {
            QLinearGradient fade(from, to);
            fade.setColorAt(0, QColor(0, 0, 0, 0));
            fade.setColorAt(0.5, Qt::black);
            fade.setColorAt(1, QColor(0, 0, 0, 0));
            painter.fillRect(area, fade);
        };
        softLine({w / 2.0 - 16, 0}, {w / 2.0 + 16, 0}, QRectF(w / 2.0 - 16, 0, 32, h));
        softLine({0, h * 2 / 3.0 - 16}, {0, h * 2 / 3.0 + 16}, QRectF(0, h * 2 / 3.0 - 16, w, 32));
    }
    void exposeEvent(QExposeEvent* event) override {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !shown_) {
            shown_ = true;
            say(word_ + " " + std::to_string(winId()));
            if (afterShown) afterShown();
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
    QColor fill_;
    std::string word_;
    bool shown_ = false;
    std::string text_;
    std::unique_ptr<QRasterWindow> prompt_;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: qt_test_window <title> <width> <height> [asks-to-save|and-another|dialog|picture]\n");
        return 2;
    }
    const std::string more = argc > 4 ? argv[4] : "";
    TestWindow window;
    window.asksToSave = more == "asks-to-save";
    window.setTitle(QString::fromUtf8(argv[1]));
    window.resize(std::stoi(argv[2]), std::stoi(argv[3]));
    TestWindow second;
    std::unique_ptr<TestWindow> dialog;
    if (more == "and-another") {
        second.setTitle(QString::fromUtf8(argv[1]) + " too");
        second.resize(window.size());
        window.afterShown = [&] { second.show(); };
    } else if (more == "dialog") {
        window.afterShown = [&] {
            dialog = std::make_unique<TestWindow>(Qt::red, "dialog");
            dialog->setTitle("Choose");
            dialog->setFlags(Qt::Dialog);
            dialog->setTransientParent(&window);
            dialog->setModality(Qt::WindowModal);
            dialog->resize(240, 140);
            dialog->show();
        };
    }
    window.picture = more == "picture";
    window.show();
    return app.exec();
}
