/*
 * Splits arguments into plain words and named options. The options are kept in a multimap, so a
 * repeated option keeps all its values. The accessors read that map and raise EUsageError for a
 * missing required value, a bad number or an option the command does not know.
 */
#include "CommandLine.h"

#include <algorithm>

#include "CalveroError.h"

TCommandLine::TCommandLine(const QStringList& AArgs, const QStringList& AFlags) {
  for (int i = 0; i < AArgs.size(); ++i) {
    const QString& arg = AArgs[i];
    // --help is recognised anywhere except as the value of an option: in "--name --help" it
    // becomes the value of --name.
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      fHelp = true;
      continue;
    }
    if (!arg.startsWith(QLatin1String("--"))) {
      fWords << arg;
      continue;
    }
    QString name = arg.mid(2);
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    // "--name=" stores an empty value, which Required then treats as missing.
    if (eq >= 0) {
      fValues.insert(name.left(eq), name.mid(eq + 1));
    } else if (AFlags.contains(name)) {
      fValues.insert(name, QStringLiteral("1"));
    } else {
      if (i + 1 >= AArgs.size())
        throw EUsageError(QStringLiteral("The option --%1 needs a value").arg(name));
      fValues.insert(name, AArgs[++i]);
    }
  }
}

QString TCommandLine::Value(const QString& AName, const QString& ADefault) const {
  // QMultiMap::values lists the latest first; the last one given counts.
  return fValues.contains(AName) ? fValues.value(AName) : ADefault;
}

QString TCommandLine::Required(const QString& AName) const {
  const QString value = Value(AName);
  if (value.isEmpty()) throw EUsageError(QStringLiteral("The option --%1 is required").arg(AName));
  return value;
}

int TCommandLine::IntValue(const QString& AName, int ADefault) const {
  if (!Has(AName)) return ADefault;
  bool ok = false;
  const int value = Value(AName).toInt(&ok);
  if (!ok || value < 0)
    throw EUsageError(QStringLiteral("The option --%1 needs a whole number").arg(AName));
  return value;
}

void TCommandLine::CheckKnown(const QStringList& AKnown) const {
  // uniqueKeys is sorted, so the unknown option named is the first one alphabetically.
  for (const QString& name : fValues.uniqueKeys())
    if (!AKnown.contains(name)) throw EUsageError(QStringLiteral("Unknown option --%1").arg(name));
}

QStringList TCommandLine::Values(const QString& AName) const {
  QStringList values = fValues.values(AName);
  std::reverse(values.begin(), values.end());
  return values;
}
