/*
 * Shared helpers for the calvero-sync commands: mapping kind words to folder types, locating an
 * Outlook folder, reading a password, loading a stored connection and logging in. ReadPassword
 * reads the two options that AddPasswordOptions declares and is used by LoginWithPassword.
 * LoginWithPassword also registers the secrets with the log and reports failures through
 * ConnectionCause and HTTPOptionHint. Errors are raised as ECalveroError with texts in both
 * languages.
 */
#include "SyncHelpers.h"

#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <string>

#include "AppFolder.h"
#include "CalveroError.h"
#include "CommandLine.h"
#include "ConnectionSetup.h"
#include "Log.h"
#include "Settings.h"
#include "SynchFolder.h"
#include "SynchManagerCore.h"

// Matching is exact and case-sensitive; any other word, an empty one included, gives 0.
int KindToFolderType(const QString& AKind) {
  if (AKind == QLatin1String("calendar")) return FolderTypeCalendar;
  if (AKind == QLatin1String("contacts")) return FolderTypeContacts;
  if (AKind == QLatin1String("tasks")) return FolderTypeTasks;
  return 0;
}

QString KindName(int AFolderType) {
  switch (AFolderType) {
    case FolderTypeCalendar:
      return QStringLiteral("calendar");
    case FolderTypeContacts:
      return QStringLiteral("contacts");
    case FolderTypeTasks:
      return QStringLiteral("tasks");
  }
  // A type without a kind word comes back as its number, e.g. 7 becomes "7".
  return QString::number(AFolderType);
}

// Entry-ID matches are collected before path or name matches, so an exact ID wins over a folder
// whose name merely equals the text. A folder can land in matches twice, which does no harm
// because the first fitting one is returned.
TFolderTreeEntry FindFolder(IRDOSession* ASession, const QString& AFolder, int AFolderType) {
  const QList<TFolderTreeEntry> tree = FolderTree(ASession);
  QList<TFolderTreeEntry> matches;
  for (const auto& f : tree)
    if (f.EntryID == AFolder) matches.append(f);
  for (const auto& f : tree) {
    const QString full = f.StoreName + QLatin1Char('/') + f.Path;
    if (full.compare(AFolder, Qt::CaseInsensitive) == 0 ||
        f.Path.compare(AFolder, Qt::CaseInsensitive) == 0 ||
        f.Name.compare(AFolder, Qt::CaseInsensitive) == 0)
      matches.append(f);
  }
  // The first folder of the right kind (the default store comes first).
  for (const auto& f : matches)
    if (f.DefaultItemType == AFolderType) return f;
  QStringList fitting;
  for (const auto& f : tree)
    if (f.DefaultItemType == AFolderType)
      fitting << QStringLiteral("  ") + f.StoreName + QLatin1Char('/') + f.Path;
  // The message tells a text that matched no folder apart from one that matched only folders of
  // another kind. The list of folders of the wanted kind is appended either way.
  const QString message =
      matches.isEmpty() ? T("No Outlook folder \"%1\".", "Kein Outlook Ordner \"%1\".").arg(AFolder)
                        : T("The folder \"%1\" does not hold items of that kind.",
                            "Der Ordner \"%1\" enthält keine Einträge dieser Art.")
                              .arg(AFolder);
  throw ECalveroError(
      message + QLatin1Char(' ') +
      (fitting.isEmpty()
           ? T("There is no folder of that kind.", "Es gibt keinen Ordner dieser Art.")
           : T("Folders of that kind:", "Ordner dieser Art:") + QLatin1Char('\n') +
                 fitting.join(QLatin1Char('\n'))));
}

namespace {
// One line of standard input; on a terminal the typed characters are not shown.
QString ReadSecretLine() {
  // Echo is switched off only when standard input is a terminal whose settings could be read.
  // ECHONL keeps the newline echoed, so the next output starts on a fresh line. The prompt goes to
  // standard error.
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    Err() << T("Password: ", "Kennwort: ");
    Err().flush();
    // TCSAFLUSH drops input typed before the switch, so nothing typed ahead of the prompt becomes
    // part of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  // Reads bytes up to the first newline or the end of input. End of input with nothing read gives
  // an empty string, which ReadPassword rejects.
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
    line.push_back(static_cast<char>(c));
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  QString text = QString::fromUtf8(line);
  // A line ended with CR LF loses its CR; only one CR is removed.
  if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return text;
}
}  // namespace

void AddPasswordOptions(TCommandArgs& AArgs) {
  AArgs.AddOption({QStringLiteral("password-file")},
                  T("Reads the password from the first line of F.",
                    "Liest das Kennwort aus der ersten Zeile von F."),
                  QStringLiteral("F"));
  AArgs.AddOption({QStringLiteral("password-stdin")},
                  T("Reads the password from standard input (asked without echo on a terminal).",
                    "Liest das Kennwort von der Standardeingabe (auf einem Terminal verdeckt "
                    "abgefragt)."));
}

QString ReadPassword(const TCommandArgs& AArgs) {
  QString password;
  // When both options are given, standard input wins and the file is not opened.
  if (AArgs.IsSet(QStringLiteral("password-stdin"))) {
    password = ReadSecretLine();
  } else if (AArgs.IsSet(QStringLiteral("password-file"))) {
    QFile file(AArgs.Value(QStringLiteral("password-file")));
    if (!file.open(QIODevice::ReadOnly))
      throw ECalveroError(
          T("Cannot read the password file: ", "Die Kennwortdatei kann nicht gelesen werden: ") +
          file.errorString());
    // The first line only: what follows it (a comment, a second secret) is not sent.
    password = QString::fromUtf8(file.readLine());
    // All trailing CR and LF characters are stripped, so CRLF and LF files give the same password.
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
      password.chop(1);
  } else {
    AArgs.Fail(T("Give the password with --password-file or --password-stdin",
                 "Geben Sie das Kennwort mit --password-file oder --password-stdin an"));
  }
  // An empty first line, an empty file and an empty standard input all end here.
  if (password.isEmpty()) throw ECalveroError(T("The password is empty", "Das Kennwort ist leer"));
  return password;
}

QString ConnectionCause(const TRequestFailure& AFailure, const QString& AHTTPHint) {
  QString text = RequestFailureSuffix(AFailure);
  // The HTTP hint is added only for a failed request whose cause is tcNotTLS; any other cause gets
  // just the suffix.
  if (AFailure.Failed && AFailure.Cause == tcNotTLS)
    text += QLatin1Char('\n') +
            T("The server seems to speak plain HTTP there: ",
              "Der Server scheint dort einfaches HTTP zu sprechen: ") +
            AHTTPHint;
  return text;
}

QString HTTPOptionHint() {
  return T("give --http.", "geben Sie --http an.");
}

TSynchFolder LoadConnection(const QString& AConfigID) {
  InitAppFolder();
  const QString file = TSynchManagerCore::GetFilenameSynchConfig(AConfigID);
  // Only a plain identifier names a connection file of the application folder.
  bool plain = !AConfigID.isEmpty();
  for (const QChar c : AConfigID)
    if (!c.isDigit() && c != QLatin1Char('-')) plain = false;
  if (!plain || !QFile::exists(file))
    throw ECalveroError(T("No connection %1 (calvero-sync list shows them)",
                          "Keine Verbindung %1 (calvero-sync list zeigt sie)")
                            .arg(AConfigID));
  return TSynchFolder(AConfigID, file);
}

bool LoginWithPassword(TLoginInput& ALogin, const TCommandArgs& AArgs, TLoginResult& AResult) {
  ALogin.Password = ReadPassword(AArgs);
  // The password is registered with the log before CheckLogin runs, so anything logged during the
  // login attempt already has it masked. The token is registered only after a successful login.
  RegisterLogSecret(ALogin.Password);
  AResult = CheckLogin(ALogin);
  if (!AResult.Success) {
    Err() << T("Login failed: ", "Anmeldung gescheitert: ") << AResult.Error
          << ConnectionCause(LastRequestFailure(), HTTPOptionHint()) << Qt::endl;
    return false;
  }
  RegisterLogSecret(AResult.AutoLogin);
  return true;
}
