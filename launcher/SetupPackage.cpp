/*
 * Builds and installs setup packages. A package is a stub program, then a count and per-file
 * headers (name, permissions, size, SHA-256), each followed by its body, then an 8-byte offset of
 * the count and a 16-byte magic. TPackageReader finds the table from the end and walks it in
 * order, so NextHeader must alternate with CopyBody or ReadBody. InstallSetupPackage holds a lock
 * file in the target folder while it stages every file, writes a commit list, then renames each
 * staged file into place. CompleteLocked finishes or discards a staging folder left by an
 * interruption.
 */
#include "SetupPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CalveroError.h"
#include "VersionFile.h"

namespace {
// Exactly 16 bytes, the length TPackageReader reads back after the offset.
const QByteArray PackageMagic = QByteArrayLiteral("CALVERO-SETUP-01");
// A quint64 offset written by QDataStream (8 bytes) plus the magic. Example: a 2,000,000-byte
// package keeps its offset at byte 1,999,976 and its magic at 1,999,984.
constexpr qint64 TrailerSize = 8 + 16;
constexpr qint64 CopyBlockSize = 1 << 20;
// Bounds the stored count, so a damaged count cannot drive a long loop of header reads.
constexpr quint32 MaxFiles = 1000;
const QString CommitFileName = QStringLiteral("commit");
const QString LockFileName = QStringLiteral(".Calvero-setup.lock");
// When a package carries both of these, installation checks the module's MD5 against the version
// file's checksum.
const QString ModuleName = QStringLiteral("Calvero4_x64.dat");
const QString ModuleVersionName = QStringLiteral("Calvero4_x64.chk");

// Cap of 1 MiB for bodies that ReadBody reads whole into memory.
constexpr qint64 MaxVersionFileSize = 1 << 20;

ECalveroError Failure(const QString& AText) {
  return ECalveroError(AText);
}

QString SystemText(int AError) {
  return QString::fromLocal8Bit(std::strerror(AError));
}

// A system call on APath failed with AError while the setup did AAction.
ESetupError SystemFailure(int AError, const QString& AAction, const QString& APath) {
  // Disk-full and permission errno values get their own kinds so callers can word them; every
  // other errno is Other. The strerror text goes both into the message and alone as the system
  // text.
  TSetupFailure kind = TSetupFailure::Other;
  if (AError == ENOSPC || AError == EDQUOT)
    kind = TSetupFailure::DiskFull;
  else if (AError == EACCES || AError == EPERM || AError == EROFS)
    kind = TSetupFailure::NotWritable;
  const QString text = SystemText(AError);
  return ESetupError(kind, QStringLiteral("%1 %2: %3").arg(AAction, APath, text), text);
}

ESetupError Damaged(const QString& AText) {
  return ESetupError(TSetupFailure::Damaged, AText);
}

// A file written for the installation: every failure raises with the
// system's reason, so that a full disk is told as such.
class TStagedFile {
 public:
  // O_TRUNC with mode 0600 empties any leftover file of the same name. The final permissions are
  // set only by Finish.
  explicit TStagedFile(const QString& AFileName) : fName(AFileName) {
    fHandle = ::open(QFile::encodeName(AFileName).constData(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fHandle < 0) throw SystemFailure(errno, QStringLiteral("Cannot create"), fName);
  }
  ~TStagedFile() {
    if (fHandle >= 0) ::close(fHandle);
  }
  TStagedFile(const TStagedFile&) = delete;
  TStagedFile& operator=(const TStagedFile&) = delete;

  void Write(const QByteArray& AData) {
    for (qsizetype done = 0; done < AData.size();) {
      const ssize_t written =
          ::write(fHandle, AData.constData() + done, size_t(AData.size() - done));
      // A write interrupted by a signal is retried, and a return of 0 becomes EIO so the loop
      // cannot spin. Partial writes advance done and the rest is written.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0)
        throw SystemFailure(written < 0 ? errno : EIO, QStringLiteral("Cannot write"), fName);
      done += written;
    }
  }
  // Makes the file durable with these permissions and closes it.
  void Finish(QFileDevice::Permissions APermissions) {
    if (::fsync(fHandle) != 0) throw SystemFailure(errno, QStringLiteral("Cannot write"), fName);
    const int handle = fHandle;
    // Cleared before close so the destructor never closes the handle a second time, even when
    // close throws.
    fHandle = -1;
    if (::close(handle) != 0) throw SystemFailure(errno, QStringLiteral("Cannot write"), fName);
    QFile::setPermissions(fName, APermissions);
  }

 private:
  QString fName;
  int fHandle = -1;
};

// Makes the names in a folder durable (after renames and new files).
void SyncFolder(const QString& AFolder) {
  const int fd = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY);
  // Failures to open or sync the folder are ignored; the names were already changed.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The header of one file inside the package.
struct TPackedFile {
  QString Name;
  quint32 Permissions = 0;
  qint64 Size = 0;
  QByteArray Sha256;
};

class TPackageReader {
 public:
  // Reads the trailer and checks the magic, and that the offset lies before the trailer. It then
  // seeks to the offset and reads the count, leaving the stream at the first header. Any mismatch
  // raises Damaged, so an executable without appended files is rejected as not a package.
  explicit TPackageReader(const QString& APackage) : fFile(APackage), fStream(&fFile) {
    fStream.setVersion(QDataStream::Qt_6_0);
    if (!fFile.open(QIODevice::ReadOnly))
      throw ESetupError(TSetupFailure::Other,
                        QStringLiteral("Cannot open %1: %2").arg(APackage, fFile.errorString()),
                        fFile.errorString());
    const qint64 size = fFile.size();
    if (size < TrailerSize || !fFile.seek(size - TrailerSize)) throw NotAPackage();
    quint64 offset = 0;
    fStream >> offset;
    if (fFile.read(16) != PackageMagic || offset >= quint64(size - TrailerSize))
      throw NotAPackage();
    fEnd = size - TrailerSize;
    fFile.seek(qint64(offset));
    fStream >> fCount;
    if (fStream.status() != QDataStream::Ok || fCount > MaxFiles) throw NotAPackage();
  }

  quint32 Count() const { return fCount; }

  TPackedFile NextHeader() {
    TPackedFile packed;
    fStream >> packed.Name >> packed.Permissions >> packed.Size >> packed.Sha256;
    // A body must fit between the current position and the trailer. A negative or oversized Size
    // is refused before anything is read or written.
    if (fStream.status() != QDataStream::Ok || packed.Size < 0 || packed.Size > fEnd - fFile.pos())
      throw Damaged(QStringLiteral("The setup package %1 is damaged").arg(fFile.fileName()));
    // Checked before any file is created, so no header can place a file outside the staging
    // folder.
    if (!IsPlainSetupName(packed.Name))
      throw Damaged(QStringLiteral("The setup package names a file \"%1\" outside the folder")
                        .arg(packed.Name));
    return packed;
  }

  // Copies the body of the file into ATarget (may be null to skip it) and
  // returns its SHA-256.
  QByteArray CopyBody(const TPackedFile& APacked, TStagedFile* ATarget) {
    if (!ATarget) {
      // Skipping only seeks, without reading or hashing, so listing and version lookups stay
      // cheap.
      fFile.seek(fFile.pos() + APacked.Size);
      return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 left = APacked.Size; left > 0;) {
      const QByteArray block = fFile.read(std::min(left, CopyBlockSize));
      // An empty read before Size bytes have arrived means the file ended or could not be read.
      if (block.isEmpty())
        throw Damaged(QStringLiteral("The setup package %1 ends early").arg(fFile.fileName()));
      hash.addData(block);
      ATarget->Write(block);
      left -= block.size();
    }
    return hash.result();
  }

  // The body of a small file, checked against its SHA-256.
  QByteArray ReadBody(const TPackedFile& APacked) {
    // Refused before reading, so a damaged size cannot pull a large body into memory.
    if (APacked.Size > MaxVersionFileSize)
      throw Damaged(QStringLiteral("The setup package's \"%1\" is too large").arg(APacked.Name));
    const QByteArray data = fFile.read(APacked.Size);
    if (data.size() != APacked.Size ||
        QCryptographicHash::hash(data, QCryptographicHash::Sha256) != APacked.Sha256)
      throw Damaged(
          QStringLiteral("The setup package's copy of \"%1\" is damaged").arg(APacked.Name));
    return data;
  }

 private:
  ESetupError NotAPackage() const {
    return Damaged(QStringLiteral("%1 is not a setup package").arg(fFile.fileName()));
  }

  QFile fFile;
  QDataStream fStream;
  qint64 fEnd = 0;
  quint32 fCount = 0;
};

QStringList ReadLines(const QString& AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw ESetupError(TSetupFailure::Other,
                      QStringLiteral("Cannot read %1: %2").arg(AFileName, file.errorString()),
                      file.errorString());
  QStringList names;
  // One name per line; empty lines, including the one after the final newline, are dropped.
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.isEmpty()) names << QString::fromUtf8(line);
  return names;
}

void RenameInto(const QString& AFrom, const QString& ATo) {
  // POSIX rename replaces the old file in one step.
  if (std::rename(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) != 0)
    throw SystemFailure(errno, QStringLiteral("Cannot move %1 to").arg(AFrom), ATo);
}

// With the folder's lock held: finishes a committed installation or removes
// an uncommitted staging folder.
bool CompleteLocked(const QString& ATargetFolder) {
  // Returns true only when a committed staging folder was finished. With no staging folder it does
  // nothing and returns false.
  const QDir target(ATargetFolder);
  const QString staging = target.filePath(SetupStagingFolderName);
  if (!QFileInfo(staging).isDir()) return false;
  const QString commit = QDir(staging).filePath(CommitFileName);
  bool finished = false;
  // The commit file appears only after every file was staged and synced, so its presence means the
  // staged set is complete. Without it, the staging folder is just removed.
  if (QFile::exists(commit)) {
    for (const QString& name : ReadLines(commit)) {
      if (!IsPlainSetupName(name)) continue;
      const QString staged = QDir(staging).filePath(name);
      // Files moved before an interruption are no longer staged and are skipped, so finishing
      // twice is harmless. Example: with three names listed and one already moved, the other two
      // are renamed.
      if (QFileInfo::exists(staged)) RenameInto(staged, target.filePath(name));
    }
    SyncFolder(ATargetFolder);
    finished = true;
  }
  QDir(staging).removeRecursively();
  return finished;
}

class TFolderLock {
 public:
  // The lock file lives in the target folder, so two setups for the same folder exclude each
  // other. A timeout of 0 tries once.
  TFolderLock(const QString& AFolder, int ATimeout) : fLock(QDir(AFolder).filePath(LockFileName)) {
    fLock.setStaleLockTime(0);  // a lock of a setup that died is taken over
    fLocked = fLock.tryLock(ATimeout);
  }
  bool Locked() const { return fLocked; }
  QLockFile::LockError Error() const { return fLock.error(); }

 private:
  QLockFile fLock;
  bool fLocked = false;
};

// Creates the folder and the missing folders above it.
void CreateFolder(const QString& AFolder) {
  if (QFileInfo(AFolder).isDir()) return;
  const QString parent = QFileInfo(AFolder).absolutePath();
  // At the root, absolutePath yields the folder itself, which ends the recursion. Example: for
  // /a/b/c with only /a present, /a/b is created, then /a/b/c.
  if (parent != AFolder) CreateFolder(parent);
  // EEXIST is accepted because another process may create the folder between the check and mkdir.
  if (::mkdir(QFile::encodeName(AFolder).constData(), 0755) != 0 && errno != EEXIST)
    throw SystemFailure(errno, QStringLiteral("Cannot create the folder"), AFolder);
}

// Why nothing can be written into the folder: a test file is written and
// removed again. Returns 0 when that works.
int WriteProbeError(const QString& AFolder) {
  const QByteArray name =
      QFile::encodeName(QDir(AFolder).filePath(QStringLiteral(".Calvero-setup.probe")));
  const int handle = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (handle < 0) return errno;
  int error = 0;
  // A short write can leave errno at 0; EIO is used then, so a failure is never returned as 0.
  if (::write(handle, "probe", 5) != 5 || ::fsync(handle) != 0) error = errno ? errno : EIO;
  ::close(handle);
  ::unlink(name.constData());
  return error;
}

// Takes the folder's lock for an installation, or raises why it cannot.
void LockForInstall(TFolderLock& ALock, const QString& ATargetFolder) {
  if (ALock.Locked()) return;
  // LockFailedError means another process still holds the lock after the wait, which is reported
  // as Busy. Other errors mean the lock file could not be written, so a probe write asks the
  // system why.
  if (ALock.Error() == QLockFile::LockFailedError)
    throw ESetupError(TSetupFailure::Busy,
                      QStringLiteral("Another setup is installing into %1").arg(ATargetFolder));
  // The lock file could not be written: the folder tells why.
  const int error = WriteProbeError(ATargetFolder);
  if (error != 0)
    throw SystemFailure(error, QStringLiteral("Cannot write into the folder"), ATargetFolder);
  throw ESetupError(TSetupFailure::Other, QStringLiteral("The lock file %1 cannot be created")
                                              .arg(QDir(ATargetFolder).filePath(LockFileName)));
}
}  // namespace

bool IsPlainSetupName(const QString& AName) {
  // Allows one path component of at most 200 characters. A leading dot is refused, which keeps
  // packed files from taking names like the lock and probe files here. Newlines are refused
  // because the commit list separates names by newline.
  return !AName.isEmpty() && AName.size() <= 200 && !AName.startsWith(QLatin1Char('.')) &&
         !AName.contains(QLatin1Char('/')) && !AName.contains(QLatin1Char('\\')) &&
         !AName.contains(QChar(0)) && !AName.contains(QLatin1Char('\n'));
}

void WriteSetupPackage(const QString& AStub, const QList<TSetupFile>& AFiles,
                       const QString& AOutput) {
  // QSaveFile replaces AOutput only at commit, so a failed run leaves any earlier output
  // untouched.
  QSaveFile out(AOutput);
  if (!out.open(QIODevice::WriteOnly))
    throw Failure(QStringLiteral("Cannot create %1: %2").arg(AOutput, out.errorString()));
  QFile stub(AStub);
  if (!stub.open(QIODevice::ReadOnly))
    throw Failure(QStringLiteral("Cannot read %1: %2").arg(AStub, stub.errorString()));
  out.write(stub.readAll());
  // Where the count begins, stored in the trailer so readers find the table past a stub of any
  // size.
  const quint64 offset = quint64(out.pos());

  QDataStream stream(&out);
  stream.setVersion(QDataStream::Qt_6_0);
  stream << quint32(AFiles.size());
  QSet<QString> seen;
  for (const TSetupFile& file : AFiles) {
    if (!IsPlainSetupName(file.Name) || seen.contains(file.Name))
      throw Failure(
          QStringLiteral("\"%1\" cannot be packed: not a plain, unique file name").arg(file.Name));
    seen.insert(file.Name);
    QFile in(file.SourcePath);
    if (!in.open(QIODevice::ReadOnly))
      throw Failure(QStringLiteral("Cannot read %1: %2").arg(file.SourcePath, in.errorString()));
    const QByteArray data = in.readAll();
    // Each header is followed by its body on the same device, giving count, then header and body
    // per file, then the trailer.
    stream << file.Name << quint32(file.Permissions) << qint64(data.size())
           << QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    out.write(data);
  }
  stream << offset;
  out.write(PackageMagic);
  // commit also fails when any earlier write on out failed.
  if (stream.status() != QDataStream::Ok || !out.commit())
    throw Failure(QStringLiteral("Cannot write %1: %2").arg(AOutput, out.errorString()));
  // The package is made executable for everyone, since it is itself the setup program.
  QFile::setPermissions(AOutput, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
}

void ReadSetupPackageVersion(const QString& APackage, QString& AVersion, QString& AChecksum) {
  TPackageReader reader(APackage);
  // Bodies are skipped until the module version file. That body alone is hash-checked and parsed;
  // a package without it raises Damaged.
  for (quint32 i = 0; i < reader.Count(); ++i) {
    const TPackedFile packed = reader.NextHeader();
    if (packed.Name != ModuleVersionName) {
      reader.CopyBody(packed, nullptr);
      continue;
    }
    QString notes;
    if (!ParseVersionFile(reader.ReadBody(packed), AVersion, AChecksum, notes))
      throw Damaged(QStringLiteral("The setup package's version file cannot be read"));
    return;
  }
  throw Damaged(QStringLiteral("The setup package %1 carries no version file").arg(APackage));
}

QStringList ReadSetupPackageNames(const QString& APackage) {
  TPackageReader reader(APackage);
  QStringList names;
  for (quint32 i = 0; i < reader.Count(); ++i) {
    const TPackedFile packed = reader.NextHeader();
    reader.CopyBody(packed, nullptr);
    names << packed.Name;
  }
  return names;
}

void InstallSetupPackage(const QString& APackage, const QString& ATargetFolder,
                         const TSetupHook& AHook) {
  CreateFolder(ATargetFolder);
  const QByteArray targetName = QFile::encodeName(ATargetFolder);
  // Checked before locking, so a folder the user cannot change fails at once with the system's
  // reason instead of after the lock wait.
  if (::access(targetName.constData(), W_OK | X_OK) != 0)
    throw SystemFailure(errno, QStringLiteral("Cannot write into the folder"), ATargetFolder);
  TFolderLock lock(ATargetFolder, 30000);
  LockForInstall(lock, ATargetFolder);
  // An interrupted earlier setup is finished or discarded first, so its files never mix with this
  // one's.
  CompleteLocked(ATargetFolder);

  const QDir target(ATargetFolder);
  const QString stagingPath = target.filePath(SetupStagingFolderName);
  // mkdir fails if the staging folder still exists, so staging always starts empty.
  if (::mkdir(QFile::encodeName(stagingPath).constData(), 0700) != 0)
    throw SystemFailure(errno, QStringLiteral("Cannot create the folder"), stagingPath);
  const QDir staging(stagingPath);
  QStringList names;
  try {
    TPackageReader reader(APackage);
    for (quint32 i = 0; i < reader.Count(); ++i) {
      const TPackedFile packed = reader.NextHeader();
      // A second copy would overwrite the first in staging while being listed twice in the commit
      // file.
      if (names.contains(packed.Name))
        throw Damaged(QStringLiteral("The setup package carries \"%1\" twice").arg(packed.Name));
      TStagedFile staged(staging.filePath(packed.Name));
      if (reader.CopyBody(packed, &staged) != packed.Sha256)
        throw Damaged(
            QStringLiteral("The setup package's copy of \"%1\" is damaged").arg(packed.Name));
      staged.Finish(QFileDevice::Permissions(packed.Permissions));
      names << packed.Name;
      if (AHook) AHook(TSetupPoint::FileStaged);
    }
    // Checked only when both files are packed; a package carrying just one of them skips this
    // check.
    if (names.contains(ModuleName) && names.contains(ModuleVersionName)) {
      QString version, checksum, notes;
      if (!ReadVersionFile(staging.filePath(ModuleVersionName), version, checksum, notes) ||
          checksum != FileMD5(staging.filePath(ModuleName)))
        throw Damaged(
            QStringLiteral("The module of the setup package does not match its "
                           "version file"));
    }
    // The commit point: from here on the new installation is complete on disk.
    const QString commit = staging.filePath(CommitFileName);
    {
      // Written under a .new name and renamed, so the commit file is either absent or holds the
      // full list.
      TStagedFile list(commit + QStringLiteral(".new"));
      list.Write(names.join(QLatin1Char('\n')).toUtf8() + '\n');
      list.Finish(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    RenameInto(commit + QStringLiteral(".new"), commit);
    // Makes the commit file's rename durable before any target file is replaced.
    SyncFolder(stagingPath);
  } catch (...) {
    // Any failure before the commit removes the staging work; the target folder keeps its old
    // files.
    QDir(stagingPath).removeRecursively();
    throw;
  }
  if (AHook) AHook(TSetupPoint::Committed);

  // Failures from here on leave the staging folder and its commit file in place. A later setup or
  // CompletePendingInstall then moves the remaining files.
  for (const QString& name : names) {
    RenameInto(staging.filePath(name), target.filePath(name));
    if (AHook) AHook(TSetupPoint::FileRenamed);
  }
  SyncFolder(ATargetFolder);
  QDir(stagingPath).removeRecursively();
}

bool CompletePendingInstall(const QString& ATargetFolder) {
  if (!QFileInfo(QDir(ATargetFolder).filePath(SetupStagingFolderName)).isDir()) return false;
  // With a zero timeout, a folder locked by another setup is left alone rather than waited for.
  TFolderLock lock(ATargetFolder, 0);
  if (!lock.Locked()) return false;  // a setup is at work there
  return CompleteLocked(ATargetFolder);
}
