#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "CalveroError.h"

// A command line that does not fit the command: a missing or unknown option,
// a value of the wrong form. The programs end with exit code 2 on it.
class EUsageError : public ECalveroError {
 public:
  using ECalveroError::ECalveroError;
};

// "--name value" options, "--flag" switches and plain words of a command line.
class TCommandLine {
 public:
  // AFlags: the option names that take no value ("--help" and "-h" never do).
  // Raises EUsageError on a missing value.
  TCommandLine(const QStringList& AArgs, const QStringList& AFlags);

  // Whether --help or -h was given: the command shows its usage and does nothing else.
  bool HelpAsked() const { return fHelp; }

  const QStringList& Words() const { return fWords; }
  bool Has(const QString& AName) const { return fValues.contains(AName); }
  QString Value(const QString& AName, const QString& ADefault = {}) const;
  // Every value of a repeated option, in the order given.
  QStringList Values(const QString& AName) const;
  // Raises EUsageError when the option is missing or empty.
  QString Required(const QString& AName) const;
  int IntValue(const QString& AName, int ADefault) const;
  // Raises EUsageError naming the first option that is not in AKnown.
  void CheckKnown(const QStringList& AKnown) const;

 private:
  QStringList fWords;
  bool fHelp = false;
  QMultiMap<QString, QString> fValues;
};
