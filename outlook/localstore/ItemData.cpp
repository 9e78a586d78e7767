#include "ItemData.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

const TItemProps::TIndex& TItemProps::Index() const {
  if (fState == psText) {
    const QJsonObject object = QJsonDocument::fromJson(fText).object();
    fIndex.clear();
    fIndex.reserve(size_t(object.size()));
    for (auto it = object.begin(); it != object.end(); ++it) fIndex.emplace_back(it.key(), *it);
    std::stable_sort(fIndex.begin(), fIndex.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    // Of a name given twice the last value counts.
    auto last = std::unique(fIndex.rbegin(), fIndex.rend(),
                            [](const auto& A, const auto& B) { return A.first == B.first; });
    fIndex.erase(fIndex.begin(), last.base());
    fText = QByteArray();
    fState = psIndex;
  }
  return fIndex;
}

template <class TName>
const QJsonValue* TItemProps::Find(const TName& AName) const {
  const TIndex& index = Index();
  auto it = std::lower_bound(
      index.begin(), index.end(), AName,
      [](const auto& AEntry, const TName& AKey) { return AEntry.first.compare(AKey) < 0; });
  return it != index.end() && it->first.compare(AName) == 0 ? &it->second : nullptr;
}

template <class TName>
QVariant TItemProps::ValueOf(const TName& AName) const {
  if (fState == psMap) return fMap.value(AName);
  const QJsonValue* found = Find(AName);
  return found ? found->toVariant() : QVariant();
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
    for (const auto& [name, value] : Index()) map.insert(name, value.toVariant());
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

QString PropsToJson(const TItemProps& AProps) {
  const QVariantMap& map = AProps.Map();
  if (map.isEmpty()) return QString();
  return QString::fromUtf8(
      QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}
