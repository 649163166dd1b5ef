// The single-instance guard on a per-user local socket.

#include "app/ui/qt/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <cstdio>

namespace brindle::qt {
namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kLockTimeoutMs = 10000;

}  // namespace

TSingleInstanceGuard::TSingleInstanceGuard(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {
  connect(&server_, &QLocalServer::newConnection, this, [this] { AcceptConnection(); });
}

QString TSingleInstanceGuard::DefaultSocketPath() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
    return QDir(runtime).filePath(QStringLiteral("brindle.socket"));
  }
  // A folder only this user can enter, so nobody else can take the name first.
  const QString folder =
      QDir(QDir::tempPath()).filePath(QStringLiteral("brindle-%1").arg(::getuid()));
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return QDir(folder).filePath(QStringLiteral("brindle.socket"));
}

bool TSingleInstanceGuard::Claim() {
  QLockFile startLock(socketPath_ + QStringLiteral(".lock"));
  startLock.tryLock(kLockTimeoutMs);

  QLocalSocket running;
  running.connectToServer(socketPath_);
  if (running.waitForConnected(kConnectTimeoutMs)) {
    running.write(kActivateRequest);
    running.waitForBytesWritten(kConnectTimeoutMs);
    running.disconnectFromServer();
    return false;
  }

  // Nobody answers: whatever socket file is there was left by an instance that is gone.
  QLocalServer::removeServer(socketPath_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(socketPath_)) {
    // The program still runs; it just cannot be found by a later start.
    std::fprintf(stderr, "brindle: single-instance socket %s: %s\n", qPrintable(socketPath_),
                 qPrintable(server_.errorString()));
  }
  return true;
}

void TSingleInstanceGuard::AcceptConnection() {
  while (QLocalSocket* client = server_.nextPendingConnection()) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    QPointer<QLocalSocket> guarded(client);
    connect(client, &QLocalSocket::readyRead, this, [this, guarded] {
      if (guarded == nullptr) return;
      // Only the one request is understood; anything else is ignored.
      if (!guarded->canReadLine()) {
        if (guarded->bytesAvailable() > 64) guarded->abort();
        return;
      }
      const QByteArray line = guarded->readLine(64);
      if (line == QByteArray(kActivateRequest) && OnActivate) OnActivate();
      guarded->disconnectFromServer();
    });
  }
}

}  // namespace brindle::qt
