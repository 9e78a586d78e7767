#pragma once

#include <QString>

#include "Redemption.h"

// The restriction text that selects the appointments touching the days AFrom
// to ATo ("yyyy-MM-dd"): by the clip range (a series as a whole) or by start
// and end in UTC.
inline QString CalendarWindowFilter(const QString& AFrom, const QString& ATo) {
  const QString s = QLatin1Char('"') + DaslClipStart + QLatin1Char('"');
  const QString e = QLatin1Char('"') + DaslClipEnd + QLatin1Char('"');
  return QStringLiteral("SELECT ") + s + QStringLiteral(", ") + e +
         QStringLiteral(
             ", EntryID, Subject, Categories, LastModificationTime FROM Folder WHERE (") +
         s + QStringLiteral(" <= '") + ATo + QStringLiteral(" 00:00:00' AND ") + e +
         QStringLiteral(" >  '") + AFrom + QStringLiteral(" 23:59:00') OR (StartUTC <= '") + ATo +
         QStringLiteral(" 00:00:00' AND EndUTC > '") + AFrom + QStringLiteral(" 23:59:00')");
}
