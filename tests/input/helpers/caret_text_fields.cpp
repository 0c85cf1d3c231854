// A window with a plain text field (focused, caret at the end of its text) and a password field, for the
// caret reader's tests. Prints "plain <x> <y> <width> <height>" (the plain field in screen pixels) once it
// is shown and focused; SIGUSR1 moves the focus to the password field, which it answers with "password".
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t focusPassword = 0;

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGUSR1, [](int) { focusPassword = 1; });
    QApplication application(argc, argv);
    QWidget window;
    window.setGeometry(0, 0, 400, 140);
    QLineEdit plain(&window);
    plain.setGeometry(20, 20, 300, 30);
    plain.setText("hello world");
    QLineEdit password(&window);
    password.setGeometry(20, 80, 300, 30);
    password.setEchoMode(QLineEdit::Password);
    password.setText("secret");
    window.show();
    window.activateWindow();
    plain.setFocus();
    plain.end(false);

    bool announced = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!announced && plain.hasFocus()) {
            announced = true;
            const QPoint at = plain.mapToGlobal(QPoint(0, 0));
            std::printf("plain %d %d %d %d\n", at.x(), at.y(), plain.width(), plain.height());
            std::fflush(stdout);
        }
        if (focusPassword == 1) {
            focusPassword = 2;
            password.setFocus();
        }
        if (focusPassword == 2 && password.hasFocus()) {
            focusPassword = 3;
            std::printf("password\n");
            std::fflush(stdout);
        }
        if (!plain.hasFocus() && !password.hasFocus()) window.activateWindow();
    });
    poll.start(20);
    return application.exec();
}
