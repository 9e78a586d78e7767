#include "PropertyKeys.h"

#include <QRegularExpression>

#include "ComBase.h"
#include "Redemption.h"

QString PropertyKey(const QVariant& ANameOrTag) {
  QString key;
  const int type = ANameOrTag.typeId();
  if (type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
      type == QMetaType::ULongLong) {
    key = QStringLiteral("/proptag/0x%1")
              .arg(ANameOrTag.toULongLong() & 0xFFFFFFFFu, 8, 16, QLatin1Char('0'));
  } else {
    key = ANameOrTag.toString().trimmed();
    if (key.startsWith(MapiSchemaNamespace, Qt::CaseInsensitive)) {
      key = key.mid(MapiSchemaNamespace.size());
    } else if (key.startsWith(QLatin1String("/mapi/"), Qt::CaseInsensitive)) {
      key = key.mid(5);
    }
    if (key.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
      key = QStringLiteral("/proptag/") + key;
    key = key.toLower();
  }
  static const QRegularExpression tag(QStringLiteral(R"(^/proptag/0x[0-9a-f]{8}$)"));
  static const QRegularExpression named(QStringLiteral(
      R"(^/id/\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}/[0-9a-f]{8}$)"));
  static const QRegularExpression stringNamed(QStringLiteral(
      R"(^/string/\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}/.+$)"));
  if (tag.match(key).hasMatch() || named.match(key).hasMatch()) {
    if (key.endsWith(QLatin1String("001e")))
      key = key.left(key.size() - 4) + QStringLiteral("001f");
    return key;
  }
  if (stringNamed.match(key).hasMatch()) return key;
  throw EOutlookError(QStringLiteral("Unknown property name \"%1\"").arg(ANameOrTag.toString()));
}
