// A Qt window with a menu bar for tests of programs' menus: File (Save, Ctrl+S; Quit; Recent Files with
// notes.txt) and Edit (Undo, disabled). Started with a title, it prints "shown <X window id>" once it is on
// screen, "saved" each time Save is chosen and "opened notes.txt" for that recent file. Ends when Quit is chosen, its window is closed or it is killed.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Menus"));
    window.resize(480, 320);
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
    QAction* save = file->addAction(QStringLiteral("Save"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QObject::connect(save, &QAction::triggered, [] {
        std::printf("saved\n");
        std::fflush(stdout);
    });
    file->addSeparator();
    QObject::connect(file->addAction(QStringLiteral("Quit")), &QAction::triggered, &application, &QApplication::quit);
    QMenu* recent = file->addMenu(QStringLiteral("Recent Files"));
    QObject::connect(recent->addAction(QStringLiteral("notes.txt")), &QAction::triggered, [] {
        std::printf("opened notes.txt\n");
        std::fflush(stdout);
    });
    QMenu* edit = window.menuBar()->addMenu(QStringLiteral("Edit"));
    edit->addAction(QStringLiteral("Undo"))->setEnabled(false);
    window.show();

    bool announced = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (announced || !window.windowHandle() || !window.windowHandle()->isExposed()) return;
        announced = true;
        std::printf("shown %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    poll.start(50);
    return application.exec();
}
