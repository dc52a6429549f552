// Single-instance guard: lock files in the user's runtime folder count the
// running copies; the first copy listens on a local socket and comes to the
// front when a later copy asks it to.
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>
#include <vector>

#include "uiqt/QtBinder.h"
#include "uiqt/QtRegistry.h"

namespace uiqt {
namespace {

// This is the number of lock-file slots per key. A copy that finds all of them taken holds none
// and reports kSlots + 1 copies.
constexpr int kSlots = 32;

class QtInstanceGuard : public ui::IInstanceGuard {
 public:
  explicit QtInstanceGuard(ui::TApplication& app) : app_(app) {}

  // The first call takes the lowest free slot and keeps its lock in mine_ for the object's life.
  // Later calls keep that slot. Each call then counts, as running, every other slot whose lock
  // cannot be taken. Example: slots 0 and 2 are held elsewhere, so this copy takes slot 1; the
  // probes of 0 and 2 fail and the result is 3.
  int Register(const std::string& key) override {
    QString base = Base(key);
    if (!mine_) {
      for (int i = 0; i < kSlots && !mine_; ++i) {
        auto lock = std::make_unique<QLockFile>(base + QStringLiteral(".%1.lock").arg(i));
        lock->setStaleLockTime(0);  // only a dead owner makes a lock stale
        if (lock->tryLock(0)) {
          mine_ = std::move(lock);
          slot_ = i;
        }
      }
    }
    int running = mine_ ? 1 : kSlots + 1;
    for (int i = 0; i < kSlots && mine_; ++i) {
      if (i == slot_) continue;
      QLockFile probe(base + QStringLiteral(".%1.lock").arg(i));
      probe.setStaleLockTime(0);
      // A probe that gets the lock releases it at once, so that slot stays free for the next copy.
      if (probe.tryLock(0)) probe.unlock();
      else ++running;
    }
    // Only the holder of slot 0 opens the socket that later copies contact.
    if (slot_ == 0 && !server_) Listen(key);
    return running;
  }

  // Asks the listening copy to come to the front. Returns false when no server accepts within one
  // second or the message is not fully written within one second.
  bool RaiseOther(const std::string& key) override {
    QLocalSocket socket;
    socket.connectToServer(SocketName(key));
    if (!socket.waitForConnected(1000)) return false;
    socket.write("raise\n");
    bool ok = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return ok;
  }

 private:
  // Uses the first 16 hex digits of the key's SHA-1, so any key gives a short name of fixed length
  // for the lock and socket files.
  static QString Hash(const std::string& key) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha1).toHex().left(16));
  }
  // Prefers the runtime folder, falls back to the temp folder, and creates the folder when it is
  // missing.
  static QString Folder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
  }
  static QString Base(const std::string& key) { return Folder() + QStringLiteral("/corvane-") + Hash(key); }
  static QString SocketName(const std::string& key) { return Base(key) + QStringLiteral(".sock"); }

  void Listen(const std::string& key) {
    server_ = std::make_unique<QLocalServer>();
    // Limits connections to the same user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Clears a socket name that is still left behind, since otherwise listen() would fail on it.
    QLocalServer::removeServer(SocketName(key));  // left by a copy that died
    if (!server_->listen(SocketName(key))) {
      server_.reset();
      return;
    }
    // Every waiting connection is drained here. Each socket answers a message that starts with
    // "raise" by restoring and raising the application, then disconnects. On disconnection the
    // socket is deleted from the event loop.
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
      while (QLocalSocket* s = server_->nextPendingConnection()) {
        QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
          if (s->readAll().startsWith("raise")) {
            app_.Restore();
            app_.BringToFront();
          }
          s->disconnectFromServer();
        });
        QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }

  ui::TApplication& app_;
  std::unique_ptr<QLockFile> mine_;
  int slot_ = -1;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace

std::unique_ptr<ui::IInstanceGuard> MakeInstanceGuard(ui::TApplication& app) {
  return std::make_unique<QtInstanceGuard>(app);
}

}  // namespace uiqt
