// calvero-sync from a terminal, a script or cron: its command line, its
// commands and what it prints.
#include <QDir>
#include <QProcess>

#include "E2EFixture.h"
#include "ExitCodes.h"

namespace {

struct TToolResult {
  int ExitCode = -1;
  QString Out, Err;
};

class SyncTool : public CalendarE2E {
 protected:
  // calvero-sync with AArgs, standard input AInput (not a terminal).
  TToolResult Tool(const QStringList& AArgs, const QByteArray& AInput = {}) {
    QProcess p;
    p.start(TServerProcess::Program(QStringLiteral("calvero-sync")), AArgs);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(AInput);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(90000)) << AArgs.join(' ').toStdString();
    TToolResult r;
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  static std::string Show(const TToolResult& AResult) {
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
        .arg(AResult.ExitCode)
        .arg(AResult.Out, AResult.Err)
        .toStdString();
  }
};

TEST_F(SyncTool, WrongCommandLinesRunNothing) {
  const QString id = fConfigID;
  const QStringList requests = RequestLog();
  const QList<QStringList> cases = {
      {},
      {QStringLiteral("frobnicate")},
      {QStringLiteral("--bogus"), QStringLiteral("run")},
      {QStringLiteral("run"), QStringLiteral("--dryrun"), id},
      {QStringLiteral("run"), id, QStringLiteral("--bogus")},
      {QStringLiteral("run"), id, QStringLiteral("extra")},
      {QStringLiteral("run"), id, QStringLiteral("-x")},
      {QStringLiteral("run"), id, QStringLiteral("--answer")},
      {QStringLiteral("run"), id, QStringLiteral("--answer=maybe")},
      {QStringLiteral("run"), id, QStringLiteral("--dry-run=yes")},
      {QStringLiteral("run"), QStringLiteral("--dry-run")},
      {QStringLiteral("run"), id, QStringLiteral("--language"), QStringLiteral("fr")},
      {QStringLiteral("list"), QStringLiteral("stray")},
      // A password is never taken from the command line.
      {QStringLiteral("add-connection"), QStringLiteral("--server"), fServer.Host(),
       QStringLiteral("--type"), QStringLiteral("1"), QStringLiteral("--http"),
       QStringLiteral("--team"), fTeamID, QStringLiteral("--user"), fUser,
       QStringLiteral("--password"), kPassword, QStringLiteral("--folder"),
       QStringLiteral("Calendar")},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const TToolResult r = Tool(args);
    EXPECT_EQ(r.ExitCode, ecUsage) << Show(r);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Usage: calvero-sync"))) << Show(r);
    EXPECT_TRUE(r.Out.isEmpty()) << Show(r);
  }
  // Nothing ran: the server was never asked and no state list was written.
  EXPECT_EQ(RequestLog(), requests);
  EXPECT_FALSE(QFile::exists(AppFolder() + fConfigID + QStringLiteral(".dat")));
  EXPECT_EQ(QDir(AppFolder()).entryList({QStringLiteral("*.cfg")}).size(), 1);
}

TEST_F(SyncTool, HelpVersionAndBothOptionForms) {
  const QStringList requests = RequestLog();
  const TToolResult help = Tool({QStringLiteral("--help")});
  EXPECT_EQ(help.ExitCode, ecOk);
  for (const char* word :
       {"add-connection", "list", "run", "Exit codes:", "  6  nothing exchanged"})
    EXPECT_TRUE(help.Out.contains(QLatin1String(word))) << word << Show(help);
  const TToolResult runHelp = Tool({QStringLiteral("run"), QStringLiteral("--help")});
  EXPECT_EQ(runHelp.ExitCode, ecOk);
  EXPECT_TRUE(runHelp.Out.startsWith(QStringLiteral("Usage: calvero-sync run [CONFIGID]")))
      << Show(runHelp);
  EXPECT_TRUE(runHelp.Out.contains(QStringLiteral("--answer yes|no|cancel"))) << Show(runHelp);
  EXPECT_EQ(Tool({QStringLiteral("help"), QStringLiteral("run")}).Out, runHelp.Out);
  const TToolResult version = Tool({QStringLiteral("--version")});
  EXPECT_EQ(version.ExitCode, ecOk);
  EXPECT_EQ(version.Out.trimmed(), QStringLiteral("calvero-sync ") + ProgramVersion);
  EXPECT_EQ(RequestLog(), requests);

  // --opt=value and --opt value are the same.
  const TToolResult joined =
      Tool({QStringLiteral("run"), QStringLiteral("--answer=cancel"), fConfigID});
  EXPECT_EQ(joined.ExitCode, ecOk) << Show(joined);
  const TToolResult apart = Tool(
      {QStringLiteral("run"), fConfigID, QStringLiteral("--answer"), QStringLiteral("cancel")});
  EXPECT_EQ(apart.ExitCode, ecOk) << Show(apart);
  EXPECT_TRUE(QFile::exists(AppFolder() + fConfigID + QStringLiteral(".dat")));
}

}  // namespace
