// The settings file "Calvero.config": any content loads without a crash. A
// damaged file is kept as "Calvero.config.bak" and replaced by a file that
// loads again to the same settings without complaint; a file whose language is
// not 1 or 2 stays as it was (every save of it is refused).
#include <QFile>

#include "AppFolder.h"
#include "FuzzSupport.h"
#include "Settings.h"

namespace {
const QString kCorrupted = QStringLiteral("Config file corrupted! Restoring defaults...");

bool SameSettings(const TSettings& A, const TSettings& B) {
  return A.Language == B.Language && A.AutoMode == B.AutoMode && A.Protocol == B.Protocol &&
         A.Server == B.Server && A.CalendarDaysBefore == B.CalendarDaysBefore &&
         A.CalendarDaysAfter == B.CalendarDaysAfter && A.ProxyUsage == B.ProxyUsage &&
         A.ProxyAddress == B.ProxyAddress && A.ProxyPort == B.ProxyPort &&
         A.ProxyUser == B.ProxyUser && A.ProxyPassword == B.ProxyPassword &&
         A.LastSynch.Value() == B.LastSynch.Value() && A.InstalledVersion == B.InstalledVersion &&
         A.InstalledChecksum == B.InstalledChecksum && A.Duplicates == B.Duplicates;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("CALVERO_APPFOLDER", (FuzzFolder() + QStringLiteral("app")).toUtf8());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  TFuzzBridge bridge;
  IUserInterfaceBridge* previous = SetUserInterfaceBridge(&bridge);
  InitAppFolder();
  const QString path = AppFolder() + SettingsFileName;
  const QByteArray input(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
  QFile::remove(path + QStringLiteral(".bak"));
  WriteFuzzFile(path, AData, ASize);

  InitSettings();
  LoadSettings();
  const TSettings first = Settings();
  if (bridge.Infos.contains(kCorrupted))
    FUZZ_CHECK(ReadFuzzFile(path + QStringLiteral(".bak")) == input, "backup differs");
  if (first.Language != 1 && first.Language != 2) {
    FUZZ_CHECK(ReadFuzzFile(path) == input, "a file of another language was changed");
  } else {
    // What the load left behind loads again to the same values, quietly.
    bridge.Infos.clear();
    InitSettings();
    LoadSettings();
    FUZZ_CHECK(bridge.Infos.isEmpty(), bridge.Infos.join(QLatin1Char('/')));
    FUZZ_CHECK(SameSettings(first, Settings()), "settings changed on the second load");
  }
  InitSettings();
  SetUserInterfaceBridge(previous);
  return 0;
}
