/*
 * Builds what the launcher tests run against: throw-away Ed25519 keys and signatures, installed
 * and released client folders, signed version files served from a folder, readers of the server's
 * request log, the launcher's settings and window, an X display driven by xdotool, and folders
 * made read-only or full. TRelease writes a module and notes, runs the release tool to make the
 * version file, serves and signs it, then packs and signs the setup program, so a key pair from
 * MakeKeyPair is needed first. The scripts written here append lines to started.txt in
 * $CALVERO_APPFOLDER, and StartedPrograms reads started.txt under AppFolder(). TXDisplay and
 * TFolderCondition change process-wide state (environment, mounts, permissions) and undo it in
 * their destructors.
 */
#include "LauncherFixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <stdexcept>

#include "Settings.h"
#include "VersionFile.h"

namespace {
std::runtime_error Failure(const QString& AText) {
  return std::runtime_error(AText.toStdString());
}

// Copies the whole content of a memory BIO into a new QByteArray; the BIO still owns its buffer,
// so the copy must be taken before BIO_free.
QByteArray BioText(BIO* ABio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(ABio, &data);
  return QByteArray(data, int(size));
}
}  // namespace

TKeyPair MakeKeyPair() {
  // Null library context and property query use the default provider; a null result throws.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) throw Failure(QStringLiteral("No Ed25519 key"));
  BIO* priv = BIO_new(BIO_s_mem());
  BIO* pub = BIO_new(BIO_s_mem());
  // Written without cipher or passphrase, so SignData can read it back with null callbacks.
  PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_PUBKEY(pub, key);
  TKeyPair pair{BioText(priv), BioText(pub)};
  BIO_free(priv);
  BIO_free(pub);
  EVP_PKEY_free(key);
  return pair;
}

QByteArray SignData(const QByteArray& AData, const QByteArray& APrivatePem) {
  // A read-only memory BIO over the PEM; it is freed right after parsing because only the parsed
  // key is used later.
  BIO* bio = BIO_new_mem_buf(APrivatePem.constData(), int(APrivatePem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // An Ed25519 signature is 64 bytes; EVP_DigestSign writes the actual length back into size,
  // which left() then applies.
  QByteArray signature(64, 0);
  size_t size = size_t(signature.size());
  // Ed25519 takes no separate digest, so the digest argument is null and the data goes through
  // one-shot EVP_DigestSign. An unreadable PEM gives a null key that short-circuits into the
  // failure path; context and key are freed before the throw.
  const bool ok = key && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                 reinterpret_cast<const unsigned char*>(AData.constData()),
                                 size_t(AData.size())) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!ok) throw Failure(QStringLiteral("Signing failed"));
  return signature.left(qsizetype(size));
}

// An unopenable file reads as empty, so a missing started.txt or log simply yields no lines.
QByteArray ReadFile(const QString& AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Truncates an existing file; a short write throws just like a failed open.
void WriteFile(const QString& AFileName, const QByteArray& AData, bool AExecutable) {
  QFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AData) != AData.size())
    throw Failure(QStringLiteral("Cannot write ") + AFileName);
  file.close();
  // Execute bits are added after closing and keep the existing permissions.
  if (AExecutable)
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// The text differs per version, so each version's module has its own MD5; when run it appends
// "client <version>" to started.txt.
QByteArray StandInModule(const QString& AVersion) {
  return "#!/bin/sh\n# Calvero stand-in module " + AVersion.toUtf8() + "\necho \"client " +
         AVersion.toUtf8() + "\" >> \"$CALVERO_APPFOLDER/started.txt\"\n";
}

QByteArray StandInLauncher() {
  return "#!/bin/sh\necho launcher >> \"$CALVERO_APPFOLDER/started.txt\"\n";
}

// Six lines joined by CRLF with a final CRLF, prefixed with a UTF-8 byte-order mark.
QByteArray VersionFileText(const QString& AVersion, const QString& AChecksum,
                           const QString& AEnglish, const QString& AGerman) {
  const QStringList lines = {
      AVersion, AChecksum, QStringLiteral("--"), AEnglish, QStringLiteral("--"), AGerman};
  return "\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

// SkipEmptyParts drops the empty piece after the final newline.
QStringList StartedPrograms() {
  const QString text = QString::fromUtf8(ReadFile(AppFolder() + QStringLiteral("started.txt")));
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// qWaitFor runs the event loop between polls and the file is re-read each time, so the launcher in
// this process keeps working; ALine must equal a whole line, e.g. "client 4.1".
bool WaitForStart(const QString& ALine, int ATimeoutMs) {
  return QTest::qWaitFor([&] { return StartedPrograms().contains(ALine); }, ATimeoutMs);
}

// The version file carries FileMD5 of the module just written, so a fresh installation matches its
// own version file.
TInstallation::TInstallation(const QString& AVersion) {
  const QString module = File(QStringLiteral("Calvero4_x64.dat"));
  WriteFile(module, StandInModule(AVersion), true);
  WriteFile(File(QStringLiteral("Calvero4_x64.chk")), VersionFileText(AVersion, FileMD5(module)));
}

// Hidden entries and subfolders are listed too (not . and ..), so any new entry shows up as a
// difference between two snapshots.
QMap<QString, QByteArray> TInstallation::Snapshot() const {
  QMap<QString, QByteArray> files;
  for (const QString& name :
       QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot))
    files[name] = ReadFile(File(name));
  return files;
}

// Only the version is returned; checksum and notes from ReadVersionFile are discarded.
QString TInstallation::InstalledVersion() const {
  QString version, checksum, notes;
  ReadVersionFile(File(QStringLiteral("Calvero4_x64.chk")), version, checksum, notes);
  return version;
}

// A failed start, a run over 60 s, a crash or a non-zero exit all throw, with the tool's standard
// error in the message.
void RunReleaseTool(const QStringList& AArgs) {
  QProcess tool;
  tool.start(TServerProcess::Program(QStringLiteral("calvero-release")), AArgs);
  if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
      tool.exitCode() != 0)
    throw Failure(
        QStringLiteral("calvero-release %1 failed: %2")
            .arg(AArgs.join(QLatin1Char(' ')), QString::fromUtf8(tool.readAllStandardError())));
}

TRelease::TRelease(const QString& AVersion, const TKeyPair& AKey, const QByteArray& ANotes) {
  // The files of the release, as the setup program carries them.
  const QDir files(File(QStringLiteral("files")));
  // The temporary folder starts empty, so files/ has to be created.
  QDir().mkpath(files.path());
  const QString module = files.filePath(QStringLiteral("Calvero4_x64.dat"));
  WriteFile(module, StandInModule(AVersion), true);
  const QString notes = files.filePath(QStringLiteral("notes.txt"));
  // Both %1 take the one arg(); a "---" line separates the English and German parts.
  WriteFile(notes,
            !ANotes.isEmpty()
                ? ANotes
                : QStringLiteral("English notes of %1\n---\nDeutsche Notizen zu %1 für Sie\n")
                      .arg(AVersion)
                      .toUtf8());
  const QString versionFile = File(QStringLiteral("Calvero4_x64.chk"));
  // The version file is made from the module and notes before serving, so the signature covers its
  // exact bytes.
  RunReleaseTool({QStringLiteral("version-file"), QStringLiteral("--module"), module,
                  QStringLiteral("--version"), AVersion, QStringLiteral("--notes"), notes,
                  QStringLiteral("--out"), versionFile});
  // The release folder itself is the served folder, its version file signed by AKey.
  ServeVersionFile(Folder(), ReadFile(versionFile), &AKey);
  // The setup program carries the same version file as the one served.
  QFile::copy(versionFile, files.filePath(QStringLiteral("Calvero4_x64.chk")));
  const QString launcher = files.filePath(QStringLiteral("calvero-launcher"));
  WriteFile(launcher, StandInLauncher(), true);
  const QString setup = File(QStringLiteral("Calvero4_x64.exe"));
  // Packs module, version file and launcher behind the calvero-setup stub; the signature below is
  // taken over the finished file, so packing must come first.
  RunReleaseTool({QStringLiteral("pack"), QStringLiteral("--stub"),
                  TServerProcess::Program(QStringLiteral("calvero-setup")), QStringLiteral("--out"),
                  setup, module, files.filePath(QStringLiteral("Calvero4_x64.chk")), launcher});
  WriteFile(File(QStringLiteral("Calvero4_x64.exe.sig")),
            SignData(ReadFile(setup), AKey.PrivatePem));
  // MD5 of the released module, as ModuleChecksum returns it.
  fChecksum = FileMD5(module);
}

// Any earlier signature is removed first, so serving unsigned text never leaves a signature from a
// previous call beside it.
void ServeVersionFile(const QString& AFolder, const QByteArray& AText, const TKeyPair* ASigner) {
  const QDir folder(AFolder);
  WriteFile(folder.filePath(QStringLiteral("Calvero4_x64.chk")), AText);
  const QString signature = folder.filePath(QStringLiteral("Calvero4_x64.chk.sig"));
  QFile::remove(signature);
  if (ASigner) WriteFile(signature, SignData(AText, ASigner->PrivatePem));
}

// Targets are removed first because QFile::copy does not overwrite; a missing source throws naming
// the file.
void CopyReleaseFiles(const QString& AFrom, const QString& ATo, const QStringList& ANames) {
  for (const QString& name : ANames) {
    const QString target = QDir(ATo).filePath(name);
    QFile::remove(target);
    if (!QFile::copy(QDir(AFrom).filePath(name), target))
      throw Failure(QStringLiteral("Cannot copy ") + name);
  }
}

// One JSON object per line; empty lines are skipped, and a line that is not a JSON object gives an
// empty object rather than an error.
QList<QJsonObject> ReadRequestLog(const QString& AFileName) {
  QList<QJsonObject> entries;
  for (const QByteArray& line : ReadFile(AFileName).split('\n'))
    if (!line.isEmpty()) entries << QJsonDocument::fromJson(line).object();
  return entries;
}

// Requests with other methods are ignored; a missing range field converts to an empty string.
QStringList RequestedRanges(const QList<QJsonObject>& ALog, const QString& APath) {
  QStringList ranges;
  for (const QJsonObject& entry : ALog)
    if (entry.value(QStringLiteral("path")).toString() == APath &&
        entry.value(QStringLiteral("method")).toString() == QStringLiteral("GET"))
      ranges << entry.value(QStringLiteral("fields"))
                    .toObject()
                    .value(QStringLiteral("range"))
                    .toString();
  return ranges;
}

// UpdateMode is read before InitSettings and put back afterwards, so it survives while everything
// else is set fresh before saving.
void WriteLauncherSettings(const QString& AServer, int ALanguage, const QString& AInstalledVersion,
                           const QString& AInstalledChecksum) {
  const bool updateMode = Settings().UpdateMode;
  InitSettings();
  TSettings& s = Settings();
  s.Server = AServer;
  s.Protocol = ProtocolHTTP;
  s.Language = ALanguage;
  s.InstalledVersion = AInstalledVersion;
  s.InstalledChecksum = AInstalledChecksum;
  s.UpdateMode = updateMode;
  SaveSettings();
}

TLauncherRun::TLauncherRun(const QString& AProgramFolder, const QByteArray& AReleaseKey)
    : Window(AProgramFolder, AReleaseKey) {
  // Connected before FormCreate, so a window that closes during creation is still noticed.
  QObject::connect(&Window, &TStartupMain::Closed, [this] { fClosed = true; });
  Window.FormCreate();
}

bool TLauncherRun::WaitSettled(int ATimeoutMs) {
  // Settled means closed, or visible and no longer busy, e.g. waiting on a question.
  return QTest::qWaitFor([this] { return fClosed || (Window.isVisible() && !Window.IsBusy()); },
                         ATimeoutMs);
}

QString TXDisplay::MissingTool() {
  // Xvfb is checked before xdotool; the first one missing is named.
  for (const char* tool : {"Xvfb", "xdotool"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      return QString::fromLatin1(tool);
  return {};
}

TXDisplay::TXDisplay() {
  // -displayfd 1 lets Xvfb choose a free display number and print it on standard output; TCP is
  // off, so only local clients connect.
  fX.start(QStringLiteral("Xvfb"),
           {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp")});
  if (!fX.waitForStarted(5000)) return;
  QByteArray out;
  (void)QTest::qWaitFor(
      [&] {
        fX.waitForReadyRead(100);
        out += fX.readAllStandardOutput();
        return out.contains('\n');
      },
      20000);
  // Output "99\n" gives ":99".
  if (out.contains('\n')) fDisplay = QStringLiteral(":") + QString::fromLatin1(out).trimmed();
  fOwn = true;
}

TXDisplay::TXDisplay(const QString& ADisplay) : fDisplay(ADisplay) {}

TXDisplay::~TXDisplay() {
  if (fUsed) {
    // Back to what the process had (an unset variable stays unset).
    for (const auto& [name, value] :
         {std::pair{"DISPLAY", fOldDisplay}, std::pair{"QT_QPA_PLATFORM", fOldPlatform}}) {
      if (value.isNull())
        qunsetenv(name);
      else
        qputenv(name, value);
    }
  }
  // Terminates first and kills only if Xvfb has not ended within 5 s.
  if (fX.state() != QProcess::NotRunning) {
    fX.terminate();
    if (!fX.waitForFinished(5000)) fX.kill();
    fX.waitForFinished(2000);
  }
}

void TXDisplay::UseForChildren() {
  // The old values are saved only on the first call, so the destructor restores the process's
  // original environment even after repeated calls.
  if (!fUsed) {
    fOldDisplay = qgetenv("DISPLAY");
    fOldPlatform = qgetenv("QT_QPA_PLATFORM");
    fUsed = true;
  }
  qputenv("DISPLAY", fDisplay.toLocal8Bit());
  // Forces Qt children onto X instead of another platform plugin they might pick.
  qputenv("QT_QPA_PLATFORM", "xcb");
}

QString TXDisplay::XDoTool(const QStringList& AArgs) const {
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), fDisplay);
  // Our own Xvfb asks for no authorisation, so an inherited XAUTHORITY is dropped for it.
  if (fOwn) env.remove(QStringLiteral("XAUTHORITY"));
  tool.setProcessEnvironment(env);
  tool.start(QStringLiteral("xdotool"), AArgs);
  // A tool still running after 10 s is killed and gives an empty result, like a search with no
  // match.
  if (!tool.waitForFinished(10000)) {
    tool.kill();
    tool.waitForFinished(1000);
    return {};
  }
  return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString TXDisplay::WaitForWindow(const QString& ATitle, int ATimeoutMs) const {
  QString window;
  (void)QTest::qWaitFor(
      [&] {
        // ^ and $ anchor the title so only an exact match counts, the title's own characters still
        // acting as a pattern; only the first window ID is kept.
        window = XDoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QLatin1Char('^') + ATitle + QLatin1Char('$')})
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
      },
      ATimeoutMs);
  return window;
}

bool TXDisplay::IsShown(const QString& ATitle) const {
  // A single search with no waiting.
  return !XDoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--name"), QLatin1Char('^') + ATitle + QLatin1Char('$')})
              .isEmpty();
}

void TXDisplay::PressKey(const QString& AWindow, const QString& AKey) const {
  // --sync waits until the focus has moved, so the key reaches that window.
  XDoTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), AWindow});
  XDoTool({QStringLiteral("key"), AKey});
}

namespace {
// The calling thread (and what it starts) gets mounts of its own.
QString EnterPrivateMounts() {
  // thread_local because unshare changes only the calling thread's mounts; a second call on that
  // thread returns success at once.
  static thread_local bool entered = false;
  if (entered) return {};
  if (::unshare(CLONE_NEWNS) != 0)
    return QStringLiteral("no mount namespace: ") + QString::fromLocal8Bit(strerror(errno));
  // Recursively private propagation keeps the mounts below out of the host's namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return QStringLiteral("mounts cannot be made private: ") +
           QString::fromLocal8Bit(strerror(errno));
  entered = true;
  return {};
}
}  // namespace

TFolderCondition::TFolderCondition(const QString& AFolder, TKind AKind) : fFolder(AFolder) {
  const QByteArray path = QFile::encodeName(AFolder);
  // Without root only ReadOnly is possible, made by permissions; DiskFull is reported as a
  // problem.
  if (::geteuid() != 0) {
    if (AKind == DiskFull) {
      fProblem = QStringLiteral("a full disk needs root to mount one");
      return;
    }
    // Owner read and search only: the folder can be listed and read, but no file can be created,
    // renamed or removed in it.
    fChmodded = QFile::setPermissions(AFolder, QFile::ReadOwner | QFile::ExeOwner);
    if (!fChmodded) fProblem = QStringLiteral("cannot change the permissions of ") + AFolder;
    return;
  }
  fProblem = EnterPrivateMounts();
  if (!fProblem.isEmpty()) return;
  if (AKind == ReadOnly) {
    // Binds the folder onto itself, since the read-only flag is applied by remounting an existing
    // mount; fMounted is set before the remount so the bind is undone even if that fails.
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
      fProblem = QStringLiteral("bind mount: ") + QString::fromLocal8Bit(strerror(errno));
      return;
    }
    fMounted = true;
    if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      fProblem = QStringLiteral("read-only remount: ") + QString::fromLocal8Bit(strerror(errno));
    return;
  }
  // A small file system that holds the installation's files and then nothing more.
  QMap<QString, QByteArray> files;
  QMap<QString, QFile::Permissions> permissions;
  // Files are read into memory before the tmpfs hides the folder's contents; subfolders are not
  // carried over.
  for (const QString& name : QDir(AFolder).entryList(QDir::Files | QDir::Hidden)) {
    files[name] = ReadFile(QDir(AFolder).filePath(name));
    permissions[name] = QFile::permissions(QDir(AFolder).filePath(name));
  }
  // The tmpfs holds at most 256 KiB.
  if (::mount("tmpfs", path.constData(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
    fProblem = QStringLiteral("tmpfs: ") + QString::fromLocal8Bit(strerror(errno));
    return;
  }
  fMounted = true;
  for (auto it = files.cbegin(); it != files.cend(); ++it) {
    const QString name = QDir(AFolder).filePath(it.key());
    WriteFile(name, it.value());
    QFile::setPermissions(name, permissions[it.key()]);
  }
  QFile filler(QDir(AFolder).filePath(QStringLiteral("filler")));
  filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  const QByteArray block(4096, 'x');
  // Unbuffered 4 KiB writes reach the file system one by one until one falls short, leaving no
  // free space.
  while (filler.write(block) == block.size()) {
  }
  filler.close();
}

TFolderCondition::~TFolderCondition() {
  // MNT_DETACH unmounts lazily, so the folder's files show again even while something still holds
  // the mount; permissions are reset to owner read, write and execute.
  if (fMounted) ::umount2(QFile::encodeName(fFolder).constData(), MNT_DETACH);
  if (fChmodded)
    QFile::setPermissions(fFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
