#include "ItemData.h"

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

const QJsonObject& TItemProps::Object() const {
  if (fState == psText) {
    fObject = QJsonDocument::fromJson(fText).object();
    fText = QByteArray();
    fState = psObject;
  }
  return fObject;
}

QVariant TItemProps::value(const QString& AName) const {
  if (fState == psMap) return fMap.value(AName);
  return Object().value(AName).toVariant();
}

QVariant TItemProps::value(QLatin1String AName) const {
  if (fState == psMap) return fMap.value(AName);
  return Object().value(AName).toVariant();
}

bool TItemProps::contains(const QString& AName) const {
  return fState == psMap ? fMap.contains(AName) : Object().contains(AName);
}

qsizetype TItemProps::size() const {
  return fState == psMap ? fMap.size() : Object().size();
}

const QVariantMap& TItemProps::Map() const {
  if (fState != psMap) {
    fMap = Object().toVariantMap();
    fObject = QJsonObject();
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
