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

void TItemData::DecodeProps() {
  if (!PropsPending) return;
  Props = PropsFromJson(QString::fromUtf8(PropsText));
  PropsText.clear();
  PropsPending = false;
  Columns |= icProps;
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

QString PropsToJson(const QVariantMap& AProps) {
  if (AProps.isEmpty()) return QString();
  return QString::fromUtf8(
      QJsonDocument(QJsonObject::fromVariantMap(AProps)).toJson(QJsonDocument::Compact));
}

QVariantMap PropsFromJson(const QString& AText) {
  if (AText.isEmpty()) return {};
  return QJsonDocument::fromJson(AText.toUtf8()).object().toVariantMap();
}
