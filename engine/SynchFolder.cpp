/*
 * Loads and saves connection files, one value per line, and makes new connection identifiers. The
 * Kestrana profile is turned to and from a single entry line, which the connection file keeps as
 * its twentieth line. Copying a connection copies its profile's fields into the copy's own profile
 * object, so two connections never share one profile. New identifiers are DOS date-time numbers,
 * moved forward in two-second steps until no connection or state file in the folder uses them.
 */
#include "SynchFolder.h"

#include <QDateTime>
#include <QFile>

#include "CalveroError.h"
#include "Conversions.h"
#include "FieldCodec.h"
#include "Settings.h"
#include "TextFile.h"

// An empty text returns early and keeps every default, so an empty twentieth line gives an empty
// profile.
TKestranaProfile::TKestranaProfile(const QString& AKsProfile) {
  if (AKsProfile.isEmpty()) return;
  auto list = ParseEntry(AKsProfile);
  ID = list->Value(QStringLiteral("ID"));
  AutoLogin = list->Value(QStringLiteral("AutoLogin"));
  Name = list->Value(QStringLiteral("Name"));
  Description = list->Value(QStringLiteral("Description"));
  Color = list->Value(QStringLiteral("Color"));
  SyncCalendar = StrToBool(list->Value(QStringLiteral("SyncCalendar")));
  SyncContacts = StrToBool(list->Value(QStringLiteral("SyncContacts")));
  SyncTasks = StrToBool(list->Value(QStringLiteral("SyncTasks")));
}

// A profile without ID becomes an empty line, which the constructor reads back as an empty
// profile.
QString TKestranaProfile::ToString() const {
  if (ID.isEmpty()) return QString();
  TNameValueList list;
  list.SetValue(QStringLiteral("ID"), ID);
  list.SetValue(QStringLiteral("AutoLogin"), AutoLogin);
  list.SetValue(QStringLiteral("Name"), Name);
  list.SetValue(QStringLiteral("Description"), Description);
  list.SetValue(QStringLiteral("Color"), Color);
  list.SetValue(QStringLiteral("SyncCalendar"), BoolToStr(SyncCalendar, false));
  list.SetValue(QStringLiteral("SyncContacts"), BoolToStr(SyncContacts, false));
  list.SetValue(QStringLiteral("SyncTasks"), BoolToStr(SyncTasks, false));
  return BuildEntry(list);
}

void TKestranaProfile::Assign(const TKestranaProfile& ASource) {
  ID = ASource.ID;
  AutoLogin = ASource.AutoLogin;
  Name = ASource.Name;
  Description = ASource.Description;
  Color = ASource.Color;
  SyncCalendar = ASource.SyncCalendar;
  SyncContacts = ASource.SyncContacts;
  SyncTasks = ASource.SyncTasks;
}

// Every connection gets a profile object, because the copy assignment writes through KsProfile
// without checking it.
TSynchFolder::TSynchFolder() : KsProfile(std::make_unique<TKestranaProfile>()) {}

// Delegating first creates KsProfile, which the assignment then fills.
TSynchFolder::TSynchFolder(const TSynchFolder& AOther) : TSynchFolder() {
  *this = AOther;
}

// The self-check matters because the profile is copied through Assign rather than by swapping
// pointers.
TSynchFolder& TSynchFolder::operator=(const TSynchFolder& AOther) {
  if (this == &AOther) return *this;
  ConfigID = AOther.ConfigID;
  Filename = AOther.Filename;
  SynchType = AOther.SynchType;
  FolderType = AOther.FolderType;
  FolderID = AOther.FolderID;
  StoreID = AOther.StoreID;
  FolderName = AOther.FolderName;
  StoreName = AOther.StoreName;
  UseSSL = AOther.UseSSL;
  Server = AOther.Server;
  ServerType = AOther.ServerType;
  TeamID = AOther.TeamID;
  TeamName = AOther.TeamName;
  AutoLogin = AOther.AutoLogin;
  UserName = AOther.UserName;
  KsProfile->Assign(*AOther.KsProfile);
  Category = AOther.Category;
  ParticipantOnly = AOther.ParticipantOnly;
  AllowDelete = AOther.AllowDelete;
  OutlookMarker = AOther.OutlookMarker;
  AccessString = AOther.AccessString;
  AccessRead = AOther.AccessRead;
  AccessWrite = AOther.AccessWrite;
  return *this;
}

TSynchFolder::TSynchFolder(const QString& AConfigID, const QString& AFilename) : TSynchFolder() {
  const QStringList lines = ReadTextLines(AFilename, TTextEncoding::Utf8);
  if (lines.size() < 13)
    throw EConvertError(
        QStringLiteral("Connection file \"%1\" has %2 lines; at least 13 are needed")
            .arg(AFilename)
            .arg(lines.size()));
  // Read into a fresh object first so that a failure keeps nothing partial.
  TSynchFolder f;
  f.ConfigID = AConfigID;
  f.Filename = AFilename;
  f.SynchType = StrToInt(lines[0]);
  f.FolderID = lines[1];
  f.FolderType = StrToInt(lines[2]);
  f.FolderName = lines[3];
  f.TeamID = lines[4];
  f.TeamName = lines[5];
  f.AutoLogin = lines[6];
  f.UserName = lines[7];
  f.Category = lines[8];
  f.ParticipantOnly = StrToBool(lines[9]);
  f.OutlookMarker = lines[10];
  f.AccessRead = StrToInt(lines[11]);
  f.AccessWrite = StrToInt(lines[12]);
  // has(N) is true when the file has a line N, counting from 1, which is index N-1. For a 13-line
  // file, has(14) is false, so Server comes from Settings.
  auto has = [&lines](int ALine) { return lines.size() >= ALine; };
  f.Server = has(14) ? lines[13] : Settings().Server;
  f.UseSSL = has(15) ? StrToBool(lines[14]) : true;
  f.ServerType = has(16) ? StrToInt(lines[15]) : ServerTypeVandora;
  f.StoreID = has(17) ? lines[16] : QString();
  f.AccessString = has(18) ? lines[17] : QString();
  // Older versions stored one-way-with-delete-protection as type 2.
  f.AllowDelete = has(19) ? StrToBool(lines[18]) : f.SynchType != 2;
  if (has(20)) f.KsProfile = std::make_unique<TKestranaProfile>(lines[19]);
  f.StoreName = has(21) ? lines[20] : QString();
  // This comes after AllowDelete, whose default still depends on SynchType being 2.
  if (f.SynchType == 2 || f.SynchType == 3) f.SynchType = SynchTypeTwoWay;
  *this = f;
}

void TSynchFolder::Save() const {
  // The order must match the indices the reader uses.
  const QStringList lines = {QString::number(SynchType),
                             FolderID,
                             QString::number(FolderType),
                             FolderName,
                             TeamID,
                             TeamName,
                             AutoLogin,
                             UserName,
                             Category,
                             BoolToStr(ParticipantOnly, true),
                             OutlookMarker,
                             QString::number(AccessRead),
                             QString::number(AccessWrite),
                             Server,
                             BoolToStr(UseSSL, true),
                             QString::number(ServerType),
                             StoreID,
                             AccessString,
                             BoolToStr(AllowDelete, true),
                             KsProfile->ToString(),
                             StoreName};
  // One value per line: a line break inside a value would shift every later
  // line and lose the connection at the next start.
  for (qsizetype i = 0; i < lines.size(); ++i)
    if (lines[i].contains(QLatin1Char('\r')) || lines[i].contains(QLatin1Char('\n')))
      throw EConvertError(
          QStringLiteral("Connection %1 not saved: the value of line %2 holds a line break")
              .arg(ConfigID)
              .arg(i + 1));
  // The check above runs before this write, so a value with a line break leaves the old file as it
  // was.
  WriteTextLines(Filename, lines, TTextEncoding::Utf8, PrivateFilePermissions);
}

// Year minus 1980 goes in bits 25 to 31, month in 21 to 24, day in 16 to 20, hour in 11 to 15,
// minute in 5 to 10, and seconds halved in 0 to 4. For example, 2000-01-01 00:00:00 gives 20<<25 +
// 1<<21 + 1<<16 = 673251328.
QString DosDateTimeID(const QDateTime& ALocalTime) {
  const QDate d = ALocalTime.date();
  const QTime t = ALocalTime.time();
  quint32 value = (static_cast<quint32>(d.year() - 1980) << 25) |
                  (static_cast<quint32>(d.month()) << 21) | (static_cast<quint32>(d.day()) << 16) |
                  (static_cast<quint32>(t.hour()) << 11) | (static_cast<quint32>(t.minute()) << 5) |
                  static_cast<quint32>(t.second() / 2);
  // The signed cast makes years from 2044 set bit 31, which gives a negative text.
  return QString::number(static_cast<qint32>(value));
}

QString ConfigFileName(const QString& AFolder, const QString& AConfigID) {
  // No separator is added, so AFolder must already end with one.
  return AFolder + AConfigID + QStringLiteral(".cfg");
}

QString NewConfigID(const QString& AFolder) {
  // Identifiers are unique per two-second step only; an existing connection
  // (or its state list) is never taken over by a new one.
  QDateTime when = QDateTime::currentDateTime();
  // Both the .cfg and the .dat name are checked, and 100000 two-second steps cover about 55 hours
  // of identifiers.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    QString id = DosDateTimeID(when);
    if (!QFile::exists(ConfigFileName(AFolder, id)) &&
        !QFile::exists(AFolder + id + QStringLiteral(".dat")))
      return id;
    when = when.addSecs(2);
  }
  // This is reached only when every one of the 100000 tried identifiers is taken.
  throw ECalveroError(QStringLiteral("No free connection identifier in %1").arg(AFolder));
}
