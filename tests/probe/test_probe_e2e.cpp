// The tester end to end: a real vandora-server on loopback, the embedded store
// with its folder policies, an installation folder with a stand-in client
// module, the window on the offscreen platform and the same checks in the
// terminal mode, which must show what the window shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "../common/TestAppFolder.h"
#include "CalveroProbeMain.h"
#include "ServerProcess.h"
#include "StoreFixture.h"

// Readable failures.
inline void PrintTo(const QString& AText, std::ostream* AOut) {
  *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// Base colours of the four access-check edits: the first for a stage that passed, the second for
// the stage that failed and those after it.
const QColor MoneyGreen(0xC0, 0xDC, 0xC0);
const QColor LightRed(0xFF, 0x80, 0x80);
// Window colours of a row's number and result panels: green when the result reads "Ok", red when
// it reads "Problem".
const QColor Green(0x00, 0x80, 0x00);
const QColor Red(0xFF, 0x00, 0x00);

// Content of the module file; its MD5, written into the version file in SetUp, makes check 1 find
// equal calculated and stored checksums.
const QByteArray ModuleBytes = "stand-in client module\n";

class ProbeFixture;

// One end-to-end case: the window runs first, then the terminal mode must print the same four
// lines; the fields after ExitCode have defaults, so short cases stop there.
struct TProbeCase {
  const char* Name;
  // Prepares the case (after the server started and the settings were written).
  std::function<void(ProbeFixture&)> Setup;
  // Expected rows; an empty text is not compared.
  QString Rows[4];
  // In the cases below: 0 when every row is Ok, 2 exactly where ErrorBox is set, 1 otherwise.
  int ExitCode;           // of the terminal mode
  bool ErrorBox = false;  // an Outlook error stopped the checks
  // Edits before this index must show MoneyGreen; this one and the later ones LightRed.
  int FirstRedEdit = -1;  // check 3: the first edit in red (-1: not compared)
  // Extra arguments for the server, such as "--delay-ms" or "--sync-version".
  QStringList ServerArgs = {};
  // 2 gives the German title and texts, 1 the English ones.
  int Language = 1;
  // Checks of the store after the window's run.
  std::function<void(ProbeFixture&)> After = nullptr;
};

// Each test gets its own temporary installation folder holding the module and its version file,
// its own store, app folder and server process; the store session opens on first use.
class ProbeFixture : public ::testing::Test {
 public:
  // One QApplication serves the whole program; argc and argv are static because QApplication keeps
  // referring to them; the offscreen platform lets windows show without a display unless the
  // environment already names a platform.
  static void SetUpTestSuite() {
    if (!qApp) {
      static int argc = 1;
      static char name[] = "test_probe";
      static char* argv[] = {name, nullptr};
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      new QApplication(argc, argv);
    }
  }

  void SetUp() override {
    TTempStore::Loader();
    // The canonical path is kept so that the Path text in row 1 can be compared with ModuleFile as
    // plain text.
    InstallFolder = QFileInfo(fInstall.path()).canonicalFilePath();
    ModuleFile = InstallFolder + QStringLiteral("/Calvero4_x64.dat");
    WriteFile(ModuleFile, ModuleBytes);
    ModuleMD5 = QString::fromLatin1(
        QCryptographicHash::hash(ModuleBytes, QCryptographicHash::Md5).toHex().toUpper());
    // The version file holds "4.6", then the upper-case hex MD5 of the module, then notes sections
    // separated by "---", with CRLF line ends; row 1 expects exactly that version and checksum.
    WriteFile(InstallFolder + QStringLiteral("/Calvero4_x64.chk"),
              "4.6\r\n" + ModuleMD5.toLatin1() + "\r\n---\r\nNotes\r\n---\r\nHinweise\r\n");
    // Until StartServer replaces it, the internet part of check 4 uses this loopback address;
    // TearDown removes it so no later test inherits a value.
    qputenv("CALVERO_PROBE_INTERNET_URL", QByteArray("http://127.0.0.1:1/"));
  }
  void TearDown() override { qunsetenv("CALVERO_PROBE_INTERNET_URL"); }

  // ASSERT_TRUE in this void helper only returns from the helper; the calling test goes on after a
  // failed open.
  static void WriteFile(const QString& AName, const QByteArray& AData) {
    QFile f(AName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AData);
  }

  // Both the window and the separate terminal process read the saved settings, so they are saved
  // here; a case's Setup runs afterwards and may override them.
  void StartServer(const QStringList& AArgs, int ALanguage) {
    Server.Start(AArgs);
    Settings().Server = Server.Host();
    Settings().Protocol = ProtocolHTTP;
    Settings().Language = ALanguage;
    SaveSettings();
    // The reference server answers any page: the internet is reachable.
    qputenv("CALVERO_PROBE_INTERNET_URL", ("http://" + Server.Host() + "/").toUtf8());
  }

  // Returns the calendar through the session opened on first use; SetCalendar uses its policy and
  // limit setters.
  IRDOFolder2Ptr Calendar() {
    if (!fSession) fSession = Store.NewSession();
    return QueryAs<IRDOFolder2>(fSession->GetDefaultFolder(olFolderCalendar));
  }
  // Counts the items of the default folder of the given kind, through the same session as
  // Calendar.
  int ItemCount(int AKind) {
    if (!fSession) fSession = Store.NewSession();
    return fSession->GetDefaultFolder(AKind)->Items()->Count();
  }

  // The window, run until its sequence ended.
  std::unique_ptr<TCalveroProbeMain> RunWindow() {
    // Pauses are off so the sequence runs straight through; the spy exists before show so the end
    // signal is caught, and wait runs the event loop up to 60 s; EXPECT rather than ASSERT, since
    // this function returns a value.
    auto window = std::make_unique<TCalveroProbeMain>(InstallFolder);
    window->SetPauses(false);
    QSignalSpy ended(window.get(), &TCalveroProbeMain::SequenceEnded);
    window->show();
    EXPECT_TRUE(ended.wait(60000));
    return window;
  }

  // "calvero-probe --text" as a process started from the installation folder.
  QStringList RunText(int& AExitCode, const QString& ALibrary = TTempStore::LibraryPath()) {
    // The program is copied into the installation folder once and started from there, with
    // CALVERO_EXDLL naming the library to load.
    const QString program = InstallFolder + QStringLiteral("/calvero-probe");
    if (!QFile::exists(program)) {
      EXPECT_TRUE(QFile::copy(TServerProcess::Program(QStringLiteral("calvero-probe")), program));
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CALVERO_EXDLL"), ALibrary);
    process.setProcessEnvironment(environment);
    process.start(program, {QStringLiteral("--text")});
    EXPECT_TRUE(process.waitForFinished(60000));
    // A crashed process counts as exit code -1, which no case expects.
    AExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Standard error is kept for failure messages and for the AccessOutlook check of error-box
    // cases.
    fTextErrors = QString::fromUtf8(process.readAllStandardError());
    // One line per check row; SkipEmptyParts drops the empty piece after the final line break.
    return QString::fromUtf8(process.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  TTestAppFolder App;
  TTempStore Store;
  TServerProcess Server;
  QString InstallFolder;
  QString ModuleFile;
  QString ModuleMD5;
  // Standard error of the last terminal run.
  QString fTextErrors;

 private:
  // Removed together with the fixture, so every test starts with an empty installation folder.
  QTemporaryDir fInstall;
  IRDOSessionPtr fSession;
};

class ProbeE2E : public ProbeFixture, public ::testing::WithParamInterface<TProbeCase> {};

void PrintTo(const TProbeCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

// A library that cannot be loaded stops the checks with its message.
TEST_F(ProbeFixture, TextModeStopsWhenTheOutlookLibraryCannotBeLoaded) {
  // The server starts with defaults so check 1 passes; only the library path is broken, giving
  // exit code 2, row 1 Ok and the three later rows skipped.
  StartServer({}, 1);
  int exitCode = -1;
  const QStringList lines = RunText(exitCode, QStringLiteral("/nonexistent/CalveroEx.dll"));
  EXPECT_EQ(exitCode, 2);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith(QLatin1String("1 Ok | ")));
  EXPECT_EQ(lines.mid(1), QStringList({"2 Skipped", "3 Skipped", "4 Skipped"}));
  EXPECT_TRUE(
      fTextErrors.startsWith(QLatin1String("Could not load \"/nonexistent/CalveroEx.dll\"")))
      << fTextErrors.toStdString();
}

// Row 4 once StartServer has pointed the internet URL at the server, so both of its parts succeed.
const QString Green4 =
    QStringLiteral("4 Ok | Internet Connection: Internet connection ok | Server: Server connected");

// While a slow server keeps check 4 waiting, the window's thread goes on
// handling its events (a blocking check would let no timer fire meanwhile).
TEST_F(ProbeFixture, WindowKeepsRunningItsEventsWhileTheServerIsSlow) {
  // The server delays every answer by 1500 ms while a 20 ms timer counts its timeouts.
  StartServer({QStringLiteral("--delay-ms"), QStringLiteral("1500")}, 1);
  auto window = std::make_unique<TCalveroProbeMain>(InstallFolder);
  window->SetPauses(false);
  QSignalSpy ended(window.get(), &TCalveroProbeMain::SequenceEnded);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  // 1500 ms at 20 ms per tick gives about 75 ticks on a free event loop, well above the 10
  // required.
  ticker.start(20);
  window->show();
  ASSERT_TRUE(ended.wait(60000));
  EXPECT_EQ(window->RowLine(4), Green4);
  // The server waits 1.5 s before each answer: a free event loop ticks far more than ten times.
  EXPECT_GT(ticks, 10);
}

// Row 1 with version 4.6 and both checksums equal to the module's MD5, which differs per test.
QString AllGreen1(ProbeFixture& T) {
  return QStringLiteral(
             "1 Ok | Original Version: 4.6 | Path: %1 | Calculated Checksum: %2 | "
             "Stored Checksum: %2")
      .arg(T.ModuleFile, T.ModuleMD5);
}
// Without the version file, the version and the stored checksum stay empty while the calculated
// checksum is still shown.
QString NoVersionFile1(ProbeFixture& T) {
  return QStringLiteral(
             "1 Problem | Original Version:  | Path: %1 | Calculated Checksum: %2 | "
             "Stored Checksum: ")
      .arg(T.ModuleFile, T.ModuleMD5);
}
const QString Green2 = QStringLiteral(
    "2 Ok | Outlook Installation: Outlook started and connected | Testing Folder: Calendar");
const QString Green3 = QStringLiteral(
    "3 Ok | Creating new appointment: Ok | Changing appointment: Ok | Reading back appointment: "
    "Ok | Deleting appointment: Ok");

// Row 3 as a problem line from its four stage texts; stages not reached get an empty text.
QString Stage3(const QString& AInsert, const QString& AUpdate, const QString& ARead,
               const QString& ADelete) {
  return QStringLiteral(
             "3 Problem | Creating new appointment: %1 | Changing appointment: %2 | Reading back "
             "appointment: %3 | Deleting appointment: %4")
      .arg(AInsert, AUpdate, ARead, ADelete);
}

TEST_P(ProbeE2E, WindowShowsEachOutcomeAndTheTerminalModeAgrees) {
  const TProbeCase& c = GetParam();
  // Server and settings first, so Setup can override them or change the calendar before the window
  // starts.
  StartServer(c.ServerArgs, c.Language);
  if (c.Setup) c.Setup(*this);

  auto window = RunWindow();
  EXPECT_EQ(window->windowTitle(), c.Language == 2 ? QStringLiteral("Calvero Test Programm")
                                                   : QStringLiteral("Calvero Tesing Tool"));
  QString expected[4];
  for (int i = 0; i < 4; ++i) {
    // The placeholders stand for row-1 texts that depend on this test's folder and checksum; an
    // empty row, as in the German case, is not compared.
    expected[i] = c.Rows[i] == QLatin1String("GREEN1")   ? AllGreen1(*this)
                  : c.Rows[i] == QLatin1String("NOCHK1") ? NoVersionFile1(*this)
                                                         : c.Rows[i];
    if (!expected[i].isEmpty()) {
      EXPECT_EQ(window->RowLine(i + 1), expected[i]) << "row " << i + 1;
    }
  }
  // Colours: every shown edit is green or red by its own verdict, and the
  // number and result panels by the row's.
  const char* resultPanels[] = {"PanelResult1", "PanelResult3", "PanelResult4", "PanelResult5"};
  // Panel names skip 2: row 1 uses number 1, rows 2 to 4 use 3 to 5, the same mapping as the
  // PanelInfo names below.
  const char* numberPanels[] = {"PanelCheck1", "PanelCheck3", "PanelCheck4", "PanelCheck5"};
  for (int i = 0; i < 4; ++i) {
    auto* result = window->findChild<QLabel*>(QLatin1String(resultPanels[i]));
    auto* number = window->findChild<QLabel*>(QLatin1String(numberPanels[i]));
    ASSERT_TRUE(result && number);
    // A skipped row's panels are neither "Ok" nor "Problem", and their colours are not checked.
    if (result->text() == QLatin1String("Ok")) {
      EXPECT_EQ(result->palette().color(QPalette::Window), Green);
      EXPECT_EQ(number->palette().color(QPalette::Window), Green);
    } else if (result->text() == QLatin1String("Problem")) {
      EXPECT_EQ(result->palette().color(QPalette::Window), Red);
      EXPECT_EQ(number->palette().color(QPalette::Window), Red);
    }
  }
  // Only cases that set FirstRedEdit compare the four access edits, which must all be visible.
  if (c.FirstRedEdit >= 0) {
    const char* edits[] = {"EditOutlookInsert", "EditOutlookUpdate", "EditOutlookRead",
                           "EditOutlookDelete"};
    for (int i = 0; i < 4; ++i) {
      auto* edit = window->findChild<QLineEdit*>(QLatin1String(edits[i]));
      ASSERT_TRUE(edit);
      EXPECT_TRUE(edit->isVisible());
      EXPECT_EQ(edit->palette().color(QPalette::Base), i < c.FirstRedEdit ? MoneyGreen : LightRed)
          << edits[i];
    }
  }
  // The error box is looked up by object name among the window's children; it must exist exactly
  // in the error-box cases.
  auto* box = window->findChild<QMessageBox*>(QStringLiteral("ErrorBox"));
  EXPECT_EQ(box != nullptr, c.ErrorBox);
  if (box) {
    EXPECT_TRUE(box->text().startsWith(QLatin1String("AccessOutlook() failed: ")))
        << box->text().toStdString();
    // The user answers it with the Return key; the window stays.
    QPointer<QMessageBox> answered = box;
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(answered.isNull() || !answered->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isEnabled());
  }
  // After the end signal the window must no longer report a running sequence.
  EXPECT_FALSE(window->IsRunning());
  // Rows of checks that did not run keep their edits hidden.
  for (int i = 1; i <= 4; ++i) {
    if (!window->RowLine(i).endsWith(QLatin1String("Skipped"))) continue;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
      // Edits are matched by their parent panel, with the same row-to-panel numbering as above.
      if (edit->parent()->objectName() == QStringLiteral("PanelInfo%1").arg(i == 1 ? 1 : i + 1)) {
        EXPECT_FALSE(edit->isVisible()) << edit->objectName().toStdString();
      }
    }
  }
  // Runs while the window's run is still the last change to the store, before Setup runs again.
  if (c.After) c.After(*this);
  QStringList windowLines;
  // The rows are copied before the window is destroyed, because RowLine cannot be read afterwards.
  for (int i = 1; i <= 4; ++i) windowLines << window->RowLine(i);
  window.reset();

  // Clear what the window's run left, then run the terminal mode on the same setup.
  if (c.Setup) c.Setup(*this);
  int exitCode = -1;
  const QStringList lines = RunText(exitCode);
  // The terminal lines must equal the window's lines exactly; its standard error is printed on
  // failure.
  EXPECT_EQ(lines, windowLines) << fTextErrors.toStdString();
  EXPECT_EQ(exitCode, c.ExitCode) << fTextErrors.toStdString();
  if (c.ErrorBox) {
    // The terminal mode reports the same Outlook failure on standard error that the window shows
    // in its box.
    EXPECT_TRUE(fTextErrors.contains(QLatin1String("AccessOutlook() failed: ")));
  }
}

// Clears the policies and limits before deleting, so leftovers can be deleted; in DeleteRefused,
// for example, the window's run leaves its appointment behind under fpRefuseDelete.
void SetCalendar(ProbeFixture& T, int APolicies, int ASaveLimit = 0, int ALookupLimit = 0) {
  // Test appointments left by an earlier run go first.
  IRDOFolder2Ptr calendar = T.Calendar();
  calendar->SetPolicies(fpNone);
  calendar->SetSaveLimit(0);
  calendar->SetLookupLimit(0);
  IRDOItemsPtr items = calendar->Items();
  // Deletes from the last index down to 1, so removing an item never moves one that still waits
  // for deletion.
  for (int i = items->Count(); i >= 1; --i) items->Item(i)->Delete(dfRemove);
  // A limit of 0 leaves saves and lookups unlimited, as the all-green case relies on.
  calendar->SetPolicies(APolicies);
  calendar->SetSaveLimit(ASaveLimit);
  calendar->SetLookupLimit(ALookupLimit);
}

const QString Skipped3 = QStringLiteral("3 Skipped");
const QString Skipped4 = QStringLiteral("4 Skipped");
const QString Ok = QStringLiteral("Ok");
// Text of a stage whose step was refused.
const QString Blocked = QStringLiteral("Gets blocked!");

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeE2E,
    ::testing::Values(
        TProbeCase{"AllGreen",
                   [](ProbeFixture& T) { SetCalendar(T, fpNone); },
                   {"GREEN1", Green2, Green3, Green4},
                   0,
                   false,
                   -1,
                   {},
                   1,
                   // The test appointment is gone again.
                   [](ProbeFixture& T) { EXPECT_EQ(T.ItemCount(olFolderCalendar), 0); }},
        TProbeCase{"ModuleWithoutVersionFile",
                   [](ProbeFixture& T) {
                     // Without the version file, row 1 becomes a problem while the later checks
                     // still pass, so the exit code is 1.
                     QFile::remove(T.InstallFolder + QStringLiteral("/Calvero4_x64.chk"));
                   },
                   {"NOCHK1", Green2, Green3, Green4},
                   1},
        TProbeCase{"LogonFails",
                   [](ProbeFixture& T) {
                     // A profile below a plain file cannot be opened.
                     ProbeFixture::WriteFile(T.InstallFolder + QStringLiteral("/plain"), "x");
                     // The store path points below a plain file, so the login fails and checks 3
                     // and 4 are skipped.
                     qputenv("CALVERO_STORE",
                             (T.InstallFolder + QStringLiteral("/plain/profile.sqlite")).toUtf8());
                   },
                   {"GREEN1",
                    QStringLiteral("2 Problem | Outlook Installation: Outlook login failed | "
                                   "Testing Folder: "),
                    Skipped3, Skipped4},
                   1},
        TProbeCase{"SubjectChangesIgnored",
                   [](ProbeFixture& T) { SetCalendar(T, fpIgnoreSubjectChange); },
                   {"GREEN1", Green2,
                    Stage3(Ok, QStringLiteral("Direkt access gets blocked!"), "", ""), Skipped4},
                   1,
                   false,
                   1,
                   {},
                   1,
                   // The test appointment stays in the calendar.
                   [](ProbeFixture& T) { EXPECT_EQ(T.ItemCount(olFolderCalendar), 1); }},
        TProbeCase{"DeleteMovesToDeletedItems",
                   [](ProbeFixture& T) { SetCalendar(T, fpMoveOnDelete); },
                   {"GREEN1", Green2, Green3, Green4},
                   0,
                   false,
                   -1,
                   {},
                   1,
                   [](ProbeFixture& T) {
                     // With fpMoveOnDelete, the deleted test appointment ends up in Deleted Items
                     // instead of vanishing.
                     EXPECT_EQ(T.ItemCount(olFolderCalendar), 0);
                     EXPECT_EQ(T.ItemCount(olFolderDeletedItems), 1);
                   }},
        TProbeCase{"CreateRefused",
                   [](ProbeFixture& T) { SetCalendar(T, fpRefuseCreate); },
                   {"GREEN1", Green2, Stage3(Blocked, "", "", ""), Skipped4},
                   2,
                   true,
                   0},
        TProbeCase{
            "RecordWriteRefused",
            // Created and renamed: the third save (through the record) is refused.
            [](ProbeFixture& T) { SetCalendar(T, fpNone, 2); },
            {"GREEN1", Green2, Stage3(Ok, QStringLiteral("DLL gets blocked!"), "", ""), Skipped4},
            2,
            true,
            1},
        TProbeCase{"SecondSearchFindsNothing",
                   [](ProbeFixture& T) { SetCalendar(T, fpNone, 0, 1); },
                   {"GREEN1", Green2, Stage3(Ok, Ok, Blocked, ""), Skipped4},
                   1,
                   false,
                   2},
        TProbeCase{"DeleteRefused",
                   [](ProbeFixture& T) { SetCalendar(T, fpRefuseDelete); },
                   {"GREEN1", Green2, Stage3(Ok, Ok, Ok, Blocked), Skipped4},
                   2,
                   true,
                   3},
        TProbeCase{"NoInternetButServer",
                   [](ProbeFixture&) {
                     // Applied after StartServer, this puts the internet part back on the failing
                     // address while the server part still connects.
                     qputenv("CALVERO_PROBE_INTERNET_URL", QByteArray("http://127.0.0.1:1/"));
                   },
                   {"GREEN1", Green2, Green3,
                    QStringLiteral("4 Problem | Internet Connection: Internet connection failed! "
                                   "| Server: Server connected")},
                   1},
        TProbeCase{"OtherProtocolVersion",
                   nullptr,
                   {"GREEN1", Green2, Green3,
                    QStringLiteral("4 Problem | Internet Connection: Internet connection ok | "
                                   "Server: Unsupported Calvero version!")},
                   1,
                   false,
                   -1,
                   {QStringLiteral("--sync-version"), QStringLiteral("1.9")}},
        TProbeCase{"GermanServerUnreachable",
                   [](ProbeFixture&) {
                     // Overrides the saved server after StartServer, so only the server part of
                     // row 4 fails; only that row is compared.
                     Settings().Server = QStringLiteral("127.0.0.1:1");
                     SaveSettings();
                   },
                   {"", "", "",
                    QStringLiteral("4 Problem | Internet Verbindung: Internetverbindung ok | "
                                   "Server: Verbindung zu 127.0.0.1:1 gescheitert!")},
                   1,
                   false,
                   -1,
                   {},
                   2}),
    [](const ::testing::TestParamInfo<TProbeCase>& AInfo) {
      // Test names come from the case names.
      return std::string(AInfo.param.Name);
    });

}  // namespace
