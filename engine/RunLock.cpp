#include "RunLock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <climits>

namespace {

// An empty or unreadable lock file younger than this may be one whose holder
// (an older version, which makes the file before it writes its lines) is
// still writing it.
constexpr qint64 WritingGraceMs = 2000;
// A take-over guard older than this was left by a process that died while it
// took a lock over.
constexpr qint64 GuardStaleMs = 30000;

QByteArray FileName(const QString& AFile) {
  return QFile::encodeName(AFile);
}

// The name of the executable of a process, as /proc shows it (without the
// mark of one replaced since it started); empty when it cannot be seen.
QString ProgramOf(qint64 APid) {
  QByteArray target(PATH_MAX, '\0');
  const QByteArray link = "/proc/" + QByteArray::number(APid) + "/exe";
  const ssize_t size = ::readlink(link.constData(), target.data(), static_cast<size_t>(PATH_MAX));
  if (size <= 0) return {};
  target.truncate(size);
  if (target.endsWith(" (deleted)")) target.chop(10);
  return QFileInfo(QFile::decodeName(target)).fileName();
}

// Whether a process of this host with that ID exists.
bool ProcessExists(qint64 APid) {
  if (APid <= 0 || APid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(APid), 0) == 0 || errno == EPERM;
}

// Milliseconds since the file was last modified (also for a time in the
// future: another host's clock may be ahead); -1 when it is gone.
qint64 AgeMs(const QString& AFile) {
  struct stat st {};
  if (::stat(FileName(AFile).constData(), &st) != 0) return -1;
  const QDateTime modified = QDateTime::fromMSecsSinceEpoch(
      static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
  return qAbs(modified.msecsTo(QDateTime::currentDateTimeUtc()));
}

// The whole file; false when it cannot be opened or read (errno tells why).
bool ReadFile(const QString& AFile, QByteArray& AContent) {
  const int fd = ::open(FileName(AFile).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  AContent.clear();
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    AContent.append(buffer, n);
    // Far more than a lock file holds: the rest is not read.
    if (AContent.size() > 64 * 1024) break;
  }
  ::close(fd);
  return true;
}

bool WriteAll(int AFd, const QByteArray& AData) {
  qsizetype done = 0;
  while (done < AData.size()) {
    const ssize_t n =
        ::write(AFd, AData.constData() + done, static_cast<size_t>(AData.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The lines of this process's lock file.
QByteArray OwnContent() {
  const qint64 pid = ::getpid();
  return QByteArray::number(pid) + '\n' + ProgramOf(pid).toUtf8() + '\n' +
         QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
         QSysInfo::bootUniqueId() + '\n' +
         QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + '\n';
}

// The lock files that this process holds (a lock file naming this process
// that is not among them was left by an earlier process with the same ID,
// as processes in a container get the same IDs at every start).
std::mutex gHeldLock;
QSet<QString>& HeldFiles() {
  static QSet<QString> files;
  return files;
}

bool HeldHere(const QString& AFile) {
  std::lock_guard<std::mutex> lock(gHeldLock);
  return HeldFiles().contains(AFile);
}

QString Since(const TRunLockHolder& AHolder) {
  return AHolder.Since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

TRunLock::TRunLock(const QString& AListFilename, std::chrono::milliseconds ARenewInterval)
    : fFile(LockFilename(AListFilename)), fRenewInterval(ARenewInterval) {}

TRunLock::~TRunLock() {
  Unlock();
}

bool TRunLock::ParseHolder(const QByteArray& AContent, TRunLockHolder& AHolder) {
  const QList<QByteArray> lines = AContent.split('\n');
  bool ok = false;
  const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
  if (!ok || pid <= 0) return false;
  AHolder.Pid = pid;
  AHolder.Program = QString::fromUtf8(lines.value(1).trimmed());
  AHolder.Host = QString::fromUtf8(lines.value(2).trimmed());
  AHolder.Since =
      QDateTime::fromString(QString::fromLatin1(lines.value(5).trimmed()), Qt::ISODateWithMs);
  return true;
}

bool TRunLock::Create() {
  // The lines are written to a file of its own first and that file is then
  // linked under the lock's name, so that a lock file is never seen empty.
  static QAtomicInteger<int> counter;
  const QString temp = fFile + QStringLiteral(".%1-%2.tmp").arg(::getpid()).arg(++counter);
  const QByteArray tempName = FileName(temp);
  int fd = ::open(tempName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  if (!WriteAll(fd, OwnContent()) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(tempName.constData());
    errno = error ? error : EIO;
    return false;
  }
  const QByteArray lockName = FileName(fFile);
  int error = ::link(tempName.constData(), lockName.constData()) == 0 ? 0 : errno;
  // A network file system may report a link that it made as failed.
  struct stat st {};
  if (error != 0 && error != EEXIST && ::fstat(fd, &st) == 0 && st.st_nlink == 2) error = 0;
  ::unlink(tempName.constData());
  if (error == 0) {
    fFd = fd;
    return true;
  }
  ::close(fd);
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) {
    errno = error;
    return false;
  }
  // A file system without hard links: the lock file is made where it stays.
  fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  if (!WriteAll(fd, OwnContent())) {
    const int writeError = errno;
    ::close(fd);
    ::unlink(lockName.constData());
    errno = writeError ? writeError : EIO;
    return false;
  }
  fFd = fd;
  return true;
}

QString TRunLock::StaleReason(const QString& AFile, const QByteArray& AContent,
                              TRunLockHolder& AHolder) {
  if (!ParseHolder(AContent, AHolder))
    return AContent.trimmed().isEmpty() ? QStringLiteral("the lock file is empty")
                                        : QStringLiteral("the lock file names no process");
  const QList<QByteArray> lines = AContent.split('\n');
  const QByteArray hostId = lines.value(3).trimmed(), bootId = lines.value(4).trimmed();
  // Older lock files do not say since when; their time is that of the file.
  if (!AHolder.Since.isValid()) {
    const qint64 age = AgeMs(AFile);
    if (age >= 0) AHolder.Since = QDateTime::currentDateTime().addMSecs(-age);
  }
  bool sameHost = AHolder.Host.isEmpty() || AHolder.Host == QSysInfo::machineHostName();
  const QByteArray ownHostId = QSysInfo::machineUniqueId();
  if (sameHost && !hostId.isEmpty() && !ownHostId.isEmpty() && hostId != ownHostId)
    sameHost = false;
  if (sameHost) {
    const QByteArray ownBootId = QSysInfo::bootUniqueId();
    if (!bootId.isEmpty() && !ownBootId.isEmpty() && bootId != ownBootId)
      return QStringLiteral("this host was started again since");
    if (AHolder.Pid == ::getpid())
      return HeldHere(AFile)
                 ? QString()
                 : QStringLiteral("its process ID %1 is this process's now").arg(AHolder.Pid);
    if (!ProcessExists(AHolder.Pid))
      return QStringLiteral("its process %1 has ended").arg(AHolder.Pid);
    const QString program = ProgramOf(AHolder.Pid);
    if (!AHolder.Program.isEmpty() && !program.isEmpty() && program != AHolder.Program)
      return QStringLiteral("its process ID %1 belongs to %2 now").arg(AHolder.Pid).arg(program);
    return {};
  }
  const qint64 age = AgeMs(AFile);
  if (age > std::chrono::milliseconds(StaleAfter).count())
    return QStringLiteral("it was not renewed for %1 minutes").arg(age / 60000);
  return {};
}

bool TRunLock::RemoveStale(bool AReadable, const QByteArray& AContent) {
  // One process at a time takes a lock over.
  const QByteArray guard = FileName(fFile + QStringLiteral(".takeover"));
  int fd = ::open(guard.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST && AgeMs(fFile + QStringLiteral(".takeover")) > GuardStaleMs) {
    ::unlink(guard.constData());
    fd = ::open(guard.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) return false;
  ::close(fd);
  // The file may have been taken over and made anew meanwhile.
  QByteArray now;
  bool removed = false;
  const bool readable = ReadFile(fFile, now);
  if (!readable && errno == ENOENT)
    removed = true;
  else if (readable == AReadable && (!readable || now == AContent))
    removed = ::unlink(FileName(fFile).constData()) == 0 || errno == ENOENT;
  ::unlink(guard.constData());
  return removed;
}

bool TRunLock::TryLock() {
  if (IsLocked()) return true;
  fHolder = TRunLockHolder();
  fHolder.LockFile = fFile;
  fTakenOver.clear();
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Create()) {
      {
        std::lock_guard<std::mutex> lock(gHeldLock);
        HeldFiles().insert(fFile);
      }
      fStopRenewing = false;
      fRenewer = std::thread([this] { Renew(); });
      return true;
    }
    if (errno != EEXIST) {
      fHolder.Error = QString::fromLocal8Bit(::strerror(errno));
      return false;
    }
    QByteArray content;
    const bool readable = ReadFile(fFile, content);
    if (!readable && errno == ENOENT) continue;  // released meanwhile
    TRunLockHolder holder;
    holder.LockFile = fFile;
    const QString why = readable ? StaleReason(fFile, content, holder)
                                 : QStringLiteral("the lock file cannot be read (%1)")
                                       .arg(QString::fromLocal8Bit(::strerror(errno)));
    if (why.isEmpty()) {
      fHolder = holder;
      return false;
    }
    if (holder.Pid == 0) {
      // A file without lines may be one that its maker is still writing.
      const qint64 age = AgeMs(fFile);
      if (age >= 0 && age < WritingGraceMs) {
        QThread::msleep(static_cast<unsigned long>(WritingGraceMs - age));
        continue;
      }
    }
    if (!RemoveStale(readable, content)) {
      fHolder = holder;
      return false;
    }
    fTakenOver = holder.Pid == 0
                     ? QStringLiteral("Took over the lock file %1: %2").arg(fFile, why)
                     : QStringLiteral("Took over the lock file %1 of process %2 on %3 since %4: %5")
                           .arg(fFile)
                           .arg(holder.Pid)
                           .arg(holder.Host, Since(holder), why);
  }
  return false;
}

void TRunLock::Renew() {
  std::unique_lock<std::mutex> lock(fRenewLock);
  while (!fRenewWake.wait_for(lock, fRenewInterval, [this] { return fStopRenewing; }))
    ::futimens(fFd, nullptr);
}

void TRunLock::Unlock() {
  if (fRenewer.joinable()) {
    {
      std::lock_guard<std::mutex> lock(fRenewLock);
      fStopRenewing = true;
    }
    fRenewWake.notify_all();
    fRenewer.join();
  }
  if (fFd < 0) return;
  {
    std::lock_guard<std::mutex> lock(gHeldLock);
    HeldFiles().remove(fFile);
  }
  // Removed only while it is still this lock's file.
  struct stat mine {
  }, there{};
  if (::fstat(fFd, &mine) == 0 && ::stat(FileName(fFile).constData(), &there) == 0 &&
      mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
    ::unlink(FileName(fFile).constData());
  ::close(fFd);
  fFd = -1;
}
