/*
 * Makes an asynchronous D-Bus call and treats an error reply, a missing service and a timeout
 * alike: each is logged and leads to the folder being opened instead.
 */
#include "views/qt/FileManagerReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "foundation/Log.h"

namespace velkora {

namespace {

constexpr int kFileManagerTimeoutMs = 5000;

void openFolderWithDesktop(const std::filesystem::path& folder) {
    if (!QProcess::startDetached("xdg-open", {QString::fromStdString(folder.string())}))
        log("revealLogFiles: could not start xdg-open for " + folder.string());
}

}  // namespace

void revealInFileManager(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder, QDBusConnection bus) {
    if (files.empty() || !bus.isConnected()) return openFolderWithDesktop(folder);
    QStringList uris;
    for (const auto& file : files) uris << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of URIs and a startup ID; the second argument must be present for the
    // signature to match.
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs));
    // The watcher has no parent, so it deletes itself here before either way out. The folder is
    // captured by copy because the caller's reference may be gone when the answer comes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (!done->isError()) return;
        log("revealLogFiles: no file manager answered (" + done->error().message().toStdString() + "), opening the folder");
        openFolderWithDesktop(folder);
    });
}

}  // namespace velkora
