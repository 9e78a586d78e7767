#include "LauncherFixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <stdexcept>

#include "Settings.h"
#include "VersionFile.h"

namespace {
std::runtime_error Failure(const QString& AText) {
  return std::runtime_error(AText.toStdString());
}

QByteArray BioText(BIO* ABio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(ABio, &data);
  return QByteArray(data, int(size));
}
}  // namespace

TKeyPair MakeKeyPair() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) throw Failure(QStringLiteral("No Ed25519 key"));
  BIO* priv = BIO_new(BIO_s_mem());
  BIO* pub = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_PUBKEY(pub, key);
  TKeyPair pair{BioText(priv), BioText(pub)};
  BIO_free(priv);
  BIO_free(pub);
  EVP_PKEY_free(key);
  return pair;
}

QByteArray SignData(const QByteArray& AData, const QByteArray& APrivatePem) {
  BIO* bio = BIO_new_mem_buf(APrivatePem.constData(), int(APrivatePem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  QByteArray signature(64, 0);
  size_t size = size_t(signature.size());
  const bool ok = key && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                 reinterpret_cast<const unsigned char*>(AData.constData()),
                                 size_t(AData.size())) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!ok) throw Failure(QStringLiteral("Signing failed"));
  return signature.left(qsizetype(size));
}

QByteArray ReadFile(const QString& AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteFile(const QString& AFileName, const QByteArray& AData, bool AExecutable) {
  QFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AData) != AData.size())
    throw Failure(QStringLiteral("Cannot write ") + AFileName);
  file.close();
  if (AExecutable)
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

QByteArray StandInModule(const QString& AVersion) {
  return "#!/bin/sh\n# Calvero stand-in module " + AVersion.toUtf8() + "\necho \"client " +
         AVersion.toUtf8() + "\" >> \"$CALVERO_APPFOLDER/started.txt\"\n";
}

QByteArray StandInLauncher() {
  return "#!/bin/sh\necho launcher >> \"$CALVERO_APPFOLDER/started.txt\"\n";
}

QByteArray VersionFileText(const QString& AVersion, const QString& AChecksum,
                           const QString& AEnglish, const QString& AGerman) {
  const QStringList lines = {
      AVersion, AChecksum, QStringLiteral("--"), AEnglish, QStringLiteral("--"), AGerman};
  return "\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QStringList StartedPrograms() {
  const QString text = QString::fromUtf8(ReadFile(AppFolder() + QStringLiteral("started.txt")));
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool WaitForStart(const QString& ALine, int ATimeoutMs) {
  return QTest::qWaitFor([&] { return StartedPrograms().contains(ALine); }, ATimeoutMs);
}

TInstallation::TInstallation(const QString& AVersion) {
  const QString module = File(QStringLiteral("Calvero4_x64.dat"));
  WriteFile(module, StandInModule(AVersion), true);
  WriteFile(File(QStringLiteral("Calvero4_x64.chk")), VersionFileText(AVersion, FileMD5(module)));
}

QMap<QString, QByteArray> TInstallation::Snapshot() const {
  QMap<QString, QByteArray> files;
  for (const QString& name :
       QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot))
    files[name] = ReadFile(File(name));
  return files;
}

QString TInstallation::InstalledVersion() const {
  QString version, checksum, notes;
  ReadVersionFile(File(QStringLiteral("Calvero4_x64.chk")), version, checksum, notes);
  return version;
}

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
  QDir().mkpath(files.path());
  const QString module = files.filePath(QStringLiteral("Calvero4_x64.dat"));
  WriteFile(module, StandInModule(AVersion), true);
  const QString notes = files.filePath(QStringLiteral("notes.txt"));
  WriteFile(notes,
            !ANotes.isEmpty()
                ? ANotes
                : QStringLiteral("English notes of %1\n---\nDeutsche Notizen zu %1 für Sie\n")
                      .arg(AVersion)
                      .toUtf8());
  const QString versionFile = File(QStringLiteral("Calvero4_x64.chk"));
  RunReleaseTool({QStringLiteral("version-file"), QStringLiteral("--module"), module,
                  QStringLiteral("--version"), AVersion, QStringLiteral("--notes"), notes,
                  QStringLiteral("--out"), versionFile});
  QFile::copy(versionFile, files.filePath(QStringLiteral("Calvero4_x64.chk")));
  const QString launcher = files.filePath(QStringLiteral("calvero-launcher"));
  WriteFile(launcher, StandInLauncher(), true);
  const QString setup = File(QStringLiteral("Calvero4_x64.exe"));
  RunReleaseTool({QStringLiteral("pack"), QStringLiteral("--stub"),
                  TServerProcess::Program(QStringLiteral("calvero-setup")), QStringLiteral("--out"),
                  setup, module, files.filePath(QStringLiteral("Calvero4_x64.chk")), launcher});
  WriteFile(File(QStringLiteral("Calvero4_x64.exe.sig")),
            SignData(ReadFile(setup), AKey.PrivatePem));
  fChecksum = FileMD5(module);
}

QList<QJsonObject> ReadRequestLog(const QString& AFileName) {
  QList<QJsonObject> entries;
  for (const QByteArray& line : ReadFile(AFileName).split('\n'))
    if (!line.isEmpty()) entries << QJsonDocument::fromJson(line).object();
  return entries;
}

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
  QObject::connect(&Window, &TStartupMain::Closed, [this] { fClosed = true; });
  Window.FormCreate();
}

bool TLauncherRun::WaitSettled(int ATimeoutMs) {
  return QTest::qWaitFor([this] { return fClosed || (Window.isVisible() && !Window.IsBusy()); },
                         ATimeoutMs);
}
