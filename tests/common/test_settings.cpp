/*
 * Tests how Calvero.config is loaded and saved, and where the application folder lies. The files
 * are CR LF lines; kTwelve is a twelve-line file, and the tests check how LoadSettings fills
 * Settings() from short, damaged, odd or random files, when it rewrites the file in full as
 * sixteen lines and when it leaves the file alone. TEnvironment and AccountHome serve the last
 * test, which sets HOME and XDG_CONFIG_HOME case by case and compares AppFolder() with the
 * expected path.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <optional>

#include "CalveroError.h"
#include "Settings.h"
#include "TestAppFolder.h"
#include "TestSeed.h"
#include "TextFile.h"

namespace {

QByteArray Lines(const QStringList& ALines) {
  // Joins with CR LF and ends with one more, the form the loader reads and the saver must write.
  return ALines.join("\r\n").toUtf8() + "\r\n";
}

QStringList WrittenLines(const TTestAppFolder& AApp) {
  QByteArray data = AApp.Read("Calvero.config");
  // A written file must start with this three-byte prefix; ReadTextLines then gives its lines
  // without it.
  EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(data.endsWith("\r\n"));
  EXPECT_EQ(data.count("\r\n"), data.count("\n")) << "every line ends with CR LF";
  return ReadTextLines(AApp.Path("Calvero.config"), TTextEncoding::System);
}

const QStringList kTwelve = {"2", "3",  "2",    "host.example", "60", "120",
                             "1", "px", "8080", "pu",           "pp", "20240131120000000"};

TEST(Settings, ShortFilesLoadAndAreRewrittenInFull) {
  // Files of twelve and of fourteen lines are both accepted without a message.
  for (int length : {12, 14}) {
    TTestAppFolder app;
    QStringList file = kTwelve;
    if (length == 14)
      file << "4.5"
           << "ABC";
    app.Write("Calvero.config", Lines(file));
    LoadSettings();
    EXPECT_TRUE(app.Bridge.Infos.isEmpty());
    const TSettings& s = Settings();
    EXPECT_EQ(s.Language, 2);
    EXPECT_EQ(s.AutoMode, 3);
    EXPECT_EQ(s.Server, "host.example");
    EXPECT_EQ(s.CalendarDaysAfter, 120);
    EXPECT_TRUE(s.ProxyUsage);
    EXPECT_EQ(s.LastSynch.Value(), "20240131120000000");
    QStringList expected = kTwelve;
    expected << (length == 14 ? "4.5" : "1.4") << (length == 14 ? "ABC" : "") << "0"
             << "1";
    EXPECT_EQ(WrittenLines(app), expected) << length;
  }
}

TEST(Settings, CorruptLineRestoresAndKeepsWhatWasRead) {
  TTestAppFolder app;
  QStringList file = kTwelve;
  file[4] = "abc";
  app.Write("Calvero.config", Lines(file));
  LoadSettings();
  ASSERT_EQ(app.Bridge.Infos, QStringList{"Config file corrupted! Restoring defaults..."});
  QStringList written = WrittenLines(app);
  // The restored file is still written in full: sixteen lines.
  ASSERT_EQ(written.size(), 16);
  EXPECT_EQ(written.mid(0, 4), kTwelve.mid(0, 4));
  EXPECT_EQ(written[4], "30");  // the default stays from line 5 on
  EXPECT_EQ(written[6], "0");
  // The damaged file is kept for the user.
  EXPECT_EQ(app.Read("Calvero.config.bak"), Lines(file));
}

TEST(Settings, UnknownLanguageLoadsButIsNeverSaved) {
  TTestAppFolder app;
  QStringList file = kTwelve;
  file[0] = "3";
  app.Write("Calvero.config", Lines(file));
  LoadSettings();  // twelve lines: the loader tries to rewrite the file
  EXPECT_EQ(Settings().Language, 3);
  // The loader reads language 3 but refuses to write it; SaveSettings refuses too and adds a
  // second message.
  EXPECT_EQ(app.Bridge.Infos, QStringList{"Tried to write corrupted config file!"});
  SaveSettings();
  EXPECT_EQ(app.Bridge.Infos.size(), 2);
  EXPECT_EQ(app.Read("Calvero.config"), Lines(file)) << "the file is left unchanged";
}

TEST(Settings, FirstStartLanguageArgumentIsKeptByTheFile) {
  TTestAppFolder app;
  // With no file yet, the "de" argument is saved as language 2; afterwards an argument only
  // changes Settings() until LoadSettings reads the file again. Matching is case-sensitive, so
  // "DE" falls back to language 1.
  InitSettings({"de"});
  LoadSettings();
  EXPECT_EQ(WrittenLines(app)[0], "2");
  InitSettings({"en"});
  EXPECT_EQ(Settings().Language, 1);
  LoadSettings();
  EXPECT_EQ(Settings().Language, 2);
  EXPECT_EQ(GetLangText("Yes", "Ja"), "Ja");
  InitSettings({"update"});
  EXPECT_TRUE(Settings().UpdateMode);
  InitSettings({"DE"});
  EXPECT_EQ(Settings().Language, 1);
}

TEST(Settings, ProxyUsageIsTrueOnlyForExactlyOne) {
  // Only the exact text "1" counts; padded, zero-prefixed or word forms give false.
  for (const char* value : {"true", " 1", "1 ", "01", "1"}) {
    TTestAppFolder app;
    QStringList file = kTwelve;
    file[6] = value;
    app.Write("Calvero.config", Lines(file));
    LoadSettings();
    EXPECT_EQ(Settings().ProxyUsage, QByteArray(value) == "1") << value;
  }
}

TEST(Settings, FilesAndFolderArePrivate) {
  TTestAppFolder app;
  LoadSettings();
  QFileInfo folder(AppFolder());
  // 0x00FF covers the group and other bits of Qt's permission flags, none of which may be set.
  const auto groupAndOthers = QFileDevice::Permissions::fromInt(0x00FF);
  EXPECT_EQ(folder.permissions() & groupAndOthers, QFileDevice::Permissions());
  EXPECT_TRUE(
      folder.permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QFileInfo file(app.Path("Calvero.config"));
  EXPECT_EQ(file.permissions() & groupAndOthers, QFileDevice::Permissions());
  EXPECT_TRUE(file.permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner));
}

TEST(Settings, HostileFilesNeverCrashAndAreKept) {
  const TTestSeed seed;
  QRandomGenerator random(seed);
  auto* rng = &random;
  for (int n = 0; n < 20; ++n) {
    TTestAppFolder app;
    // Between 1 and 3999 random bytes, each of any value.
    QByteArray junk(rng->bounded(1, 4000), '\0');
    for (auto& c : junk) c = static_cast<char>(rng->bounded(256));
    app.Write("Calvero.config", junk);
    LoadSettings();
    if (Settings().Language != 1 && Settings().Language != 2) {
      // A first line holding another number keeps that language, and with it
      // every save is refused: the file stays as it was.
      EXPECT_EQ(app.Read("Calvero.config"), junk);
      // Restoring defaults would mean a save, which is refused here, so the restore message may
      // only appear together with the refused-write message.
      EXPECT_FALSE(app.Bridge.Infos.contains("Config file corrupted! Restoring defaults...") &&
                   !app.Bridge.Infos.contains("Tried to write corrupted config file!"));
    } else {
      // Language 1 or 2 lets the save through, and it always writes sixteen lines.
      EXPECT_EQ(WrittenLines(app).size(), 16);
    }
    if (app.Bridge.Infos.contains("Config file corrupted! Restoring defaults...")) {
      EXPECT_EQ(app.Read("Calvero.config.bak"), junk);
    }
  }
  TTestAppFolder app;
  QStringList file = kTwelve;
  // A 1 MB server line is loaded and written back at full length.
  file[3] = QString(1 << 20, 'h');  // a line of 1 MB
  app.Write("Calvero.config", Lines(file));
  LoadSettings();
  EXPECT_EQ(Settings().Server.size(), 1 << 20);
  EXPECT_EQ(WrittenLines(app)[3].size(), 1 << 20);
}

TEST(Settings, MassDeletionGuardIsOnUnlessLineSixteenSaysOff) {
  struct {
    const char* Line16;  // nullptr: a file of fifteen lines, as older versions write
    bool Guard;
  } cases[] = {{nullptr, true}, {"0", false}, {"1", true}, {"", true}, {"off", true}};
  for (const auto& c : cases) {
    TTestAppFolder app;
    QStringList file = kTwelve;
    file << "1.4"
         << ""
         << "2";
    if (c.Line16) file << c.Line16;
    app.Write("Calvero.config", Lines(file));
    LoadSettings();
    EXPECT_EQ(Settings().MassDeletionGuard, c.Guard) << (c.Line16 ? c.Line16 : "none");
    EXPECT_EQ(Settings().Duplicates, 2);
    EXPECT_EQ(app.Read("Calvero.config"), Lines(file)) << "a whole file is not rewritten";
    SaveSettings();
    EXPECT_EQ(WrittenLines(app).value(15), c.Guard ? "1" : "0");
  }
}

TEST(Settings, UpdateRequiredStaysSet) {
  TTestAppFolder app;
  EXPECT_FALSE(IsUpdateRequired());
  SetUpdateRequired("Please update");
  EXPECT_TRUE(IsUpdateRequired());
  EXPECT_EQ(Settings().UpdateText, "Please update");
}

}  // namespace

namespace {
// Sets or unsets environment variables for one test and restores them.
class TEnvironment {
 public:
  ~TEnvironment() {
    // Puts back each variable touched in this object: the saved value, or unset if it had none.
    for (auto it = fSaved.begin(); it != fSaved.end(); ++it) {
      if (it.value())
        qputenv(it.key().constData(), *it.value());
      else
        qunsetenv(it.key().constData());
    }
  }
  void Set(const QByteArray& AName, const std::optional<QByteArray>& AValue) {
    // Saves only on the first Set of a name, so the value from before the test is the one restored
    // even after several Sets.
    if (!fSaved.contains(AName))
      fSaved.insert(AName, qEnvironmentVariableIsSet(AName.constData())
                               ? std::optional<QByteArray>(qgetenv(AName.constData()))
                               : std::nullopt);
    if (AValue)
      qputenv(AName.constData(), *AValue);
    else
      qunsetenv(AName.constData());
  }

 private:
  QMap<QByteArray, std::optional<QByteArray>> fSaved;
};

QString AccountHome() {
  const passwd* entry = getpwuid(getuid());
  // The home folder of the account's passwd entry, or empty when there is none.
  return entry ? QFile::decodeName(entry->pw_dir) : QString();
}
}  // namespace

// Where the application folder lies when HOME is missing or wrong: never at the
// root of the file system, and a clear error when no folder can be made.
TEST(AppFolder, FallsBackFromAMissingHomeAndFailsClearly) {
  QTemporaryDir dir;
  const QByteArray root = dir.path().toUtf8();
  QDir(dir.path()).mkpath("home");
  QDir(dir.path()).mkpath("docs");
  QDir(dir.path()).mkpath("config");
  QDir(dir.path()).mkpath("empty-config");
  QFile dirs(dir.path() + "/config/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DOCUMENTS_DIR=\"" + root + "/docs\"\n");
  dirs.close();

  // Documents are found through user-dirs.dirs under XDG_CONFIG_HOME; "empty-config" has no such
  // file.
  struct {
    const char* Name;
    std::optional<QByteArray> Home, ConfigHome;
    QString Expected;  // empty: no folder can be made
  } cases[] = {
      {"home", root + "/home", root + "/config", dir.path() + "/home/.Calvero/"},
      {"HOME unset", std::nullopt, root + "/config", AccountHome() + "/.Calvero/"},
      {"HOME empty", QByteArray(), root + "/config", AccountHome() + "/.Calvero/"},
      {"HOME pointing nowhere", root + "/nowhere", root + "/config",
       dir.path() + "/docs/.Calvero/"},
      {"neither home nor documents", root + "/nowhere", root + "/empty-config", QString()},
  };
  for (const auto& c : cases) {
    TEnvironment env;
    env.Set("CALVERO_APPFOLDER", std::nullopt);
    env.Set("HOME", c.Home);
    env.Set("XDG_CONFIG_HOME", c.ConfigHome);
    const QString folder = AppFolder();
    EXPECT_FALSE(folder.startsWith("//")) << c.Name;
    EXPECT_TRUE(QDir::isAbsolutePath(folder)) << c.Name;
    if (c.Expected.isEmpty()) {
      // Even when no folder can be made, AppFolder() returns a path under the missing HOME; only
      // InitAppFolder raises the error.
      EXPECT_TRUE(folder.startsWith(dir.path() + "/nowhere/")) << folder.toStdString();
      try {
        InitAppFolder();
        ADD_FAILURE() << c.Name << ": no error";
      } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains("neither the home folder nor the documents folder"))
            << e.Message().toStdString();
      }
      continue;
    }
    EXPECT_EQ(folder, c.Expected) << c.Name;
    // The account's real home is left alone; the others are made, private.
    if (!folder.startsWith(dir.path())) continue;
    InitAppFolder();
    EXPECT_EQ(QFile::permissions(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)
        << c.Name;
  }
}
