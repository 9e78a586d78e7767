/*
 * Reads the injected failure rules from CALVERO_STORE_FAIL and counts a session's saves and
 * deletions separately. Count tells the caller whether the current operation fails, and when, and
 * optionally appends a line per operation to the CALVERO_STORE_LOG file. Raise reports the number
 * that Count last reached for that operation.
 */
#include "StoreFaults.h"

#include <QFile>
#include <QStringList>

#include "ComBase.h"

namespace {

const char* OperationName(TStoreFaults::TOperation AOperation) {
  // Every value other than foSave is named "delete".
  return AOperation == TStoreFaults::foSave ? "save" : "delete";
}

}  // namespace

TStoreFaults TStoreFaults::Parse(const QString& AText) {
  TStoreFaults faults;
  // "save:3, delete:1:after" yields two rules. Empty pieces from ",," are skipped, and spaces
  // around each rule are trimmed.
  for (const QString& text : AText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    TRule rule;
    bool ok = parts.size() == 2 || parts.size() == 3;
    if (ok && parts[0] == QLatin1String("save"))
      rule.Operation = foSave;
    else if (ok && parts[0] == QLatin1String("delete"))
      rule.Operation = foDelete;
    else
      ok = false;
    if (ok) rule.Nth = parts[1].toInt(&ok);
    // "save:0" and "save:x" are refused; a count starts at 1.
    ok = ok && rule.Nth > 0;
    if (ok && parts.size() == 3) {
      // Only "after" is accepted as the third part, so "save:2:later" is refused.
      ok = parts[2] == QLatin1String("after");
      rule.After = ok;
    }
    if (!ok)
      throw EOutlookError(
          QStringLiteral(
              "Invalid store failure rule \"%1\" (save:N or delete:N, optionally :after)")
              .arg(text));
    faults.fRules.push_back(rule);
  }
  return faults;
}

TStoreFaults TStoreFaults::FromEnvironment() {
  TStoreFaults faults = Parse(qEnvironmentVariable("CALVERO_STORE_FAIL"));
  faults.fLogFile = qEnvironmentVariable("CALVERO_STORE_LOG");
  return faults;
}

TStoreFaults::TMoment TStoreFaults::Count(TOperation AOperation, const QString& ASubject) {
  // With neither rules nor a log, nothing is counted.
  if (fRules.empty() && fLogFile.isEmpty()) return fmNone;
  // Counts start at 1 per operation. The first rule that matches operation and count decides the
  // moment.
  const int n = ++fCounts[AOperation];
  TMoment moment = fmNone;
  for (const TRule& rule : fRules)
    if (rule.Operation == AOperation && rule.Nth == n) {
      moment = rule.After ? fmAfter : fmBefore;
      break;
    }
  if (!fLogFile.isEmpty()) {
    // The log is opened for appending on every operation, so lines of several sessions follow one
    // another.
    QFile log(fLogFile);
    if (!log.open(QIODevice::Append))
      throw EOutlookError(QStringLiteral("Cannot open the store log %1").arg(fLogFile));
    const char* outcome =
        moment == fmNone ? "ok" : (moment == fmBefore ? "failed" : "failed-after");
    log.write(QStringLiteral("%1 %2 %3 %4\n")
                  .arg(QLatin1String(OperationName(AOperation)))
                  .arg(n)
                  .arg(QLatin1String(outcome), QString(ASubject).replace(QLatin1Char('\n'), ' '))
                  .toUtf8());
  }
  return moment;
}

void TStoreFaults::Raise(TOperation AOperation) const {
  throw EOutlookError(QStringLiteral("Injected failure of %1 %2 of this session")
                          .arg(QLatin1String(OperationName(AOperation)))
                          .arg(fCounts[AOperation]));
}
