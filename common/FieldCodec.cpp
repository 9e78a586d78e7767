#include "FieldCodec.h"

#include <QVarLengthArray>
#include <algorithm>

#include "CalveroError.h"

QString EscapeField(const QString& AText) {
  // One pass; most values have nothing to escape and are shared, not copied.
  const auto special = [](char16_t c) {
    return c == u'[' || c == u'=' || c == u'|' || c == u'\t' || c == u'\r';
  };
  const QChar* const begin = AText.constData();
  const QChar* const end = begin + AText.size();
  const QChar* p = begin;
  while (p != end && !special(p->unicode())) ++p;
  if (p == end) return AText;
  QString s;
  s.reserve(AText.size() + 16);
  s.append(begin, p - begin);
  for (; p != end; ++p) {
    switch (p->unicode()) {
      case u'[':
        s += QLatin1String("[ESC]");
        break;
      case u'=':
        s += QLatin1String("[EQ]");
        break;
      case u'|':
        s += QLatin1String("[PI]");
        break;
      case u'\t':
        s += QLatin1String("[TAB]");
        break;
      case u'\r':
        if (p + 1 != end && p[1] == u'\n') {
          s += QLatin1String("[CR]");
          ++p;
        } else {
          s += *p;
        }
        break;
      default:
        s += *p;
    }
  }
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
  // Listings hold thousands of lines: the pairs are read in place and each
  // value copied out once. The lines name their fields in the same order, so
  // the name at each place is shared with the line read before when it is the
  // same.
  thread_local QStringList tNames;
  constexpr qsizetype kKeptNames = 64;
  const QStringView line(ALine);
  qsizetype pos = 0, place = 0;
  while (pos < line.size()) {
    qsizetype next = line.indexOf(QLatin1Char('|'), pos);
    if (next < 0) next = line.size();
    const QStringView part = line.mid(pos, next - pos);
    pos = next + 1;
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QStringView name = part.left(eq);
    QString shared;
    if (place < tNames.size() && tNames.at(place) == name) {
      shared = tNames.at(place);
    } else {
      shared = name.toString();
      if (place < tNames.size())
        tNames[place] = shared;
      else if (place < kKeptNames)
        tNames.append(shared);
    }
    ++place;
    list->SetValue(shared, UnescapeField(part.mid(eq + 1).toString()));
  }
  return list;
}

QString EntryValue(QStringView ALine, QStringView AName) {
  QString value;
  EntryValues(ALine, {&AName, 1}, {&value, 1});
  return value;
}

namespace {
// Calls APair(name, value) for every "name=value" part of an entry line. The
// line is read unit by unit (UTF-16, or UTF-8 bytes: "|" and "=" are never part
// of a longer sequence): its parts are short, a search call per part and
// separator would cost more than the part.
char16_t UnitAt(QStringView ALine, qsizetype AIndex) {
  return ALine[AIndex].unicode();
}
char16_t UnitAt(QByteArrayView ALine, qsizetype AIndex) {
  return static_cast<unsigned char>(ALine[AIndex]);
}

template <typename TView, typename TPair>
void ForEachEntryPair(TView ALine, TPair APair) {
  const qsizetype size = ALine.size();
  qsizetype pos = 0;
  while (pos < size) {
    qsizetype eq = -1, bar = pos;
    for (; bar < size; ++bar) {
      const char16_t c = UnitAt(ALine, bar);
      if (c == u'|') break;
      if (c == u'=' && eq < 0) eq = bar;
    }
    if (eq >= 0) APair(ALine.sliced(pos, eq - pos), ALine.sliced(eq + 1, bar - eq - 1));
    pos = bar + 1;
  }
}
}  // namespace

void EntryRawValues(QStringView ALine, std::span<const QStringView> ANames,
                    std::span<QStringView> AValues) {
  // The value of the last pair of each name.
  std::fill(AValues.begin(), AValues.end(), QStringView());
  ForEachEntryPair(ALine, [&](QStringView AName, QStringView AValue) {
    for (size_t i = 0; i < ANames.size(); ++i)
      if (TNameValueList::SameName(AName, ANames[i])) AValues[i] = AValue;
  });
}

QString EntryLineText(QByteArrayView AUtf8) {
  // QString::fromUtf8 drops a byte order mark at the start.
  static constexpr QByteArrayView bom("\xEF\xBB\xBF");
  if (!AUtf8.startsWith(bom)) return QString::fromUtf8(AUtf8);
  return QChar(0xFEFF) + QString::fromUtf8(AUtf8.sliced(bom.size()));
}

void EntryRawValues(QByteArrayView ALine, std::span<const QStringView> ANames,
                    std::span<QByteArrayView> AValues) {
  std::fill(AValues.begin(), AValues.end(), QByteArrayView());
  ForEachEntryPair(ALine, [&](QByteArrayView AName, QByteArrayView AValue) {
    const bool ascii = std::all_of(AName.begin(), AName.end(), [](char AByte) {
      return static_cast<unsigned char>(AByte) < 0x80;
    });
    // An ASCII name is its own UTF-16 text, widened; any other is decoded.
    // (Made when a wanted name may match: an ASCII one has to be as long.)
    QVarLengthArray<char16_t, 32> wide;
    QString decoded;
    QStringView text;
    bool made = false;
    for (size_t i = 0; i < ANames.size(); ++i) {
      if (ascii && AName.size() != ANames[i].size()) continue;
      if (!made) {
        made = true;
        if (ascii) {
          wide.resize(AName.size());
          std::copy(AName.begin(), AName.end(), wide.begin());
          text = QStringView(wide.constData(), wide.size());
        } else {
          decoded = EntryLineText(AName);
          text = decoded;
        }
      }
      if (TNameValueList::SameName(text, ANames[i])) AValues[i] = AValue;
    }
  });
}

void EntryValues(QStringView ALine, std::span<const QStringView> ANames,
                 std::span<QString> AValues) {
  QVarLengthArray<QStringView, 4> raw(static_cast<qsizetype>(ANames.size()));
  EntryRawValues(ALine, ANames, raw);
  for (size_t i = 0; i < ANames.size(); ++i) {
    const QStringView value = raw[static_cast<qsizetype>(i)];
    if (value.isEmpty())
      AValues[i] = QString();
    else if (std::none_of(value.begin(), value.end(), [](QChar c) { return c == u'['; }))
      AValues[i] = value.toString();
    else
      AValues[i] = UnescapeField(value.toString());
  }
}

QString BuildEntry(const TNameValueList& AList) {
  qsizetype size = 0;
  for (const auto& pair : AList.Items()) size += pair.Name.size() + pair.Value.size() + 2;
  QString result;
  result.reserve(size + size / 8);
  bool first = true;
  for (const auto& pair : AList.Items()) {
    if (pair.Name.isEmpty() || pair.Name.startsWith(QLatin1Char('_'))) continue;
    if (!first) result += QLatin1Char('|');
    first = false;
    result += pair.Name;
    result += QLatin1Char('=');
    result += EscapeField(pair.Value);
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

namespace {
// Two digits for a character up to 0xFF, four for the others; the digits are
// written into a text of the right length.
template <typename TText, typename TChar>
TText HexDigitsOf(const QString& AText) {
  qsizetype size = 0;
  for (QChar c : AText) size += c.unicode() > 0xFF ? 4 : 2;
  TText result(size, Qt::Uninitialized);
  auto* out = result.data();
  static const char digits[] = "0123456789ABCDEF";
  for (QChar c : AText) {
    const char16_t code = c.unicode();
    for (int shift = code > 0xFF ? 12 : 4; shift >= 0; shift -= 4)
      *out++ = TChar(digits[(code >> shift) & 0xF]);
  }
  return result;
}
}  // namespace

QString TextToHex(const QString& AText) {
  return HexDigitsOf<QString, QLatin1Char>(AText);
}

QByteArray TextToHexBytes(const QString& AText) {
  return HexDigitsOf<QByteArray, char>(AText);
}

QString HexToText(const QString& AHex) {
  const auto digit = [](char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  QString result;
  result.reserve(AHex.length() / 2);
  for (qsizetype i = 0; i + 1 < AHex.length(); i += 2) {
    const int high = digit(AHex.at(i).unicode()), low = digit(AHex.at(i + 1).unicode());
    if (high < 0 || low < 0)
      throw EConvertError(
          QStringLiteral("'%1' is not a valid hexadecimal text").arg(AHex.mid(i, 2)));
    result += QChar(static_cast<char16_t>(high * 16 + low));
  }
  return result;
}
