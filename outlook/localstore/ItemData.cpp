#include "ItemData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

TItemData TItemData::Clone() const {
  TItemData copy = *this;
  copy.Recipients.clear();
  for (const auto& recipient : Recipients) {
    copy.Recipients.append(std::make_shared<TRecipientData>(*recipient));
  }
  return copy;
}

QString RecipientsToJson(const TRecipientList& ARecipients) {
  if (ARecipients.isEmpty()) return QString();
  QJsonArray list;
  for (const auto& r : ARecipients) {
    QJsonObject o;
    o[QStringLiteral("name")] = r->Name;
    o[QStringLiteral("address")] = r->Address;
    o[QStringLiteral("smtp")] = r->Smtp;
    o[QStringLiteral("type")] = r->Type;
    o[QStringLiteral("flags")] = r->Flags;
    o[QStringLiteral("resolved")] = r->Resolved;
    list.append(o);
  }
  return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

TRecipientList RecipientsFromJson(const QString& AText) {
  TRecipientList result;
  if (AText.isEmpty()) return result;
  const QJsonArray list = QJsonDocument::fromJson(AText.toUtf8()).array();
  for (const auto& value : list) {
    const QJsonObject o = value.toObject();
    auto r = std::make_shared<TRecipientData>();
    r->Name = o.value(QStringLiteral("name")).toString();
    r->Address = o.value(QStringLiteral("address")).toString();
    r->Smtp = o.value(QStringLiteral("smtp")).toString();
    r->Type = o.value(QStringLiteral("type")).toInt(1);
    r->Flags = o.value(QStringLiteral("flags")).toInt(1);
    r->Resolved = o.value(QStringLiteral("resolved")).toBool();
    result.append(r);
  }
  return result;
}

TItemProps TItemProps::FromJson(QByteArray AText) {
  TItemProps props;
  if (!AText.isEmpty()) {
    props.fText = std::move(AText);
    props.fState = psText;
  }
  return props;
}

namespace {

// The text of a JSON string from its opening quote, with p after its closing
// one; false for a string with an escape or a control character, or that is
// not valid UTF-8 (which Qt's reading refuses alike).
bool ReadPlainString(const char*& p, const char* AEnd, QString& AText) {
  if (p == AEnd || *p != '"') return false;
  const char* const begin = ++p;
  bool ascii = true;
  for (; p != AEnd && *p != '"'; ++p) {
    const uchar c = uchar(*p);
    if (c < 0x20 || c == '\\') return false;
    if (c >= 0x80) ascii = false;
  }
  if (p == AEnd) return false;
  const QByteArrayView text(begin, p - begin);
  if (ascii) {
    AText = QString::fromLatin1(text);
  } else {
    if (!text.isValidUtf8()) return false;
    AText = QString::fromUtf8(text);
  }
  ++p;
  return true;
}

// A whole number of up to 15 digits, as Qt's JSON reading makes it; false
// where the text holds no such number (a fraction or an exponent stops it
// at a character that the object does not allow there).
bool ReadWholeNumber(const char*& p, const char* AEnd, QVariant& AValue) {
  const bool minus = p != AEnd && *p == '-';
  if (minus) ++p;
  const char* const digits = p;
  qint64 n = 0;
  for (; p != AEnd && *p >= '0' && *p <= '9'; ++p) {
    if (p - digits == 15) return false;
    n = n * 10 + (*p - '0');
  }
  const qsizetype count = p - digits;
  if (count == 0 || (*digits == '0' && (count > 1 || minus))) return false;
  AValue = QVariant(qlonglong(minus ? -n : n));
  return true;
}

// The index of a flat object as PropsToJson writes it: names and values in
// plain strings, whole numbers, true, false and null, without white space.
// False for any other text, which is left to Qt's JSON reading.
bool ReadFlatObject(const QByteArray& AText, std::vector<std::pair<QString, QVariant>>& AIndex) {
  const char* p = AText.constData();
  const char* const end = p + AText.size();
  if (p == end || *p++ != '{') return false;
  if (p != end && *p == '}') return ++p == end;
  for (;;) {
    QString name;
    if (!ReadPlainString(p, end, name) || p == end || *p++ != ':' || p == end) return false;
    QVariant value;
    const auto word = [&](const char* AWord) {
      const qsizetype n = qsizetype(qstrlen(AWord));
      if (end - p < n || memcmp(p, AWord, size_t(n)) != 0) return false;
      p += n;
      return true;
    };
    if (*p == '"') {
      QString text;
      if (!ReadPlainString(p, end, text)) return false;
      value = text;
    } else if (*p == 't' || *p == 'f') {
      const bool yes = *p == 't';
      if (!word(yes ? "true" : "false")) return false;
      value = yes;
    } else if (*p == 'n') {
      if (!word("null")) return false;
      value = QVariant::fromValue(nullptr);
    } else if (!ReadWholeNumber(p, end, value)) {
      return false;
    }
    AIndex.emplace_back(std::move(name), std::move(value));
    if (p == end) return false;
    const char c = *p++;
    if (c == '}') return p == end;
    if (c != ',') return false;
  }
}

}  // namespace

const TItemProps::TIndex& TItemProps::Index() const {
  if (fState == psText) {
    fIndex.clear();
    if (!ReadFlatObject(fText, fIndex)) {
      fIndex.clear();
      const QJsonObject object = QJsonDocument::fromJson(fText).object();
      fIndex.reserve(size_t(object.size()));
      for (auto it = object.begin(); it != object.end(); ++it)
        fIndex.emplace_back(it.key(), it->toVariant());
    }
    // Qt's object holds its names sorted, as a rule in the order used here;
    // names with characters beyond U+FFFF may come in another.
    const auto byName = [](const auto& A, const auto& B) { return A.first < B.first; };
    if (!std::is_sorted(fIndex.begin(), fIndex.end(), byName))
      std::stable_sort(fIndex.begin(), fIndex.end(), byName);
    // Of a name given twice the last value counts.
    auto last = std::unique(fIndex.rbegin(), fIndex.rend(),
                            [](const auto& A, const auto& B) { return A.first == B.first; });
    fIndex.erase(fIndex.begin(), last.base());
    fText = QByteArray();
    fState = psIndex;
  }
  return fIndex;
}

namespace {

// The order of QString::compare, for the names of the index.
int CompareName(const QString& AName, const QString& AKey) {
  return AName.compare(AKey);
}

// The same for a Latin-1 key, compared here: the names differ mostly in their
// first characters, where a call of Qt's comparison would cost more than the
// comparison.
int CompareName(const QString& AName, QLatin1String AKey) {
  const qsizetype n = std::min(AName.size(), AKey.size());
  const QChar* name = AName.constData();
  const char* key = AKey.data();
  for (qsizetype i = 0; i < n; ++i) {
    const int d = int(name[i].unicode()) - int(uchar(key[i]));
    if (d != 0) return d;
  }
  return AName.size() < AKey.size() ? -1 : AName.size() > AKey.size() ? 1 : 0;
}

}  // namespace

template <class TName>
const QVariant* TItemProps::Find(const TName& AName) const {
  const TIndex& index = Index();
  auto it = std::lower_bound(
      index.begin(), index.end(), AName,
      [](const auto& AEntry, const TName& AKey) { return CompareName(AEntry.first, AKey) < 0; });
  return it != index.end() && CompareName(it->first, AName) == 0 ? &it->second : nullptr;
}

template <class TName>
QVariant TItemProps::ValueOf(const TName& AName) const {
  if (fState == psMap) return fMap.value(AName);
  const QVariant* found = Find(AName);
  return found ? *found : QVariant();
}

QVariant TItemProps::value(const QString& AName) const {
  return ValueOf(AName);
}

QVariant TItemProps::value(QLatin1String AName) const {
  return ValueOf(AName);
}

bool TItemProps::contains(const QString& AName) const {
  return fState == psMap ? fMap.contains(AName) : Find(AName) != nullptr;
}

qsizetype TItemProps::size() const {
  return fState == psMap ? fMap.size() : qsizetype(Index().size());
}

const QVariantMap& TItemProps::Map() const {
  if (fState != psMap) {
    QVariantMap map;
    for (const auto& [name, value] : Index()) map.insert(name, value);
    fMap = std::move(map);
    fIndex = TIndex();
    fState = psMap;
  }
  return fMap;
}

QVariantMap& TItemProps::Edit() {
  Map();
  return fMap;
}

qsizetype TItemProps::MemorySize() const {
  // The text with its header; a map or parsed object at a guess.
  if (fState == psText) return 32 + fText.size();
  return 256 * size();
}

namespace {

// Appends the text as a JSON string in UTF-8, escaped as QJsonDocument writes
// it: the quote, the backslash and the control characters escaped (the short
// forms where JSON has them, else \u00xx), a surrogate without its partner
// as \uxxxx, everything else as it stands.
void AppendJsonString(std::string& AOut, QStringView AText) {
  static constexpr char hex[] = "0123456789abcdef";
  // At most six bytes for each code unit, and the quotes.
  const size_t start = AOut.size();
  AOut.resize(start + 6 * size_t(AText.size()) + 2);
  char* out = AOut.data() + start;
  *out++ = '"';
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = AText[i].unicode();
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\') {
        *out++ = char(c);
        continue;
      }
      *out++ = '\\';
      switch (c) {
        case '"':
        case '\\':
          *out++ = char(c);
          break;
        case '\b':
          *out++ = 'b';
          break;
        case '\f':
          *out++ = 'f';
          break;
        case '\n':
          *out++ = 'n';
          break;
        case '\r':
          *out++ = 'r';
          break;
        case '\t':
          *out++ = 't';
          break;
        default:
          *out++ = 'u';
          *out++ = '0';
          *out++ = '0';
          *out++ = hex[c >> 4];
          *out++ = hex[c & 0xf];
      }
    } else if (c < 0x800) {
      *out++ = char(0xc0 | (c >> 6));
      *out++ = char(0x80 | (c & 0x3f));
    } else if (!QChar::isSurrogate(c)) {
      *out++ = char(0xe0 | (c >> 12));
      *out++ = char(0x80 | ((c >> 6) & 0x3f));
      *out++ = char(0x80 | (c & 0x3f));
    } else if (QChar::isHighSurrogate(c) && i + 1 < n && AText[i + 1].isLowSurrogate()) {
      const char32_t u = QChar::surrogateToUcs4(c, AText[++i].unicode());
      *out++ = char(0xf0 | (u >> 18));
      *out++ = char(0x80 | ((u >> 12) & 0x3f));
      *out++ = char(0x80 | ((u >> 6) & 0x3f));
      *out++ = char(0x80 | (u & 0x3f));
    } else {
      *out++ = '\\';
      *out++ = 'u';
      *out++ = hex[c >> 12];
      *out++ = hex[(c >> 8) & 0xf];
      *out++ = hex[(c >> 4) & 0xf];
      *out++ = hex[c & 0xf];
    }
  }
  *out++ = '"';
  AOut.resize(size_t(out - AOut.data()));
}

// Appends the value as QJsonObject::fromVariantMap and QJsonDocument write
// it; false for a type left to them.
bool AppendJsonValue(std::string& AOut, const QVariant& AValue) {
  switch (AValue.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      AOut.append("null");
      return true;
    case QMetaType::Bool:
      AOut.append(AValue.toBool() ? "true" : "false");
      return true;
    case QMetaType::Int:
    case QMetaType::LongLong: {
      char digits[24];
      AOut.append(digits, std::to_chars(digits, std::end(digits), AValue.toLongLong()).ptr);
      return true;
    }
    case QMetaType::Double: {
      const double d = AValue.toDouble();
      if (std::isfinite(d)) {
        const QByteArray digits = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        AOut.append(digits.constData(), size_t(digits.size()));
      } else {
        AOut.append("null");
      }
      return true;
    }
    case QMetaType::QString:
      AppendJsonString(AOut, *static_cast<const QString*>(AValue.constData()));
      return true;
    default:
      return false;
  }
}

}  // namespace

QString PropsToJson(const TItemProps& AProps) {
  const QVariantMap& map = AProps.Map();
  if (map.isEmpty()) return QString();
  // The compact text written here directly; a map with a value of another
  // type (a list, a map, a date) is written by Qt's JSON classes.
  std::string json;
  json.reserve(1024);
  json.push_back('{');
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (it != map.cbegin()) json.push_back(',');
    AppendJsonString(json, it.key());
    json.push_back(':');
    if (!AppendJsonValue(json, it.value())) {
      return QString::fromUtf8(
          QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
    }
  }
  json.push_back('}');
  return QString::fromUtf8(json.data(), qsizetype(json.size()));
}
