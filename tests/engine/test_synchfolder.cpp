/*
 * Tests the connection file: reading older 13-line files with defaults for the later lines,
 * writing and rereading the 21-line form, refusing values that would break a line, and the errors
 * for bad files. It also covers the text form of a Kestrana profile and how new connection IDs are
 * made.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "../common/TestAppFolder.h"
#include "CalveroError.h"
#include "SynchFolder.h"
#include "TextFile.h"

namespace {

// A complete file of the oldest layout; each test copies it and changes one line.
const QStringList kThirteen = {"1",     "00AB12",  "1",     "Calendar", "T42", "Team 42", "tok-xyz",
                               "alice", "Calvero", "False", "VD",       "0",   "0"};

void WriteLines(const QString& APath, const QStringList& ALines) {
  WriteTextLines(APath, ALines, TTextEncoding::Utf8, PrivateFilePermissions);
}

// Old types 2 and 3 read as type 4, and type 2 also turns deletion off; every line after the
// thirteenth takes its default, the server coming from the settings.
TEST(SynchFolder, OlderFilesReadWithTheLaterDefaults) {
  TTestAppFolder app;
  InitAppFolder();
  Settings().Server = "default.example";
  struct Case {
    const char* synchType;
    int expectedType;
    bool allowDelete;
  } cases[] = {{"1", 1, true}, {"4", 4, true}, {"3", 4, true}, {"2", 4, false}};
  for (const auto& c : cases) {
    QStringList lines = kThirteen;
    lines[0] = c.synchType;
    WriteLines(app.Path("1.cfg"), lines);
    TSynchFolder f("1", app.Path("1.cfg"));
    EXPECT_EQ(f.SynchType, c.expectedType) << c.synchType;
    EXPECT_EQ(f.AllowDelete, c.allowDelete) << c.synchType;
    EXPECT_EQ(f.Server, "default.example");
    EXPECT_TRUE(f.UseSSL);
    EXPECT_EQ(f.ServerType, 1);
    EXPECT_EQ(f.StoreID, "");
    EXPECT_EQ(f.AccessString, "");
    EXPECT_EQ(f.StoreName, "");
    EXPECT_EQ(f.KsProfile->ID, "");
    EXPECT_EQ(f.AutoLogin, "tok-xyz");
    EXPECT_EQ(f.ConfigID, "1");
  }
  // A stored AllowDelete line wins over the old type's default.
  QStringList lines = kThirteen;
  // Six more lines, the last of them True, so the stored AllowDelete overrides the false that type
  // 2 would give.
  lines[0] = "2";
  lines << "srv"
        << "False"
        << "2"
        << "S1"
        << "G=1"
        << "True";
  WriteLines(app.Path("2.cfg"), lines);
  TSynchFolder f("2", app.Path("2.cfg"));
  EXPECT_TRUE(f.AllowDelete);
  EXPECT_FALSE(f.UseSSL);
  EXPECT_EQ(f.ServerType, 2);
}

TEST(SynchFolder, WrittenFileRoundTripsWithTwentyOneLines) {
  TTestAppFolder app;
  InitAppFolder();
  TSynchFolder f;
  f.Filename = app.Path("77.cfg");
  f.SynchType = 4;
  f.FolderType = 3;
  f.FolderID = "EF01";
  f.StoreID = "AB02";
  f.FolderName = "Tasks";
  f.StoreName = "Personal Folders";
  f.UseSSL = false;
  f.Server = "127.0.0.1:8080";
  f.ServerType = 2;
  f.TeamID = "C9";
  f.TeamName = "Team";
  f.AutoLogin = "secret-token";
  f.UserName = "bob";
  f.Category = "Team";
  f.ParticipantOnly = true;
  f.AllowDelete = false;
  f.OutlookMarker = "T";
  f.AccessString = "Group A=2,Group B=1";
  f.AccessRead = 3;
  f.AccessWrite = 5;
  f.KsProfile->ID = "P1";
  f.KsProfile->AutoLogin = "ks|tok=en";
  f.KsProfile->Name = "A [b] = c | d";
  f.KsProfile->SyncTasks = true;
  f.Save();

  QByteArray raw = app.Read("77.cfg");
  // The file starts with the UTF-8 byte order mark and holds exactly 21 CR LF ended lines.
  EXPECT_TRUE(raw.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(raw.count("\r\n"), 21);
  // The mask covers the group and other bits, so only the owner may read or write the file.
  EXPECT_EQ(QFileInfo(f.Filename).permissions() & QFileDevice::Permissions::fromInt(0x00FF),
            QFileDevice::Permissions());
  QStringList lines = ReadTextLines(f.Filename, TTextEncoding::Utf8);
  EXPECT_EQ(lines[9], "True");
  EXPECT_EQ(lines[18], "False");
  // In the profile line, | becomes [PI], = becomes [EQ] and [ becomes [ESC], so field separators
  // stay unambiguous; booleans are written as -1 or 0.
  EXPECT_EQ(lines[19],
            "ID=P1|AutoLogin=ks[PI]tok[EQ]en|Name=A [ESC]b] [EQ] c [PI] "
            "d|SyncCalendar=0|SyncContacts=0|SyncTasks=-1");

  TSynchFolder g("77", f.Filename);
  EXPECT_EQ(g.ConfigID, "77");
  EXPECT_EQ(g.FolderID, f.FolderID);
  EXPECT_EQ(g.StoreName, f.StoreName);
  EXPECT_EQ(g.Server, f.Server);
  EXPECT_EQ(g.AccessString, f.AccessString);
  EXPECT_EQ(g.AccessWrite, 5);
  EXPECT_TRUE(g.ParticipantOnly);
  EXPECT_FALSE(g.AllowDelete);
  EXPECT_EQ(g.KsProfile->ToString(), f.KsProfile->ToString());
  EXPECT_EQ(g.KsProfile->AutoLogin, "ks|tok=en");
  // Description is not part of the stored text, so it comes back empty.
  EXPECT_EQ(g.KsProfile->Description, "");
  EXPECT_TRUE(g.KsProfile->SyncTasks);

  // A value with a line break would split the file: nothing is written, and
  // the file keeps what it had.
  for (QString TSynchFolder::*field : {&TSynchFolder::AutoLogin, &TSynchFolder::TeamName,
                                       &TSynchFolder::Server, &TSynchFolder::StoreName}) {
    for (const char* breakText : {"\r\n", "\n", "\r"}) {
      // The copy keeps the file name, so a Save that did not throw would overwrite 77.cfg; the
      // check after the loops proves no attempt touched it.
      TSynchFolder h = g;
      h.*field = QStringLiteral("a") + breakText + QStringLiteral("b");
      EXPECT_THROW(h.Save(), EConvertError) << breakText;
    }
  }
  EXPECT_EQ(app.Read("77.cfg"), raw);
}

TEST(SynchFolder, BadFilesFailNamingTheText) {
  TTestAppFolder app;
  InitAppFolder();
  QStringList lines = kThirteen;
  // An integer line holding text fails, and the message quotes the text itself.
  lines[2] = "Calendar";
  WriteLines(app.Path("3.cfg"), lines);
  try {
    TSynchFolder f("3", app.Path("3.cfg"));
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_TRUE(e.Message().contains("'Calendar'")) << e.what();
  }
  lines = kThirteen;
  lines[9] = "maybe";
  WriteLines(app.Path("4.cfg"), lines);
  EXPECT_THROW(TSynchFolder("4", app.Path("4.cfg")), EConvertError);
  // An empty file and one with only twelve lines are conversion errors, while a file that does not
  // exist is an I/O error.
  app.Write("5.cfg", "");
  EXPECT_THROW(TSynchFolder("5", app.Path("5.cfg")), EConvertError);
  WriteLines(app.Path("6.cfg"), kThirteen.mid(0, 12));
  EXPECT_THROW(TSynchFolder("6", app.Path("6.cfg")), EConvertError);
  EXPECT_THROW(TSynchFolder("7", app.Path("missing.cfg")), EInOutError);
  // A line of 1 MB is just a long value.
  lines = kThirteen;
  lines[3] = QString(1 << 20, 'x');
  WriteLines(app.Path("8.cfg"), lines);
  EXPECT_EQ(TSynchFolder("8", app.Path("8.cfg")).FolderName.size(), 1 << 20);
}

TEST(KestranaProfile, TextFormAndAssign) {
  EXPECT_EQ(TKestranaProfile("").ToString(), "");
  // A boolean field also accepts true; ToString writes it back as -1.
  TKestranaProfile p("ID=9|Name=Sales|SyncCalendar=-1|SyncContacts=0|SyncTasks=true");
  EXPECT_EQ(p.ID, "9");
  EXPECT_TRUE(p.SyncCalendar);
  EXPECT_TRUE(p.SyncTasks);
  EXPECT_EQ(p.ToString(), "ID=9|Name=Sales|SyncCalendar=-1|SyncContacts=0|SyncTasks=-1");
  TKestranaProfile q;
  q.Assign(p);
  EXPECT_EQ(q.ToString(), p.ToString());
  // A missing boolean field or one that is not a boolean throws, but a missing ID gives an empty
  // profile whose text is empty.
  EXPECT_THROW(TKestranaProfile("ID=9|SyncCalendar=-1|SyncContacts=0"), EConvertError);
  EXPECT_THROW(TKestranaProfile("ID=9|SyncCalendar=x|SyncContacts=0|SyncTasks=0"), EConvertError);
  TKestranaProfile noId("Name=x|SyncCalendar=0|SyncContacts=0|SyncTasks=0");
  EXPECT_EQ(noId.ToString(), "");
}

TEST(ConfigID, DosDateTimeAndNoOverwrite) {
  // The ID is the DOS date and time as a signed 32-bit number: (2026-1980)<<25 + 12<<21 + 12<<16 =
  // 1569456128, plus 19<<11 + 45<<5 + 30/2 = 40367, giving 1569496495.
  EXPECT_EQ(DosDateTimeID(QDateTime(QDate(2026, 12, 12), QTime(19, 45, 30))), "1569496495");
  // From 2044 on the year field sets the top bit, so 2050 gives a negative number.
  EXPECT_EQ(DosDateTimeID(QDateTime(QDate(2050, 1, 1), QTime(0, 0, 0))),
            QString::number(qint32(70u << 25 | 1u << 21 | 1u << 16)));
  TTestAppFolder app;
  InitAppFolder();
  QString first = NewConfigID(AppFolder());
  app.Touch(first + ".cfg");
  // Once an ID's file exists, the next call returns another ID whose file does not exist.
  QString second = NewConfigID(AppFolder());
  EXPECT_NE(first, second);
  EXPECT_FALSE(QFile::exists(app.Path(second + ".cfg")));
}

}  // namespace
