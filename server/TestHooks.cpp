/*
 * Parses test failure rules, decides per request whether a failure is injected, and writes a
 * JSON-lines request log. ParseFailRule turns one rule text into a TFailRule, and TFailInjector
 * keeps each added rule with its own counter. Decide is called per request and advances those
 * counters under its mutex. TRequestLog opens its file in the constructor and serialises writes
 * with its own mutex, and Masked gives the loggable form of a field value.
 */
#include "TestHooks.h"

#include <QJsonDocument>
#include <QStringList>

#include "CalveroError.h"

TFailRule ParseFailRule(const QString& AText) {
  const QStringList parts = AText.split(QLatin1Char(','));
  TFailRule rule;
  const QString kind = parts.value(0).trimmed().toLower();
  if (kind == QLatin1String("http500"))
    rule.Kind = fkHttp500;
  else if (kind == QLatin1String("drop"))
    rule.Kind = fkDrop;
  else if (kind == QLatin1String("truncate"))
    rule.Kind = fkTruncate;
  else if (kind == QLatin1String("cut"))
    rule.Kind = fkCut;
  else
    throw ECalveroError(QStringLiteral("Unknown failure kind '%1' (http500, drop, truncate, cut)")
                            .arg(parts.value(0)));
  // Truncate and cut always spoil the answer after carrying out the request. Only http500 and drop
  // default to before, and only they can be changed by "when".
  rule.After = rule.Kind == fkTruncate || rule.Kind == fkCut;
  for (int i = 1; i < parts.size(); ++i) {
    const QString part = parts[i].trimmed();
    // An option without "=" gives -1; left(-1) yields the whole part as the key and the value
    // stays empty, so "nth" alone fails toInt and is rejected.
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    const QString key = part.left(eq).toLower();
    const QString value = eq < 0 ? QString() : part.mid(eq + 1);
    bool ok = true;
    if (key == QLatin1String("every")) {
      rule.Every = value.toInt(&ok);
      // Zero, negative or non-numeric values are refused, which also keeps the modulo in Decide
      // from dividing by zero.
      ok = ok && rule.Every > 0;
    } else if (key == QLatin1String("nth")) {
      rule.Nth = value.toInt(&ok);
      ok = ok && rule.Nth > 0;
    } else if (key == QLatin1String("action")) {
      rule.Action = value;
    } else if (key == QLatin1String("path")) {
      rule.Path = value;
    } else if (key == QLatin1String("when")) {
      ok = value == QLatin1String("before") || value == QLatin1String("after");
      if (ok && (rule.Kind == fkHttp500 || rule.Kind == fkDrop))
        rule.After = value == QLatin1String("after");
    } else {
      ok = false;
    }
    if (!ok) throw ECalveroError(QStringLiteral("Invalid failure option '%1'").arg(part));
  }
  return rule;
}

std::optional<TFailDecision> TFailInjector::Decide(const QString& APath, const QString& AAction) {
  std::lock_guard<std::mutex> guard(fLock);
  std::optional<TFailDecision> decision;
  for (TCountedRule& counted : fRules) {
    const TFailRule& rule = counted.Rule;
    if (!rule.Action.isEmpty() && rule.Action != AAction) continue;
    if (!rule.Path.isEmpty() && !APath.startsWith(rule.Path)) continue;
    const int n = ++counted.Count;
    // A set Nth overrides Every. For example, every=3 fires at counts 3, 6 and 9, while nth=2
    // fires only at count 2.
    const bool fires = rule.Nth ? n == rule.Nth : n % rule.Every == 0;
    // Later matching rules still have their counts advanced after the first one fires.
    if (fires && !decision) decision = TFailDecision{rule.Kind, rule.After};
  }
  return decision;
}

TRequestLog::TRequestLog(const QString& AFileName) : fFile(AFileName) {
  if (!fFile.open(QIODevice::Append | QIODevice::Text))
    throw EInOutError(
        QStringLiteral("Cannot open the request log %1: %2").arg(AFileName, fFile.errorString()));
  // Limits the log file to reading and writing by its owner.
  fFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TRequestLog::Write(const QJsonObject& AEntry) {
  // The line is serialised before the lock is taken. The flush after each write keeps every line
  // whole in the file.
  const QByteArray line = QJsonDocument(AEntry).toJson(QJsonDocument::Compact) + '\n';
  std::lock_guard<std::mutex> guard(fLock);
  fFile.write(line);
  fFile.flush();
}

QString TRequestLog::Masked(const QString& AName, const QString& AValue) {
  if (AValue.isEmpty()) return AValue;
  if (AName.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 ||
      AName.compare(QLatin1String("AutoLogin"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("***");
  return AValue;
}
