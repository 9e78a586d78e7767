/*
 * Brings every accepted form of a property name or tag to one lowercase key and checks its shape,
 * raising EOutlookError for unknown forms; string names are cached per thread.
 */
#include "PropertyKeys.h"

#include <QHash>
#include <QRegularExpression>

#include "ComBase.h"
#include "Redemption.h"

namespace {

QString MakePropertyKey(const QVariant& ANameOrTag) {
  QString key;
  const int type = ANameOrTag.typeId();
  if (type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
      type == QMetaType::ULongLong) {
    // A number keeps only its low 32 bits as eight lowercase hex digits, so 0x39FE001E gives
    // "/proptag/0x39fe001e", which the 001e step below turns into 001f.
    key = QStringLiteral("/proptag/0x%1")
              .arg(ANameOrTag.toULongLong() & 0xFFFFFFFFu, 8, 16, QLatin1Char('0'));
  } else {
    key = ANameOrTag.toString().trimmed();
    if (key.startsWith(MapiSchemaNamespace, Qt::CaseInsensitive)) {
      key = key.mid(MapiSchemaNamespace.size());
    } else if (key.startsWith(QLatin1String("/mapi/"), Qt::CaseInsensitive)) {
      // Cutting five characters keeps the slash: "/mapi/proptag/0x…" becomes "/proptag/0x…".
      key = key.mid(5);
    }
    if (key.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
      key = QStringLiteral("/proptag/") + key;
    // The patterns below accept lowercase hex only, so lowercasing must come before matching.
    key = key.toLower();
  }
  static const QRegularExpression tag(QStringLiteral(R"(^/proptag/0x[0-9a-f]{8}$)"));
  static const QRegularExpression named(QStringLiteral(
      R"(^/id/\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}/[0-9a-f]{8}$)"));
  static const QRegularExpression stringNamed(QStringLiteral(
      R"(^/string/\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}/.+$)"));
  if (tag.match(key).hasMatch() || named.match(key).hasMatch()) {
    // String type 001e is rewritten to 001f, so both spellings of a string property reach the same
    // key.
    if (key.endsWith(QLatin1String("001e")))
      key = key.left(key.size() - 4) + QStringLiteral("001f");
    return key;
  }
  // String-named keys are accepted with any name after the GUID, unchanged.
  if (stringNamed.match(key).hasMatch()) return key;
  throw EOutlookError(QStringLiteral("Unknown property name \"%1\"").arg(ANameOrTag.toString()));
}

}  // namespace

QString PropertyKey(const QVariant& ANameOrTag) {
  // Only QString names are cached; numbers and other variant types are converted every time.
  if (ANameOrTag.typeId() != QMetaType::QString) return MakePropertyKey(ANameOrTag);
  // Callers ask for the same few names over and over; the checks above are
  // dear. Each thread keeps the keys of the names it met (a bounded number).
  thread_local QHash<QString, QString> keys;
  const QString name = ANameOrTag.toString();
  if (auto it = keys.constFind(name); it != keys.cend()) return *it;
  // A bad name throws here before insertion, so failures are never cached.
  QString key = MakePropertyKey(ANameOrTag);
  // At 256 entries the whole cache is cleared rather than single entries evicted.
  if (keys.size() >= 256) keys.clear();
  keys.insert(name, key);
  return key;
}
