#include "FieldCodec.h"

#include "CalveroError.h"

QString EscapeField(const QString& AText) {
  QString s = AText;
  s.replace(QLatin1Char('['), QStringLiteral("[ESC]"));
  s.replace(QLatin1Char('='), QStringLiteral("[EQ]"));
  s.replace(QLatin1Char('|'), QStringLiteral("[PI]"));
  s.replace(QLatin1Char('\t'), QStringLiteral("[TAB]"));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("[CR]"));
  return s;
}

QString UnescapeField(const QString& AText) {
  // Every marker starts with "[": most values have none and stay as they are.
  if (!AText.contains(QLatin1Char('['))) return AText;
  QString s = AText;
  s.replace(QStringLiteral("[CR]"), QStringLiteral("\r\n"));
  s.replace(QStringLiteral("[TAB]"), QStringLiteral("\t"));
  s.replace(QStringLiteral("[PI]"), QStringLiteral("|"));
  s.replace(QStringLiteral("[EQ]"), QStringLiteral("="));
  s.replace(QStringLiteral("[ESC]"), QStringLiteral("["));
  return s;
}

QStringList SplitText(const QString& AText, QChar ASep) {
  QStringList result;
  qsizetype pos = 0;
  const qsizetype len = AText.length();
  while (pos < len) {
    qsizetype next = AText.indexOf(ASep, pos);
    if (next < 0) {
      result.append(AText.mid(pos));
      break;
    }
    result.append(AText.mid(pos, next - pos));
    pos = next + 1;
  }
  return result;
}

std::unique_ptr<TNameValueList> ParseEntry(const QString& ALine) {
  auto list = std::make_unique<TNameValueList>();
  for (const QString& part : SplitText(ALine, QLatin1Char('|'))) {
    qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    list->SetValue(part.left(eq), UnescapeField(part.mid(eq + 1)));
  }
  return list;
}

QString BuildEntry(const TNameValueList& AList) {
  QString result;
  bool first = true;
  for (const auto& pair : AList.Items()) {
    if (pair.Name.isEmpty() || pair.Name.startsWith(QLatin1Char('_'))) continue;
    if (!first) result += QLatin1Char('|');
    first = false;
    result += pair.Name + QLatin1Char('=') + EscapeField(pair.Value);
  }
  return result;
}

namespace {
// Trims spaces and control characters at both ends, as the category lists need.
QString TrimItem(const QString& AText) {
  qsizetype start = 0, end = AText.length();
  while (start < end && AText.at(start).unicode() <= ' ') ++start;
  while (end > start && AText.at(end - 1).unicode() <= ' ') --end;
  return AText.mid(start, end - start);
}
}  // namespace

bool HasCategory(const QString& ACategories, const QString& ACategory) {
  if (ACategory.isEmpty()) return true;
  for (const QString& item : SplitText(ACategories, QLatin1Char(';')))
    if (QString::localeAwareCompare(TrimItem(item).toLower(), ACategory.toLower()) == 0)
      return true;
  return false;
}

QString AddCategory(const QString& ACategories, const QString& ACategory) {
  if (ACategory.isEmpty() || HasCategory(ACategories, ACategory)) return ACategories;
  QString result = ACategories;
  if (!result.isEmpty()) result += QStringLiteral("; ");
  return result + ACategory;
}

QString RemoveCategory(const QString& ACategories, const QString& ACategory) {
  if (ACategory.isEmpty()) return ACategories;
  QString result;
  for (const QString& item : SplitText(ACategories, QLatin1Char(';'))) {
    QString trimmed = TrimItem(item);
    if (trimmed == ACategory) continue;
    if (!result.isEmpty()) result += QStringLiteral("; ");
    result += trimmed;
  }
  return result;
}

QString AddMarker(const QString& ASubject, const QString& AMarker) {
  if (AMarker.isEmpty()) return ASubject;
  return QLatin1Char('[') + AMarker + QStringLiteral("] ") + ASubject;
}

QString RemoveMarker(const QString& ASubject, const QString& AMarker) {
  if (AMarker.isEmpty() || !ASubject.startsWith(QLatin1Char('['))) return ASubject;
  qsizetype p = ASubject.indexOf(QLatin1Char(']'));
  if (p < 0) return ASubject;
  qsizetype cut = p + 1;
  // The bracketed part is followed by one more character (the space), or by a
  // second "]" in subjects such as "[a]] b".
  if (p + 1 < ASubject.length() && ASubject.at(p + 1) == QLatin1Char(']')) ++cut;
  return ASubject.mid(cut + 1);
}

QString TextToHex(const QString& AText) {
  QString result;
  result.reserve(AText.length() * 2);
  static const char digits[] = "0123456789ABCDEF";
  for (QChar c : AText) {
    const char16_t code = c.unicode();
    for (int shift = code > 0xFF ? 12 : 4; shift >= 0; shift -= 4)
      result += QLatin1Char(digits[(code >> shift) & 0xF]);
  }
  return result;
}

QString HexToText(const QString& AHex) {
  QString result;
  result.reserve(AHex.length() / 2);
  for (qsizetype i = 0; i + 1 < AHex.length(); i += 2) {
    bool ok = false;
    ushort code = AHex.mid(i, 2).toUShort(&ok, 16);
    if (!ok || !AHex.at(i).isLetterOrNumber() || !AHex.at(i + 1).isLetterOrNumber())
      throw EConvertError(
          QStringLiteral("'%1' is not a valid hexadecimal text").arg(AHex.mid(i, 2)));
    result += QChar(code);
  }
  return result;
}
