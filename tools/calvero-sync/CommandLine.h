#pragma once

// What every command of calvero-sync shares: its argument parser, the usage
// error, the two output streams and texts in the language of the settings.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <stdexcept>

// A wrong command line: the message and the usage line of the command go to
// standard error, nothing is run, and the tool ends with the usage code.
class EUsageError : public std::runtime_error {
 public:
  EUsageError(const QString& AMessage, const QString& ACommand, const QString& AUsage)
      : std::runtime_error(AMessage.toStdString()),
        Message(AMessage),
        Command(ACommand),
        Usage(AUsage) {}
  QString Message;
  QString Command;  // the command; empty: the tool itself
  QString Usage;    // the command's usage line
};

QTextStream& Out();
QTextStream& Err();

// The English or German text, by the language of the settings (or --language).
QString T(const char* AEnglish, const char* AGerman);

// The arguments of one command: its options, its positional arguments and its
// help. Every command takes --help and --language.
class TCommandArgs {
 public:
  TCommandArgs(const QString& ACommand, const QString& ADescription);

  // A flag (no value) or, with AValueName, an option with a value.
  void AddOption(const QStringList& ANames, const QString& ADescription,
                 const QString& AValueName = QString());
  // A positional argument; AOptional ones come last.
  void AddPositional(const QString& AName, const QString& ADescription, bool AOptional = false);

  // Parses the arguments after the command word. Raises EUsageError for an
  // unknown option, a missing value or a stray word. Returns false when help
  // was asked for (and printed): the command does nothing else.
  bool Parse(const QStringList& AArgs);

  bool IsSet(const QString& AName) const { return fParser.isSet(AName); }
  QString Value(const QString& AName) const { return fParser.value(AName); }
  // The value of an option that must be given and not be empty.
  QString Required(const QString& AName) const;
  // The value of an option that must be one of AAllowed (empty when not given).
  QString OneOf(const QString& AName, const QStringList& AAllowed) const;
  QString Positional(int AIndex) const { return fParser.positionalArguments().value(AIndex); }

  // "calvero-sync COMMAND ARGS [options]"
  QString UsageLine() const;
  QString HelpText() const;
  [[noreturn]] void Fail(const QString& AMessage) const {
    throw EUsageError(AMessage, fCommand, UsageLine());
  }

 private:
  struct TPositional {
    QString Name, Description;
    bool Optional;
  };
  QString fCommand, fDescription;
  QCommandLineParser fParser;
  QList<QCommandLineOption> fOptions;
  QList<TPositional> fPositional;
};

// Sets the language for this call when --language is among the arguments
// (before they are parsed, so that errors of the parser speak it too).
void ApplyLanguageArgument(const QStringList& AArgs);
