// calvero-sync: the synchronisation manager's runs from a terminal.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "AppFolder.h"
#include "CalveroError.h"
#include "ConnectionSetup.h"
#include "ExitCodes.h"
#include "FieldCodec.h"
#include "FolderPicker.h"
#include "HeadlessManager.h"
#include "Log.h"
#include "RedemptionLoader.h"
#include "Settings.h"
#include "SynchFolder.h"
#include "TerminalBridge.h"
#include "Vandora.h"

namespace {

QTextStream& Out() {
  static QTextStream out(stdout);
  return out;
}
QTextStream& Err() {
  static QTextStream err(stderr);
  return err;
}

int Usage() {
  Err()
      << "usage:\n"
         "  calvero-sync add-connection --server HOST --type 1|2 [--http] --team TEAM --user NAME\n"
         "               (--password-file F | --password-stdin) --folder PATH-OR-ID --kind "
         "calendar|contacts|tasks\n"
         "               [--one-way] [--no-delete] [--category C] [--marker M] "
         "[--participant-only]\n"
         "               [--profile ID-OR-NAME]\n"
         "  calvero-sync list\n"
         "  calvero-sync run [CONFIGID] [--dry-run] [--answer yes|no|cancel]\n"
         "Exit codes of run: 0 all connections synchronised; 1 a connection failed;\n"
         "  2 usage error; 3 partial: single writes failed (the next run retries them);\n"
         "  4 busy: another run of the connection is in progress; 5 the state list is\n"
         "  damaged (nothing was changed); 6 nothing exchanged: the duplicates question\n"
         "  stayed unanswered; 7 reserved (a refused mass deletion).\n"
         "Files live in the application folder ("
      << AppFolder() << ").\n";
  return ecUsage;
}

// Options of the form --name value and --flag, after the command word.
class TOptions {
 public:
  TOptions(const QStringList& AArgs, const QStringList& AFlags) {
    for (int i = 0; i < AArgs.size(); ++i) {
      const QString& a = AArgs[i];
      if (!a.startsWith(QStringLiteral("--"))) {
        Positional.append(a);
        continue;
      }
      const QString name = a.mid(2);
      if (AFlags.contains(name)) {
        fFlags.insert(name);
      } else if (i + 1 < AArgs.size()) {
        fValues.insert(name, AArgs[++i]);
      } else {
        throw ECalveroError(QStringLiteral("Option %1 needs a value").arg(a));
      }
    }
  }
  bool Flag(const QString& AName) const { return fFlags.contains(AName); }
  QString Value(const QString& AName) const { return fValues.value(AName); }
  bool Has(const QString& AName) const { return fValues.contains(AName); }
  QString Required(const QString& AName) const {
    if (!Has(AName) || Value(AName).isEmpty())
      throw ECalveroError(QStringLiteral("Missing option --%1").arg(AName));
    return Value(AName);
  }
  QStringList Positional;

 private:
  QSet<QString> fFlags;
  QHash<QString, QString> fValues;
};

QString ReadPassword(const TOptions& AOptions) {
  QString password;
  if (AOptions.Flag(QStringLiteral("password-stdin"))) {
    QTextStream in(stdin);
    password = in.readLine();
  } else if (AOptions.Has(QStringLiteral("password-file"))) {
    QFile file(AOptions.Value(QStringLiteral("password-file")));
    if (!file.open(QIODevice::ReadOnly))
      throw ECalveroError(QStringLiteral("Cannot read the password file: ") + file.errorString());
    password = QString::fromUtf8(file.readAll());
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
      password.chop(1);
  } else {
    throw ECalveroError(
        QStringLiteral("Give the password with --password-file or --password-stdin"));
  }
  if (password.isEmpty()) throw ECalveroError(QStringLiteral("The password is empty"));
  return password;
}

int KindToFolderType(const QString& AKind) {
  if (AKind == QLatin1String("calendar")) return FolderTypeCalendar;
  if (AKind == QLatin1String("contacts")) return FolderTypeContacts;
  if (AKind == QLatin1String("tasks")) return FolderTypeTasks;
  throw ECalveroError(
      QStringLiteral("Unknown kind \"%1\" (calendar, contacts or tasks)").arg(AKind));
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
  return QString::number(AFolderType);
}

// The folder by entry ID, by path ("Store/Calendar" or "Calendar") or by name.
TFolderTreeEntry FindFolder(IRDOSession* ASession, const QString& AFolder, int AFolderType) {
  const QList<TFolderTreeEntry> tree = FolderTree(ASession);
  QList<TFolderTreeEntry> matches;
  for (const auto& f : tree)
    if (f.EntryID == AFolder) return f;
  for (const auto& f : tree) {
    const QString full = f.StoreName + QLatin1Char('/') + f.Path;
    if (full.compare(AFolder, Qt::CaseInsensitive) == 0 ||
        f.Path.compare(AFolder, Qt::CaseInsensitive) == 0 ||
        f.Name.compare(AFolder, Qt::CaseInsensitive) == 0)
      matches.append(f);
  }
  if (matches.isEmpty())
    throw ECalveroError(QStringLiteral("No Outlook folder \"%1\"").arg(AFolder));
  // Prefer the folder of the right kind in the default store (the first one).
  for (const auto& f : matches)
    if (f.DefaultItemType == AFolderType) return f;
  throw ECalveroError(
      QStringLiteral("The folder \"%1\" does not hold items of that kind").arg(AFolder));
}

int AddConnection(const QStringList& AArgs) {
  const TOptions o(
      AArgs, {QStringLiteral("http"), QStringLiteral("password-stdin"), QStringLiteral("one-way"),
              QStringLiteral("participant-only"), QStringLiteral("no-delete")});
  // The answers in the order the connection wizard asks for them, through the
  // same steps, so that both store the same connection.
  auto folder = std::make_unique<TSynchFolder>();
  const int folderType = KindToFolderType(
      o.Has(QStringLiteral("kind")) ? o.Value(QStringLiteral("kind")) : QStringLiteral("calendar"));
  bool ok = false;
  const int type = o.Required(QStringLiteral("type")).toInt(&ok);
  if (!ok || (type != ServerTypeVandora && type != ServerTypeKestrana))
    throw ECalveroError(QStringLiteral("--type must be 1 (Vandora) or 2 (Kestrana)"));
  // The classic server offers no task synchronisation.
  if (type == ServerTypeVandora && folderType == FolderTypeTasks)
    throw ECalveroError(QStringLiteral("Tasks cannot be synchronised with a server of type 1"));
  if (folderType != FolderTypeCalendar && o.Flag(QStringLiteral("participant-only")))
    throw ECalveroError(QStringLiteral("--participant-only applies to calendar connections"));
  if (folderType == FolderTypeContacts && o.Has(QStringLiteral("marker")))
    throw ECalveroError(QStringLiteral(
        "Contacts carry no marker: --marker applies to calendar and task connections"));
  folder->ServerType = type;

  TLoginInput login;
  login.Server = o.Required(QStringLiteral("server"));
  login.UseSSL = !o.Flag(QStringLiteral("http"));
  ApplyServerScheme(login.Server, login.UseSSL);
  login.ServerType = type;
  login.Team = o.Required(QStringLiteral("team"));
  login.UserName = o.Required(QStringLiteral("user"));
  login.Password = ReadPassword(o);
  RegisterLogSecret(login.Password);
  const TLoginResult result = CheckLogin(login);
  if (!result.Success) {
    Err() << GetLangText(QStringLiteral("Login failed: "),
                         QStringLiteral("Anmeldung gescheitert: "))
          << result.Error << Qt::endl;
    return 1;
  }
  RegisterLogSecret(result.AutoLogin);
  ApplyLogin(*folder, result, login.UseSSL);
  ApplyFolderType(*folder, folderType);
  ApplySynchType(*folder, o.Flag(QStringLiteral("one-way")) ? SynchTypeOneWay : SynchTypeTwoWay);

  IRDOSessionPtr session = RedemptionLoader().new_RDOSession();
  session->Logon();
  const TFolderTreeEntry target =
      FindFolder(session.get(), o.Required(QStringLiteral("folder")), folder->FolderType);
  ApplyFolder(*folder, target.EntryID, target.StoreID, target.Name, target.StoreName);
  if (result.ServerType == ServerTypeKestrana) {
    const QString wanted = o.Value(QStringLiteral("profile"));
    bool found = false;
    for (const auto& p : ProfilesForFolderType(result.Profiles, folder->FolderType)) {
      if (!wanted.isEmpty() && p.ID != wanted && p.Name != wanted) continue;
      ApplyProfile(*folder, p);
      found = true;
      break;
    }
    if (!found)
      throw ECalveroError(
          QStringLiteral("No sync profile for %1 was found").arg(KindName(folder->FolderType)));
    RegisterLogSecret(folder->AutoLogin);
  }

  const QString category = o.Value(QStringLiteral("category"));
  {
    // Two connections on one folder must not share a category.
    THeadlessManager existing;
    std::vector<TSynchConfigUsage> usages;
    for (const auto& info : existing.Folders())
      usages.push_back({info->Folder->ConfigID, info->Folder->FolderID, info->Folder->StoreID,
                        info->Folder->Category});
    if (CategoryInUse(usages, QString(), folder->FolderID, category.trimmed())) {
      Err() << CategoryInUseText(category.trimmed()).replace(CRLF, QStringLiteral("\n"))
            << Qt::endl;
      return 1;
    }
  }
  // A one-way connection never deletes on the server, as its check box is off.
  ApplySettings(*folder, category, o.Value(QStringLiteral("marker")),
                o.Flag(QStringLiteral("participant-only")),
                folder->SynchType == SynchTypeTwoWay && !o.Flag(QStringLiteral("no-delete")));
  InitAppFolder();
  folder->ConfigID = NewConfigID(AppFolder());
  folder->Filename = ConfigFileName(AppFolder(), folder->ConfigID);
  folder->Save();
  Out() << folder->ConfigID << Qt::endl;
  Err() << "Connection " << folder->ConfigID << ": " << target.StoreName << "/" << target.Path
        << " <-> team " << folder->TeamName << " (" << folder->TeamID << ") on " << folder->Server
        << Qt::endl;
  return 0;
}

int List() {
  THeadlessManager manager;
  for (const auto& info : manager.Folders()) {
    const TSynchFolder& f = *info->Folder;
    Out() << f.ConfigID << '\t' << KindName(f.FolderType) << '\t'
          << (f.StoreName.isEmpty() ? QString() : f.StoreName + QLatin1Char('/')) << f.FolderName
          << '\t' << f.TeamName << " (" << f.TeamID << ")\t" << f.Server << '\t'
          << (f.SynchType == SynchTypeOneWay ? "one-way" : "two-way") << Qt::endl;
  }
  return 0;
}

int Run(const QStringList& AArgs) {
  const TOptions o(AArgs, {QStringLiteral("dry-run")});
  const QString answer = o.Value(QStringLiteral("answer"));
  int fixed = 0;
  if (answer == QLatin1String("yes"))
    fixed = mrYes;
  else if (answer == QLatin1String("no"))
    fixed = mrNo;
  else if (answer == QLatin1String("cancel"))
    fixed = mrCancel;
  else if (!answer.isEmpty())
    throw ECalveroError(QStringLiteral("--answer must be yes, no or cancel"));
  static TTerminalBridge bridge(fixed);
  SetUserInterfaceBridge(&bridge);

  THeadlessManager manager;
  const QString id = o.Positional.value(0);
  if (id.isEmpty() && o.Flag(QStringLiteral("dry-run")))
    throw ECalveroError(QStringLiteral("A dry run is made for one connection: give its CONFIGID"));
  if (!id.isEmpty() && !manager.HasFolder(id))
    throw ECalveroError(QStringLiteral("No connection %1").arg(id));
  if (!manager.HasFolders()) {
    Err() << "No connections. Add one with: calvero-sync add-connection ..." << Qt::endl;
    return 1;
  }
  manager.LogOnOutlook();
  QObject::connect(&manager, &TSynchManagerCore::RunFinished, QCoreApplication::instance(),
                   &QCoreApplication::quit, Qt::QueuedConnection);
  QTimer::singleShot(0, &manager, [&] {
    if (id.isEmpty())
      manager.StartSynch(true);
    else
      manager.StartSynch(id, o.Flag(QStringLiteral("dry-run")));
  });
  QCoreApplication::exec();

  int exitCode = ecOk;
  const bool dryRun = o.Flag(QStringLiteral("dry-run"));
  for (const auto& info : manager.Folders()) {
    if (!id.isEmpty() && info->Folder->ConfigID != id) continue;
    const TSynchFolder& f = *info->Folder;
    QString line = f.ConfigID + QLatin1Char(' ') + f.FolderName + QStringLiteral(": ");
    if (!info->Started) {
      exitCode = WorseExitCode(exitCode, ecFailed);
      Out() << line << "not synchronised (no synchroniser for " << KindName(f.FolderType)
            << " connections)" << Qt::endl;
      continue;
    }
    const bool failed = info->Status != ssOk && info->Status != ssDryRun;
    if (failed) {
      exitCode = WorseExitCode(exitCode, info->Status == ssBusy          ? ecBusy
                                         : info->Status == ssDamagedList ? ecDamagedList
                                                                         : ecFailed);
      line += GetLangText(QStringLiteral("Cancelled!"), QStringLiteral("Abgebrochen!")) +
              QLatin1Char(' ') + info->Error;
    } else {
      line += ResultText(info->Results);
      if (info->Status == ssDryRun) line += QStringLiteral(" (") + DryRunText() + QLatin1Char(')');
      // A run that was no dry run ends as one when the duplicates question was cancelled.
      if (info->Status == ssDryRun && !dryRun)
        exitCode = WorseExitCode(exitCode, ecUnanswered);
      else if (info->Results.OLFailed + info->Results.VDFailed > 0)
        exitCode = WorseExitCode(exitCode, ecPartial);
    }
    Out() << line << Qt::endl;
    if (!failed)
      Out() << ResultToolTip(info->Results).replace(CRLF, QStringLiteral("\n")) << Qt::endl;
  }
  manager.LogOffOutlook();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  static TTerminalBridge defaultBridge;
  SetUserInterfaceBridge(&defaultBridge);
  InitSettings();
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) return Usage();
  const QString command = args.takeFirst();
  try {
    LoadSettings();
    if (command == QLatin1String("add-connection")) return AddConnection(args);
    if (command == QLatin1String("list")) return List();
    if (command == QLatin1String("run")) return Run(args);
  } catch (const std::exception& e) {
    Err() << "calvero-sync: " << ErrorMessage(e) << Qt::endl;
    return 1;
  }
  return Usage();
}
