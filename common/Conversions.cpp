/*
 * StrToInt and StrToBool call their Try counterparts, which report failure by returning false and
 * leave the output untouched, and turn that into EConvertError quoting at most 200 characters of
 * the text.
 */
#include "Conversions.h"

#include <QLocale>

#include "CalveroError.h"

bool TryStrToInt(const QString& AText, int& AValue) {
  qsizetype i = 0;
  const qsizetype n = AText.length();
  while (i < n && AText.at(i) == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < n && (AText.at(i) == QLatin1Char('-') || AText.at(i) == QLatin1Char('+'))) {
    negative = AText.at(i) == QLatin1Char('-');
    ++i;
  }
  // Empty text, blanks only or a lone sign has no digits.
  if (i >= n) return false;
  qint64 value = 0;
  for (; i < n; ++i) {
    QChar c = AText.at(i);
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    value = value * 10 + (c.unicode() - '0');
    // The 64-bit sum stops past 2147483648, the magnitude of the lowest int, so "-2147483648"
    // passes while "2147483648" fails at the check below; trailing blanks fail as non-digits.
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return false;
  AValue = static_cast<int>(value);
  return true;
}

int StrToInt(const QString& AText) {
  int value = 0;
  if (!TryStrToInt(AText, value))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText.left(200)));
  return value;
}

bool TryStrToBool(const QString& AText, bool& AValue) {
  if (AText.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
    AValue = true;
    return true;
  }
  if (AText.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
    AValue = false;
    return true;
  }
  bool ok = false;
  // The C locale keeps the decimal point a dot whatever the user's locale, so "0.0" gives false
  // and "2.5" true.
  double number = QLocale::c().toDouble(AText.trimmed(), &ok);
  if (!ok) return false;
  AValue = number != 0.0;
  return true;
}

bool StrToBool(const QString& AText) {
  bool value = false;
  if (!TryStrToBool(AText, value))
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(AText.left(200)));
  return value;
}
