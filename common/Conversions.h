#pragma once

#include <QString>

// Text to number and Boolean conversions with the platform rules the stored
// files were written for. Each raises EConvertError naming the offending text.

// Decimal 32-bit integer; leading blanks and one sign allowed, nothing else.
int StrToInt(const QString& AText);
bool TryStrToInt(const QString& AText, int& AValue);
// "True"/"False" in any letter case, or a number (0 false, anything else true).
bool StrToBool(const QString& AText);
bool TryStrToBool(const QString& AText, bool& AValue);
// "True" or "False" (the connection files), or "-1"/"0" (entry lines).
inline QString BoolToStr(bool AValue, bool AUseBoolStrs) {
  if (AUseBoolStrs) return AValue ? QStringLiteral("True") : QStringLiteral("False");
  return AValue ? QStringLiteral("-1") : QStringLiteral("0");
}
