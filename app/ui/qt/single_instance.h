// Keeps the program to one running instance per user.
//
// The first instance listens on a local socket in the user's runtime folder. A later start
// finds it listening, sends "activate" and ends; the first instance then brings its window
// forward. Start-up is serialised with a lock file beside the socket, so two programs started
// at the same moment cannot both become the first; a socket left behind by a crashed instance
// is removed before listening.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

namespace brindle::qt {

inline constexpr char kActivateRequest[] = "activate\n";

class TSingleInstanceGuard : public QObject {
 public:
  explicit TSingleInstanceGuard(QString socketPath, QObject* parent = nullptr);

  // The socket of this user: $XDG_RUNTIME_DIR/brindle.socket, or a private folder for the
  // user under the temporary folder when there is no runtime folder.
  static QString DefaultSocketPath();

  // True when this process is the first instance and now answers later starts; false when
  // another instance runs and has been asked to come forward.
  bool Claim();

  // Called in the first instance for every later start.
  std::function<void()> OnActivate;

  const QString& SocketPath() const { return socketPath_; }

 private:
  void AcceptConnection();

  QString socketPath_;
  QLocalServer server_;
};

}  // namespace brindle::qt
