#include "IcsText.h"

#include <QStringList>

QString IcsText(const char* AText) {
  return AText ? QString::fromUtf8(AText) : QString();
}

QString IcsWithCrLf(const QString& AText) {
  if (!AText.contains(QLatin1Char('\n')) && !AText.contains(QLatin1Char('\r'))) return AText;
  QString text = AText;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString IcsCategories(icalcomponent* AComponent) {
  QStringList categories;
  for (icalproperty* p = icalcomponent_get_first_property(AComponent, ICAL_CATEGORIES_PROPERTY); p;
       p = icalcomponent_get_next_property(AComponent, ICAL_CATEGORIES_PROPERTY)) {
    for (const QString& c : IcsText(icalproperty_get_categories(p)).split(QLatin1Char(',')))
      if (!c.trimmed().isEmpty()) categories << c.trimmed();
  }
  return categories.join(QStringLiteral("; "));
}

int IcsSensitivity(icalcomponent* AComponent) {
  icalproperty* p = icalcomponent_get_first_property(AComponent, ICAL_CLASS_PROPERTY);
  if (!p) return 0;
  const icalproperty_class c = icalproperty_get_class(p);
  return c == ICAL_CLASS_PRIVATE ? 2 : c == ICAL_CLASS_CONFIDENTIAL ? 3 : 0;
}

QString IcsComponentName(icalcomponent* AComponent) {
  const QString summary = IcsText(icalcomponent_get_summary(AComponent));
  const QString uid = IcsText(icalcomponent_get_uid(AComponent));
  return QStringLiteral("\"%1\" (UID %2)").arg(summary, uid.isEmpty() ? QStringLiteral("-") : uid);
}
