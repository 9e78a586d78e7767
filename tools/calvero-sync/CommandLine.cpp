/*
 * Parses and explains the options of each calvero-sync command, in English or German. A command
 * builds a TCommandArgs with its description, adds options and positional names, and calls Parse;
 * only then does it read values through IsSet, Value, Required and OneOf, and every error is
 * raised through Fail with a text from T. Out and Err are streams shared by all commands.
 * ApplyLanguageArgument reads --language straight from the raw arguments, apart from the parser.
 */
#include "CommandLine.h"

#include "Settings.h"

// A function-local static: one stream per process, created on the first call and shared by every
// caller.
QTextStream& Out() {
  static QTextStream out(stdout);
  return out;
}

QTextStream& Err() {
  static QTextStream err(stderr);
  return err;
}

// Language 2 selects German and any other value English; both literals are read as UTF-8 so the
// umlauts survive.
QString T(const char* AEnglish, const char* AGerman) {
  return Settings().Language == 2 ? QString::fromUtf8(AGerman) : QString::fromUtf8(AEnglish);
}

TCommandArgs::TCommandArgs(const QString& ACommand, const QString& ADescription)
    : fCommand(ACommand), fDescription(ADescription) {
  // ParseAsOptions lets options follow positional words, as in "CONFIGID --language de".
  fParser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  // help and language exist on every command, and they come first in the help text because
  // fOptions keeps the order in which options were added.
  AddOption({QStringLiteral("h"), QStringLiteral("help")},
            T("Shows this help.", "Zeigt diese Hilfe."));
  AddOption({QStringLiteral("language")},
            T("Texts in English (en) or German (de) for this call, whatever the settings say.",
              "Texte auf Englisch (en) oder Deutsch (de) für diesen Aufruf, gleich was die "
              "Einstellungen sagen."),
            QStringLiteral("en|de"));
}

void TCommandArgs::AddOption(const QStringList& ANames, const QString& ADescription,
                             const QString& AValueName) {
  QCommandLineOption option(ANames, ADescription, AValueName);
  fParser.addOption(option);
  // A copy is kept so that HelpText can list the options in the order they were added, with their
  // value names.
  fOptions.append(option);
}

void TCommandArgs::AddPositional(const QString& AName, const QString& ADescription,
                                 bool AOptional) {
  fPositional.append({AName, ADescription, AOptional});
}

bool TCommandArgs::Parse(const QStringList& AArgs) {
  // The parser skips the first word as the program's name.
  if (!fParser.parse(QStringList{QStringLiteral("calvero-sync")} + AArgs)) {
    const QStringList unknown = fParser.unknownOptionNames();
    if (!unknown.isEmpty())
      Fail(T("Unknown option %1", "Unbekannte Option %1")
               .arg((unknown[0].size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                    unknown[0]));
    // A missing value, or a value given to a flag: the parser names the option.
    const QString text = fParser.errorText();
    // Takes the text between the first pair of single quotes in the parser's message, or the whole
    // message if it has no quote. The test below relies on that message beginning with "Missing
    // value".
    const qsizetype quote = text.indexOf(QLatin1Char('\''));
    const QString option = quote < 0 ? text : text.mid(quote + 1).section(QLatin1Char('\''), 0, 0);
    if (text.startsWith(QLatin1String("Missing value")))
      Fail(T("The option %1 needs a value", "Die Option %1 braucht einen Wert").arg(option));
    // Any other parse failure is reported as a value given to a flag.
    Fail(T("The option %1 takes no value", "Die Option %1 nimmt keinen Wert").arg(option));
  }
  if (fParser.isSet(QStringLiteral("help"))) {
    Out() << HelpText();
    Out().flush();
    return false;
  }
  // Called only for its check, so an invalid --language fails here, after the help has been
  // handled.
  OneOf(QStringLiteral("language"), {QStringLiteral("en"), QStringLiteral("de")});
  const QStringList words = fParser.positionalArguments();
  int required = 0;
  for (const auto& p : fPositional)
    if (!p.Optional) ++required;
  // With two positional names, a third word is reported as unexpected. With one required name and
  // no words, that name is reported as missing.
  if (words.size() > fPositional.size())
    Fail(T("Unexpected argument \"%1\"", "Unerwartetes Argument \"%1\"")
             .arg(words[fPositional.size()]));
  if (words.size() < required)
    Fail(T("%1 is missing", "%1 fehlt").arg(fPositional[words.size()].Name));
  return true;
}

QString TCommandArgs::Required(const QString& AName) const {
  // An option given with an empty value, such as --server=, counts as missing too.
  if (!IsSet(AName) || Value(AName).isEmpty())
    Fail(T("The option --%1 is missing", "Die Option --%1 fehlt").arg(AName));
  return Value(AName);
}

QString TCommandArgs::OneOf(const QString& AName, const QStringList& AAllowed) const {
  // An absent option gives an empty string instead of a failure; callers decide whether it is
  // needed.
  if (!IsSet(AName)) return QString();
  const QString value = Value(AName);
  if (!AAllowed.contains(value))
    Fail(T("--%1 must be %2", "--%1 muss %2 sein").arg(AName, AAllowed.join(QStringLiteral(", "))));
  return value;
}

QString TCommandArgs::UsageLine() const {
  QString line = QStringLiteral("calvero-sync ") + fCommand;
  for (const auto& p : fPositional)
    line +=
        p.Optional ? QStringLiteral(" [") + p.Name + QLatin1Char(']') : QLatin1Char(' ') + p.Name;
  return line + T(" [options]", " [Optionen]");
}

QString TCommandArgs::HelpText() const {
  QString text = T("Usage: ", "Aufruf: ") + UsageLine() + QStringLiteral("\n\n") + fDescription +
                 QStringLiteral("\n");
  // Names are padded to 28 columns. A name that reaches 28 characters with its two leading spaces
  // puts its description on the next line, indented by 28.
  auto column = [](const QString& AName, const QString& ADescription) {
    QString line = QStringLiteral("  ") + AName;
    if (line.size() < 28)
      line = line.leftJustified(28);
    else
      line += QStringLiteral("\n") + QString(28, QLatin1Char(' '));
    return line + ADescription + QLatin1Char('\n');
  };
  if (!fPositional.isEmpty()) {
    text += T("\nArguments:\n", "\nArgumente:\n");
    for (const auto& p : fPositional) text += column(p.Name, p.Description);
  }
  text += T("\nOptions:\n", "\nOptionen:\n");
  for (const auto& o : fOptions) {
    QStringList names;
    for (const QString& n : o.names())
      names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString name = names.join(QStringLiteral(", "));
    if (!o.valueName().isEmpty()) name += QLatin1Char(' ') + o.valueName();
    text += column(name, o.description());
  }
  return text;
}

// Every occurrence is applied in order, so the last en or de wins. Other values, and a trailing
// --language with no value, are skipped here.
void ApplyLanguageArgument(const QStringList& AArgs) {
  for (int i = 0; i < AArgs.size(); ++i) {
    QString value;
    if (AArgs[i] == QLatin1String("--language") && i + 1 < AArgs.size())
      value = AArgs[i + 1];
    else if (AArgs[i].startsWith(QLatin1String("--language=")))
      value = AArgs[i].mid(11);
    else
      continue;
    if (value == QLatin1String("en")) SetSessionLanguage(1);
    if (value == QLatin1String("de")) SetSessionLanguage(2);
  }
}
