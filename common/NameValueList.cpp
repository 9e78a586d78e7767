/*
 * Keeps name=value pairs in insertion order and finds a name by a linear scan from the front. With
 * duplicate names (possible through Append), lookups, SetValue and Remove only ever reach the
 * first one.
 */
#include "NameValueList.h"

#include <QStringList>

bool TNameValueList::SameName(QStringView AName, QStringView AOther) {
  // Texts of different lengths never match, even without regard to case.
  // ASCII is compared here; where either text has anything else, Qt compares
  // the whole (a few other letters fold to ASCII ones).
  if (AName.size() != AOther.size()) return false;
  for (qsizetype i = 0; i < AName.size(); ++i) {
    const char16_t a = AName[i].unicode(), b = AOther[i].unicode();
    if (a == b) continue;
    // Any non-ASCII unit hands the whole pair to Qt's case-insensitive compare, even when earlier
    // units already matched.
    if (a >= 0x80 || b >= 0x80) return AName.compare(AOther, Qt::CaseInsensitive) == 0;
    // OR-ing 0x20 folds only letters: '@' (0x40) and '`' (0x60) both give 0x60, but 0x60 lies
    // below 'a', so they stay different.
    if ((a | 0x20) != (b | 0x20) || (a | 0x20) < u'a' || (a | 0x20) > u'z') return false;
  }
  return true;
}

int TNameValueList::IndexOfName(const QString& AName) const {
  for (int i = 0; i < fItems.size(); ++i)
    if (SameName(fItems[i].Name, AName)) return i;
  return -1;
}

QString TNameValueList::Value(const QString& AName) const {
  int i = IndexOfName(AName);
  return i < 0 ? QString() : fItems[i].Value;
}

void TNameValueList::SetValue(const QString& AName, const QString& AValue) {
  int i = IndexOfName(AName);
  if (AValue.isEmpty()) {
    if (i >= 0) fItems.removeAt(i);
    return;
  }
  if (i >= 0)
    fItems[i].Value = AValue;
  else
    fItems.append({AName, AValue});
}

void TNameValueList::Remove(const QString& AName) {
  int i = IndexOfName(AName);
  if (i >= 0) fItems.removeAt(i);
}

QStringList TNameValueList::ToLines() const {
  QStringList lines;
  lines.reserve(fItems.size());
  for (const auto& p : fItems) lines.append(p.Name + QLatin1Char('=') + p.Value);
  return lines;
}

QString TNameValueList::CommaText() const {
  QStringList parts;
  for (const auto& line : ToLines()) {
    // A line such as a b=1 is written in quotes as "a b=1", and a=x"y as "a=x""y" with the inner
    // quote doubled.
    bool quote = line.isEmpty() || line.contains(QLatin1Char(',')) ||
                 line.contains(QLatin1Char('"')) || line.contains(QLatin1Char(' '));
    if (quote) {
      QString q = line;
      q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      parts.append(QLatin1Char('"') + q + QLatin1Char('"'));
    } else {
      parts.append(line);
    }
  }
  return parts.join(QLatin1Char(','));
}

// Unlike the lookups, equality is case-sensitive and depends on the order of the lines.
bool TNameValueList::operator==(const TNameValueList& AOther) const {
  if (fItems.size() != AOther.fItems.size()) return false;
  for (int i = 0; i < fItems.size(); ++i)
    if (fItems[i].Name != AOther.fItems[i].Name || fItems[i].Value != AOther.fItems[i].Value)
      return false;
  return true;
}
