#include "NameValueList.h"

#include <QStringList>

int TNameValueList::IndexOfName(const QString& AName) const {
  for (int i = 0; i < fItems.size(); ++i)
    // Texts of different lengths never match, even without regard to case.
    if (fItems[i].Name.size() == AName.size() &&
        fItems[i].Name.compare(AName, Qt::CaseInsensitive) == 0)
      return i;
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

bool TNameValueList::operator==(const TNameValueList& AOther) const {
  if (fItems.size() != AOther.fItems.size()) return false;
  for (int i = 0; i < fItems.size(); ++i)
    if (fItems[i].Name != AOther.fItems[i].Name || fItems[i].Value != AOther.fItems[i].Value)
      return false;
  return true;
}
