/*
 * Tests the logs through a fresh TTestAppFolder per test, creating marker files and checking which
 * log files appear and what they hold. "log.txt.txt" switches on only the per-connection logs
 * named after the id, "log.txt" switches on the general log as well, and a stop marker makes
 * TraceStep also report the step through the bridge's ShowInfo. A TRunLog reads the markers once,
 * when it is made.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <atomic>
#include <thread>
#include <vector>

#include "Log.h"
#include "TestAppFolder.h"
#include "TextFile.h"

namespace {

TEST(Log, MarkerFilesSwitchTheLogsOn) {
  TTestAppFolder app;
  InitAppFolder();
  // Without any marker nothing is written and no file is made.
  WriteLog("nothing");
  WriteFolderLog("123", "nothing");
  EXPECT_FALSE(QFile::exists(app.Path("log.txt")));
  EXPECT_FALSE(QFile::exists(app.Path("123.log")));

  app.Touch("log.txt.txt");
  WriteLog("general");
  WriteFolderLog("123", "connection");
  EXPECT_FALSE(QFile::exists(app.Path("log.txt"))) << "the general log is never created";
  QStringList lines = ReadTextLines(app.Path("123.log"), TTextEncoding::System);
  ASSERT_EQ(lines.size(), 1);
  // Each line carries a bracketed prefix, then "] " and the text.
  EXPECT_TRUE(lines[0].startsWith('[') && lines[0].endsWith("] connection"))
      << lines[0].toStdString();

  app.Touch("log.txt");
  WriteLog("general");
  EXPECT_TRUE(ReadTextLines(app.Path("log.txt"), TTextEncoding::System)[0].endsWith("] general"));
  // Lines end with CR LF.
  EXPECT_TRUE(app.Read("log.txt").endsWith("\r\n"));

  // A connection log tells what a connection holds: private from the start,
  // whatever the process's umask.
  EXPECT_EQ(QFile::permissions(app.Path("123.log")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST(Log, SecretsNeverReachALogLine) {
  TTestAppFolder app;
  app.Touch("log.txt");
  // Both the proxy password from the settings and each registered secret are masked.
  Settings().ProxyPassword = "pr0xy-secret";
  RegisterLogSecret("TOKEN-4711-abcdef");
  WriteLog("Login with pr0xy-secret and AutoLogin=TOKEN-4711-abcdef");
  WriteFolderLog("9", "token TOKEN-4711-abcdef");
  QByteArray all = app.Read("log.txt") + app.Read("9.log");
  EXPECT_FALSE(all.contains("pr0xy-secret"));
  EXPECT_FALSE(all.contains("TOKEN-4711"));
  EXPECT_TRUE(all.contains("AutoLogin=********"));
}

TEST(Log, ConcurrentWritersLoseNoLine) {
  TTestAppFolder app;
  app.Touch("log.txt.txt");
  // Eight threads of 250 lines each must give exactly 2000 lines in one file.
  constexpr int kThreads = 8, kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        WriteFolderLog("77", QStringLiteral("thread %1 line %2").arg(t).arg(i));
    });
  for (auto& th : threads) th.join();
  QStringList lines = ReadTextLines(app.Path("77.log"), TTextEncoding::System);
  ASSERT_EQ(lines.size(), kThreads * kLines);
  QSet<QString> seen;
  // Strips the bracketed prefix so that only the text is compared.
  for (const QString& line : lines) seen.insert(line.mid(line.indexOf("] ") + 2));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i)
      ASSERT_TRUE(seen.contains(QStringLiteral("thread %1 line %2").arg(t).arg(i)))
          << t << " " << i;
}

TEST(Log, TraceStepStopsOnlyWhileTheStopMarkerExists) {
  TTestAppFolder app;
  app.Touch("log.txt");
  TraceStep("5", "Calendar", "Step one");
  EXPECT_TRUE(app.Bridge.Infos.isEmpty());
  app.Touch("stop.txt.txt");
  TraceStep("5", "Calendar", "Step two");
  // The report has the form "name (id) : step".
  EXPECT_EQ(app.Bridge.Infos, QStringList{"Calendar (5) : Step two"});
  QFile::remove(app.Path("stop.txt.txt"));
  TraceStep("5", "Calendar", "Step three");
  EXPECT_EQ(app.Bridge.Infos.size(), 1);
  // Stopping only adds the report; all three steps are still written to the log.
  EXPECT_EQ(ReadTextLines(app.Path("5.log"), TTextEncoding::System).size(), 3);
}

// A run looks for the markers once: a marker put in place during the run
// waits for the next run, and a stop marker removed during the run lets the
// rest of it through.
TEST(Log, ARunLooksForTheMarkersWhenItStarts) {
  TTestAppFolder app;
  // Made before the markers exist, so it stays off for its whole life.
  TRunLog quiet("6");
  app.Touch("log.txt.txt");
  app.Touch("stop.txt");
  quiet.Trace("Tasks", "not logged");
  EXPECT_FALSE(quiet.Enabled());
  EXPECT_FALSE(QFile::exists(app.Path("6.log")));
  EXPECT_TRUE(app.Bridge.Infos.isEmpty());

  TRunLog run("6");
  EXPECT_TRUE(run.Enabled());
  run.Trace("Tasks", "Step one");
  EXPECT_EQ(app.Bridge.Infos, QStringList{"Tasks (6) : Step one"});
  // Removing the markers during the run changes nothing: the log stays on, step two is not
  // reported, and putting the stop marker back does not report step three either.
  QFile::remove(app.Path("stop.txt"));
  QFile::remove(app.Path("log.txt.txt"));
  run.Trace("Tasks", "Step two");
  app.Touch("stop.txt");
  run.Trace("Tasks", "Step three");
  EXPECT_EQ(app.Bridge.Infos.size(), 1);
  EXPECT_EQ(ReadTextLines(app.Path("6.log"), TTextEncoding::System).size(), 3)
      << "the log stays on for the run it was on for";
}

}  // namespace
