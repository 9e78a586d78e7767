// The installation: "cmake --install" into a temporary prefix puts every file
// where a packager expects it, the installed programs synchronise with the
// reference server on their own, and the manual pages and systemd units that
// come with them render, verify and describe what the programs offer.

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>

#include "ServerProcess.h"
#include "Settings.h"
#include "VersionFile.h"

namespace {

struct TResult {
  int ExitCode = -1;
  QString Out, Err;
};

TResult RunProgram(
    const QString& AProgram, const QStringList& AArgs,
    const QProcessEnvironment& AEnvironment = QProcessEnvironment::systemEnvironment(),
    int ATimeoutMs = 120000) {
  QProcess process;
  process.setProcessEnvironment(AEnvironment);
  process.start(AProgram, AArgs);
  TResult result;
  if (!process.waitForFinished(ATimeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    result.Err = QStringLiteral("%1 did not end: %2").arg(AProgram, process.errorString());
    return result;
  }
  result.Out = QString::fromUtf8(process.readAllStandardOutput());
  result.Err = QString::fromUtf8(process.readAllStandardError());
  if (process.exitStatus() == QProcess::NormalExit) result.ExitCode = process.exitCode();
  return result;
}

QString ReadText(const QString& AFileName) {
  QFile file(AFileName);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The names of a folder's entries, links included.
QSet<QString> Entries(const QString& AFolder) {
  const QStringList names = QDir(AFolder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                    QDir::NoDotAndDotDot);
  return QSet<QString>(names.begin(), names.end());
}

// Every distinct match of the first group of APattern in AText.
QStringList Matches(const QString& AText, const QString& APattern) {
  QStringList found;
  QRegularExpression pattern(APattern, QRegularExpression::MultilineOption);
  for (auto it = pattern.globalMatch(AText); it.hasNext();) {
    const QString word = it.next().captured(1);
    if (!found.contains(word)) found << word;
  }
  return found;
}

// One installation into a temporary prefix for all tests of this program,
// stripped as packages are.
class Installation : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    fPrefix = new QTemporaryDir;
    ASSERT_TRUE(fPrefix->isValid());
    const TResult install =
        RunProgram(QStringLiteral(CALVERO_TEST_CMAKE),
                   {QStringLiteral("--install"), QStringLiteral(CALVERO_TEST_BUILD_DIR),
                    QStringLiteral("--prefix"), fPrefix->path(), QStringLiteral("--strip")});
    ASSERT_EQ(install.ExitCode, 0) << qPrintable(install.Out + install.Err);
  }
  static void TearDownTestSuite() {
    delete fPrefix;
    fPrefix = nullptr;
  }

  static QString Path(const QString& ARelative) { return fPrefix->filePath(ARelative); }
  static QString Bin(const QString& AName) {
    return Path(QStringLiteral(CALVERO_TEST_BINDIR "/") + AName);
  }
  static QString Library(const QString& AName) {
    return Path(QStringLiteral(CALVERO_TEST_LIBRARYDIR "/") + AName);
  }
  static QString ManualPage(const QString& AName) {
    return Path(QStringLiteral(CALVERO_TEST_MANDIR "/man1/") + AName + QStringLiteral(".1"));
  }
  static QString Unit(const QString& AName) {
    return Path(QStringLiteral(CALVERO_TEST_UNITDIR "/") + AName);
  }

  static QTemporaryDir* fPrefix;
};
QTemporaryDir* Installation::fPrefix = nullptr;

TEST_F(Installation, PutsEveryFileInItsPlace) {
  // bin/ holds the programs users start, and nothing of the build or the tests.
  EXPECT_EQ(Entries(Path(QStringLiteral(CALVERO_TEST_BINDIR))),
            (QSet<QString>{"calvero", "calvero-launcher", "calvero-probe", "calvero-sync",
                           "calvero-store", "vandora-server"}));
  for (const char* program : {"calvero-sync", "calvero-store", "vandora-server"}) {
    const QFileInfo info(Bin(QLatin1String(program)));
    EXPECT_TRUE(info.isFile() && !info.isSymLink() && info.isExecutable()) << program;
  }
  // The client's programs are links into its folder, where the launcher, the
  // tester and the updater find the module, its version file and the library.
  EXPECT_EQ(Entries(Path(QStringLiteral(CALVERO_TEST_LIBRARYDIR))),
            (QSet<QString>{"Calvero4_x64.dat", "Calvero4_x64.chk", "CalveroEx.dll",
                           "calvero-launcher", "calvero-probe"}));
  const QString libraryFolder = QFileInfo(Library(QString())).canonicalFilePath();
  for (const auto& [link, target] :
       {std::pair{"calvero", "Calvero4_x64.dat"}, std::pair{"calvero-launcher", "calvero-launcher"},
        std::pair{"calvero-probe", "calvero-probe"}}) {
    const QFileInfo info(Bin(QLatin1String(link)));
    ASSERT_TRUE(info.isSymLink()) << link;
    // Relative, so that a staged installation (DESTDIR) points into itself.
    EXPECT_TRUE(std::filesystem::read_symlink(info.filePath().toStdString()).is_relative()) << link;
    EXPECT_EQ(info.canonicalFilePath(), libraryFolder + QLatin1Char('/') + QLatin1String(target))
        << link;
  }
  // Stripped as packages are: the version file holds the installed module's checksum.
  QString version, checksum, notes;
  ASSERT_TRUE(
      ReadVersionFile(Library(QStringLiteral("Calvero4_x64.chk")), version, checksum, notes));
  EXPECT_EQ(checksum, FileMD5(Library(QStringLiteral("Calvero4_x64.dat"))));

  for (const char* page : {"calvero-sync", "vandora-server"})
    EXPECT_TRUE(QFileInfo::exists(ManualPage(QLatin1String(page)))) << page;
  EXPECT_TRUE(ReadText(Unit(QStringLiteral("calvero-sync.service")))
                  .contains(QStringLiteral("\nExecStart=") + Bin(QStringLiteral("calvero-sync")) +
                            QStringLiteral(" run\n")));
  EXPECT_TRUE(QFileInfo::exists(Unit(QStringLiteral("calvero-sync.timer"))));
}

// The installed calvero-sync and calvero-store load "CalveroEx.dll" from the
// installation's library folder (nothing points them at the build) and
// synchronise with the installed server.
TEST_F(Installation, SynchronisesWithTheReferenceServer) {
  qputenv("CALVERO_BIN_DIR", Path(QStringLiteral(CALVERO_TEST_BINDIR)).toUtf8());
  TServerProcess server;
  const QString team =
      server.SeedDemo(QStringLiteral("Installed"), QStringLiteral("alice"), QStringLiteral("pw-1"));
  server.Start();

  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  ASSERT_TRUE(QDir().mkpath(work.filePath(QStringLiteral("store"))));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("CALVERO_EXDLL"));
  environment.remove(QStringLiteral("CALVERO_BIN_DIR"));
  environment.insert(QStringLiteral("CALVERO_APPFOLDER"), work.filePath(QStringLiteral("app")));
  environment.insert(QStringLiteral("CALVERO_STORE"),
                     work.filePath(QStringLiteral("store/profile.sqlite")));
  const QString passwordFile = work.filePath(QStringLiteral("password"));
  {
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pw-1\n");
  }

  const TResult added =
      RunProgram(Bin(QStringLiteral("calvero-sync")),
                 {QStringLiteral("add-connection"), QStringLiteral("--server"), server.Host(),
                  QStringLiteral("--type"), QStringLiteral("1"), QStringLiteral("--http"),
                  QStringLiteral("--team"), team, QStringLiteral("--user"), QStringLiteral("alice"),
                  QStringLiteral("--password-file"), passwordFile, QStringLiteral("--folder"),
                  QStringLiteral("Calendar"), QStringLiteral("--kind"), QStringLiteral("calendar")},
                 environment);
  ASSERT_EQ(added.ExitCode, 0) << qPrintable(added.Err);
  const QString configID = added.Out.trimmed();

  const QString day = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
  const TResult appointment = RunProgram(
      Bin(QStringLiteral("calvero-store")),
      {QStringLiteral("add"), QStringLiteral("appointment"), QStringLiteral("--folder"),
       QStringLiteral("Calendar"), QStringLiteral("--Subject"),
       QStringLiteral("Written in the installed store"), QStringLiteral("--Start"),
       day + QStringLiteral(" 10:00"), QStringLiteral("--End"), day + QStringLiteral(" 11:00")},
      environment);
  ASSERT_EQ(appointment.ExitCode, 0) << qPrintable(appointment.Err);

  const TResult run = RunProgram(Bin(QStringLiteral("calvero-sync")),
                                 {QStringLiteral("run"), configID}, environment);
  ASSERT_EQ(run.ExitCode, 0) << qPrintable(run.Out + run.Err);

  // Both ways: the demo team's appointment is in Outlook, Outlook's on the server.
  const TResult items =
      RunProgram(Bin(QStringLiteral("calvero-store")),
                 {QStringLiteral("items"), QStringLiteral("Calendar")}, environment);
  ASSERT_EQ(items.ExitCode, 0) << qPrintable(items.Err);
  EXPECT_TRUE(items.Out.contains(QStringLiteral("Project review"))) << qPrintable(items.Out);
  EXPECT_TRUE(server.Admin({QStringLiteral("list"), QStringLiteral("--team"), team})
                  .contains(QStringLiteral("Title=Written in the installed store")));
}

// The tester, started through its link in bin/, checks the module beside it
// against its version file, logs on to Outlook through the library beside it
// and reaches the server: every check is green.
TEST_F(Installation, TheInstalledTesterFindsItsModuleAndLibrary) {
  qputenv("CALVERO_BIN_DIR", Path(QStringLiteral(CALVERO_TEST_BINDIR)).toUtf8());
  TServerProcess server;
  server.Start();
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  ASSERT_TRUE(QDir().mkpath(work.filePath(QStringLiteral("store"))));
  const QString appFolder = work.filePath(QStringLiteral("app"));
  qputenv("CALVERO_APPFOLDER", appFolder.toUtf8());
  InitSettings();
  Settings().Server = server.Host();
  Settings().Protocol = ProtocolHTTP;
  SaveSettings();

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("CALVERO_EXDLL"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("CALVERO_STORE"),
                     work.filePath(QStringLiteral("store/profile.sqlite")));
  // The reference server answers any page: the internet is reachable on loopback.
  environment.insert(QStringLiteral("CALVERO_PROBE_INTERNET_URL"),
                     QStringLiteral("http://") + server.Host() + QLatin1Char('/'));
  const TResult probe =
      RunProgram(Bin(QStringLiteral("calvero-probe")), {QStringLiteral("--text")}, environment);
  qunsetenv("CALVERO_APPFOLDER");
  EXPECT_EQ(probe.ExitCode, 0) << qPrintable(probe.Out + probe.Err);
  const QStringList lines = probe.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << qPrintable(probe.Out);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(lines[i].startsWith(QStringLiteral("%1 Ok | ").arg(i + 1))) << qPrintable(lines[i]);
}

// The commands and options that a program's usage lists, for its manual page.
struct TUsage {
  QStringList Commands;
  QString Text;  // the usage texts, where the options are found
};

// calvero-sync: the commands of the tool's help, the options of the tool's and
// of every command's help (in English).
TUsage SyncToolUsage(const QString& AProgram, const QProcessEnvironment& AEnvironment) {
  const QStringList english{QStringLiteral("--language"), QStringLiteral("en"),
                            QStringLiteral("--help")};
  TUsage usage;
  usage.Text = RunProgram(AProgram, english, AEnvironment).Out;
  const QString block =
      usage.Text.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
  usage.Commands = Matches(block, QStringLiteral("^  ([a-z][a-z-]*)"));
  for (const QString& command : usage.Commands)
    usage.Text += RunProgram(AProgram, QStringList{command} + english, AEnvironment).Out;
  return usage;
}

// vandora-server: one usage line per command.
TUsage ServerUsage(const QString& AProgram, const QProcessEnvironment& AEnvironment) {
  const TResult help = RunProgram(AProgram, {QStringLiteral("--help")}, AEnvironment);
  return {
      Matches(help.Out, QStringLiteral("^\\s*vandora-server (?:admin --db FILE )?([a-z][a-z-]*)")),
      help.Out};
}

// Each manual page renders without a warning and names every command and
// option that its program's usage lists.
TEST_F(Installation, ManualPagesDescribeWhatTheProgramsOffer) {
  const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
  ASSERT_FALSE(groff.isEmpty()) << "groff is missing (scripts/install-deps installs it)";
  QTemporaryDir appFolder;
  ASSERT_TRUE(appFolder.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("CALVERO_APPFOLDER"), appFolder.path());

  const std::pair<const char*, TUsage (*)(const QString&, const QProcessEnvironment&)> programs[] =
      {{"calvero-sync", SyncToolUsage}, {"vandora-server", ServerUsage}};
  for (const auto& [program, usageOf] : programs) {
    SCOPED_TRACE(program);
    const QString page = ManualPage(QLatin1String(program));
    const TResult rendered = RunProgram(groff, {QStringLiteral("-man"), QStringLiteral("-Tutf8"),
                                                QStringLiteral("-ww"), QStringLiteral("-z"), page});
    EXPECT_EQ(rendered.ExitCode, 0);
    EXPECT_EQ(rendered.Err, QString());

    const TUsage usage = usageOf(Bin(QLatin1String(program)), environment);
    const QStringList options = Matches(usage.Text, QStringLiteral("(--[a-z][a-z0-9-]*)"));
    ASSERT_GE(usage.Commands.size(), 2) << qPrintable(usage.Text);
    ASSERT_FALSE(options.isEmpty()) << qPrintable(usage.Text);
    QString source = ReadText(page);
    source.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    for (const QString& word : usage.Commands + options)
      EXPECT_TRUE(source.contains(QRegularExpression(QStringLiteral("(^|[^a-z-])") +
                                                     QRegularExpression::escape(word) +
                                                     QStringLiteral("([^a-z-]|$)"))))
          << qPrintable(word) << " is missing from " << qPrintable(page);
  }
}

// systemd accepts the installed units as they are (where systemd is at hand).
TEST_F(Installation, SystemdUnitsVerify) {
  const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
  if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  // The units' documentation is the installed manual page.
  environment.insert(QStringLiteral("MANPATH"), Path(QStringLiteral(CALVERO_TEST_MANDIR)));
  QStringList args{QStringLiteral("--user"), QStringLiteral("verify")};
  if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
    args << QStringLiteral("--man=no");
  args << Unit(QStringLiteral("calvero-sync.service"))
       << Unit(QStringLiteral("calvero-sync.timer"));
  const TResult verify = RunProgram(analyze, args, environment);
  if (verify.ExitCode != 0 && verify.Err.contains(QStringLiteral("Failed to initialize manager")))
    GTEST_SKIP() << "systemd cannot start a user manager here: " << qPrintable(verify.Err);
  EXPECT_EQ(verify.ExitCode, 0) << qPrintable(verify.Err);
  EXPECT_EQ(verify.Err.trimmed(), QString());
}

}  // namespace
