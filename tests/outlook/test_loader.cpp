// The loader of the Outlook library: its search path, its error messages, one
// load for many threads, and the plug-in boundary of the built store library.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

#include "RedemptionLoader.h"
#include "StoreFixture.h"

namespace {

// Checks at compile time that MakeGUID parses the braced text into the same fields that the TGUID
// constructor takes.
static_assert(MakeGUID("{E54C5168-AA8C-405F-9C14-A4037302BD9D}") ==
              TGUID(0xE54C5168, 0xAA8C, 0x405F, 0x9C, 0x14, 0xA4, 0x03, 0x73, 0x02, 0xBD, 0x9D));

// Gives the message of an ECalveroError, or a marker text when nothing was thrown, so EXPECT_EQ
// shows which of the two happened. Other exception types are not caught and fail the test.
QString MessageOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const ECalveroError& e) {
    return e.Message();
  }
  return QStringLiteral("<no error>");
}

// A failed load leaves LoadCount at 0 and keeps the configured path. The next call therefore tries
// again, and it succeeds once the file exists.
TEST(RedemptionLoader, MissingFileNamesPathAndReasonAndIsTriedAgain) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("CalveroEx.dll"));
  TRedemptionLoader loader;
  loader.SetDllLocation64Bit(path);

  const QString message = MessageOf([&] { loader.new_RDOSession(); });
  const QString prefix = QStringLiteral("Could not load \"%1\": ").arg(path);
  ASSERT_TRUE(message.startsWith(prefix)) << message.toStdString();
  EXPECT_TRUE(message.contains(QLatin1String("No such file"))) << message.toStdString();
  EXPECT_EQ(loader.LoadCount(), 0);
  EXPECT_EQ(loader.DllLocation64Bit(), path);

  // No reset of the loader is needed between the failure and this load.
  ASSERT_TRUE(QFile::copy(TTempStore::LibraryPath(), path));
  IRDOSessionPtr session = loader.new_RDOSession();
  EXPECT_TRUE(session);
  EXPECT_EQ(loader.LoadCount(), 1);
}

// This library lacks the DllGetClassObject export, and the message names both the path and the
// missing function.
TEST(RedemptionLoader, LibraryWithoutExport) {
  TRedemptionLoader loader;
  loader.SetDllLocation64Bit(QStringLiteral(CALVERO_TEST_NOEXPORT));
  EXPECT_EQ(MessageOf([&] { loader.new_RDOSession(); }),
            QStringLiteral("The dll '%1' does not export the 'DllGetClassObject' function")
                .arg(QStringLiteral(CALVERO_TEST_NOEXPORT)));
}

// The test library's class factory fails with the code given in the variable. Plain codes appear
// in hex; CO_E_WRONGOSFORAPP appears by name, followed by the bitness hint.
TEST(RedemptionLoader, FactoryFailuresCarryTheirCode) {
  struct TCase {
    const char* Code;
    HRESULT Expected;
    QString Message;
  } cases[] = {
      {"80004005", E_FAIL, QStringLiteral("IClassFactory.CreateInstance returned 0x80004005")},
      {"8007000E", E_OUTOFMEMORY,
       QStringLiteral("IClassFactory.CreateInstance returned 0x8007000E")},
      {"800401FA", CO_E_WRONGOSFORAPP,
       QStringLiteral(
           "IClassFactory.CreateInstance returned CO_E_WRONGOSFORAPP.\r\n"
           "Make sure the bitness of your application and the MAPI system/Outlook match")},
  };
  TRedemptionLoader loader;
  loader.SetDllLocation64Bit(QStringLiteral(CALVERO_TEST_FAILFACTORY));
  // All three cases share one loader.
  for (const TCase& c : cases) {
    // The variable is set before each call, so each case sees its own code.
    qputenv("CALVERO_TEST_FACTORY_RESULT", c.Code);
    try {
      loader.new_RDOSession();
      ADD_FAILURE() << "no error for " << c.Code;
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_EQ(e.ErrorCode(), c.Expected);
      EXPECT_EQ(e.ClassName(), QStringLiteral("EOleSysError"));
    }
  }
  // The variable is removed so that it cannot affect later tests.
  qunsetenv("CALVERO_TEST_FACTORY_RESULT");
  // Failing CreateInstance calls do not unload the library, so the file was loaded only once for
  // all three cases.
  EXPECT_EQ(loader.LoadCount(), 1);
}

// The library offers no class for this request, so DllGetClassObject fails. The loader still
// creates sessions afterwards.
TEST(RedemptionLoader, ClassTheLibraryDoesNotOffer) {
  TRedemptionLoader loader;
  loader.SetDllLocation64Bit(TTempStore::LibraryPath());
  EXPECT_EQ(MessageOf([&] { loader.new_SafeMailItem(); }),
            QStringLiteral("DllGetClassObject returned 0x80040111"));
  EXPECT_TRUE(loader.new_RDOSession());
}

TEST(RedemptionLoader, DefaultsToTheProgramFolder) {
  // The variable is removed so that the location under test is the default one.
  qunsetenv("CALVERO_EXDLL");
  TRedemptionLoader loader;
  // The location stays empty until the first use fills it in.
  EXPECT_TRUE(loader.DllLocation64Bit().isEmpty());
  try {
    loader.new_RDOSession();
  } catch (const ECalveroError&) {
    // The test program may not lie beside the library; the path is what counts.
  }
  // The program's folder is taken from the canonical path of /proc/self/exe.
  const QString folder =
      QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
  EXPECT_EQ(loader.DllLocation64Bit(), folder + QStringLiteral("/CalveroEx.dll"));
  EXPECT_EQ(loader.DllLocation32Bit(), folder + QStringLiteral("/CalveroEx.dll"));
}

// A program finds the library beside it first (build and release folders),
// then in the library folder of its installation (bin/ -> lib/calvero/).
TEST(RedemptionLoader, FindsTheLibraryBesideTheProgramOrInItsInstallation) {
  struct TCase {
    bool Beside, Installed;
    const char* Expected;  // "beside" or "installed"
  };
  // When neither file exists, the path beside the program is still returned.
  for (const TCase& c : {TCase{true, false, "beside"}, TCase{false, true, "installed"},
                         TCase{true, true, "beside"}, TCase{false, false, "beside"}}) {
    SCOPED_TRACE(testing::Message() << "beside " << c.Beside << ", installed " << c.Installed);
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString bin = prefix.filePath(QStringLiteral("bin"));
    // The install folder macro is relative to bin; cleanPath removes its . and .. parts so the
    // text equals what RedemptionLibraryFor returns.
    const QString installed = QDir::cleanPath(
        bin + QStringLiteral("/" CALVERO_TEST_INSTALL_LIBRARY_FOLDER "/CalveroEx.dll"));
    const QString beside = bin + QStringLiteral("/CalveroEx.dll");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).absolutePath()));
    if (c.Beside) {
      // Empty files are enough, because only whether the file exists decides the result.
      ASSERT_TRUE(QFile(beside).open(QIODevice::WriteOnly));
    }
    if (c.Installed) {
      ASSERT_TRUE(QFile(installed).open(QIODevice::WriteOnly));
    }
    const QString expected =
        QLatin1String(c.Expected) == QLatin1String("beside") ? beside : installed;
    EXPECT_EQ(RedemptionLibraryFor(bin).toStdString(), expected.toStdString());
  }
}

// All eight threads spin on go so that their calls overlap as much as possible. LoadCount staying
// at 1 shows that the load happens once, even for concurrent callers.
TEST(RedemptionLoader, ThreadsCreatingSessionsAtOnceLoadTheFileOnce) {
  TRedemptionLoader loader;
  loader.SetDllLocation64Bit(TTempStore::LibraryPath());
  std::atomic<int> created{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (loader.new_RDOSession()) ++created;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(created, 8);
  EXPECT_EQ(loader.LoadCount(), 1);
}

TEST(PluginBoundary, InterfacesByIdAndErrorsAcrossTheLibrary) {
  TTempStore store;
  IRDOSessionPtr session = store.NewSession();
  // QueryAs gives null when an object lacks the asked interface, here a session asked for a
  // folder.
  EXPECT_FALSE(QueryAs<IRDOFolder>(session));
  IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
  EXPECT_TRUE(QueryAs<IRDOFolder2>(calendar));
  IRDOMailPtr item = calendar->Items()->Add(olAppointmentItem);
  EXPECT_TRUE(QueryAs<IRDOAppointmentItem>(item));
  EXPECT_FALSE(QueryAs<IRDOTaskItem>(item));
  // An appointment item can be queried back to the general mail interface.
  EXPECT_TRUE(QueryAs<IRDOMail>(QueryAs<IRDOAppointmentItem>(item)));

  // An error raised inside the library arrives as an ECalveroError with its message and its class
  // name kept.
  try {
    session->GetMessageFromID(QStringLiteral("00FF"));
    ADD_FAILURE() << "unknown id found";
  } catch (const ECalveroError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Unknown item id \"00FF\""));
    EXPECT_EQ(e.ClassName(), QStringLiteral("EOutlookError"));
  }
}

}  // namespace
