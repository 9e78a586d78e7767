#pragma once

#include <QHash>
#include <QString>

// Translates between the Olson names of the server ("Europe/Berlin") and the
// Windows time-zone key names of Outlook ("W. Europe Standard Time") with two
// fixed tables. Keys are compared exactly (case-sensitive, not trimmed).
//
// There is one instance per process, built once at the first request
// and freed at program end; lookups take no lock.
class TTimezoneConverter {
 public:
  // The single instance; callers never free it.
  static TTimezoneConverter* Create();

  // Clears the out value, then looks the name up. True when the key exists;
  // the value may be empty for the few entries that have no name on the other side.
  bool OlsonToWindowsTz(const QString& AOlsonTimezone, QString& AWindowsTimezone) const;
  bool WindowsToOlsonTz(const QString& AWindowsTimezone, QString& AOlsonTimezone) const;

  int ForwardCount() const { return static_cast<int>(tzOlWinDic.size()); }
  int ReverseCount() const { return static_cast<int>(tzWinOlDic.size()); }
  // How often the tables were built in this process (1 after the first request).
  static int BuildCount();

  TTimezoneConverter(const TTimezoneConverter&) = delete;
  TTimezoneConverter& operator=(const TTimezoneConverter&) = delete;
  ~TTimezoneConverter() = default;

 private:
  TTimezoneConverter();

  QHash<QString, QString> tzOlWinDic;
  QHash<QString, QString> tzWinOlDic;
};
