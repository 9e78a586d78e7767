/*
 * Holds the one settings record of the process and moves it to and from a file of one field per
 * line in the application folder. InitSettings resets the record, LoadSettings reads over it and
 * rewrites the file when lines are missing or reading failed, and SaveSettings writes every field
 * back. Only the update fields are guarded by a mutex, for worker threads.
 */
#include "Settings.h"

#include <QFile>
#include <QMutex>

#include "AppFolder.h"
#include "CalveroError.h"
#include "Conversions.h"
#include "TextFile.h"
#include "UserInterface.h"

TSettings& Settings() {
  static TSettings settings;
  return settings;
}

void InitSettings(const QStringList& AArguments) {
  // Assigning a fresh record also clears StoredLanguage and the update fields.
  Settings() = TSettings();
  if (AArguments.isEmpty()) return;
  const QString& arg = AArguments.first();
  if (arg == QLatin1String("en"))
    Settings().Language = 1;
  else if (arg == QLatin1String("de"))
    Settings().Language = 2;
  else if (arg == QLatin1String("update"))
    Settings().UpdateMode = true;
}

namespace {
QString SettingsPath() {
  return AppFolder() + SettingsFileName;
}

// Reading past the end of the file yields empty lines.
class TLineReader {
 public:
  explicit TLineReader(QStringList ALines) : fLines(std::move(ALines)) {}
  bool Eof() const { return fPos >= fLines.size(); }
  QString Next() { return Eof() ? QString() : fLines.at(fPos++); }

 private:
  QStringList fLines;
  qsizetype fPos = 0;
};
}  // namespace

void LoadSettings() {
  InitAppFolder();
  const QString path = SettingsPath();
  if (!QFile::exists(path)) {
    // A missing file is created from the record as it stands.
    SaveSettings();
    return;
  }
  TSettings& s = Settings();
  bool rewrite = false;
  try {
    TLineReader in(ReadTextLines(path, TTextEncoding::System));
    const int language = StrToInt(in.Next());
    (s.StoredLanguage != 0 ? s.StoredLanguage : s.Language) = language;
    s.AutoMode = StrToInt(in.Next());
    s.Protocol = StrToInt(in.Next());
    s.Server = in.Next();
    s.CalendarDaysBefore = StrToInt(in.Next());
    s.CalendarDaysAfter = StrToInt(in.Next());
    s.ProxyUsage = in.Next() == QLatin1String("1");
    s.ProxyAddress = in.Next();
    s.ProxyPort = in.Next();
    s.ProxyUser = in.Next();
    s.ProxyPassword = in.Next();
    s.LastSynch.SetValue(in.Next());
    if (in.Eof()) {
      rewrite = true;
    } else {
      s.InstalledVersion = in.Next();
      s.InstalledChecksum = in.Next();
      if (in.Eof()) {
        rewrite = true;
      } else {
        s.Duplicates = StrToInt(in.Next());
        if (!in.Eof()) s.MassDeletionGuard = in.Next() != QLatin1String("0");
      }
    }
  } catch (const std::exception&) {
    // Keep what the user had, then restore a readable file.
    QFile::remove(path + QStringLiteral(".bak"));
    QFile::copy(path, path + QStringLiteral(".bak"));
    ShowInfo(QStringLiteral("Config file corrupted! Restoring defaults..."));
    SaveSettings();
    return;
  }
  if (rewrite) SaveSettings();
}

void SetSessionLanguage(int ALanguage) {
  TSettings& s = Settings();
  // Only the first call keeps the file's language, so a second session change does not replace it.
  if (s.StoredLanguage == 0) s.StoredLanguage = s.Language;
  s.Language = ALanguage;
}

void SaveSettings() {
  const TSettings& s = Settings();
  const int language = s.StoredLanguage != 0 ? s.StoredLanguage : s.Language;
  if (language != 1 && language != 2) {
    ShowInfo(QStringLiteral("Tried to write corrupted config file!"));
    return;
  }
  InitAppFolder();
  QStringList lines = {QString::number(language),
                       QString::number(s.AutoMode),
                       QString::number(s.Protocol),
                       s.Server,
                       QString::number(s.CalendarDaysBefore),
                       QString::number(s.CalendarDaysAfter),
                       s.ProxyUsage ? QStringLiteral("1") : QStringLiteral("0"),
                       s.ProxyAddress,
                       s.ProxyPort,
                       s.ProxyUser,
                       s.ProxyPassword,
                       s.LastSynch.Value(),
                       s.InstalledVersion,
                       s.InstalledChecksum,
                       QString::number(s.Duplicates),
                       s.MassDeletionGuard ? QStringLiteral("1") : QStringLiteral("0")};
  // Written as UTF-8 with a byte-order mark; LoadSettings reads with the system default, and the
  // mark makes DecodeText pick UTF-8 again.
  WriteTextLines(SettingsPath(), lines, TTextEncoding::Utf8, PrivateFilePermissions);
}

namespace {
QMutex gUpdateLock;
}

void SetUpdateRequired(const QString& AText) {
  QMutexLocker lock(&gUpdateLock);
  Settings().UpdateRequired = true;
  Settings().UpdateText = AText;
}

bool IsUpdateRequired() {
  QMutexLocker lock(&gUpdateLock);
  return Settings().UpdateRequired;
}

QString GetUpdateText() {
  QMutexLocker lock(&gUpdateLock);
  return Settings().UpdateText;
}
