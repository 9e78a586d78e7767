/*
 * Carries out each server operation as one form post: the fields are built as a name/value list,
 * posted with PostRequest (PostRequestLines for listings), and the answer is read through
 * TServerAnswer or ApplyListingLines. Requests after the login begin with TeamFields, which
 * registers the auto-login token as a log secret, and they add the version fields; writes also add
 * the access fields. Listings send the client's identifiers and checksums and record the server's
 * per-line status in the entry list. Inserts and updates take new values only from a complete
 * answer whose values pass IsValidEntryValue.
 */
#include "Vandora.h"

#include <QUrl>
#include <algorithm>
#include <iterator>

#include "FieldCodec.h"
#include "Log.h"
#include "Settings.h"

namespace {
// Static locals, so the reference returned stays valid after the call; the two functions below
// follow the same pattern.
const QString& ConnectFailedText() {
  static const QString english = QStringLiteral("Unable to connect to server!");
  static const QString german = QStringLiteral("Keine Verbindung zum Server!");
  return GetLangText(english, german);
}

const QString& ProfilesFailedText() {
  static const QString english = QStringLiteral("Failed to get the sync profiles!");
  static const QString german = QStringLiteral("Fehler beim Abrufen der Sync-Profile!");
  return GetLangText(english, german);
}

const QString& UpdateRequiredText() {
  static const QString english = QStringLiteral("Update required");
  static const QString german = QStringLiteral("Update benötigt");
  return GetLangText(english, german);
}

// "VDID", "AutoLogin", "Action": the start of every request after the login.
TNameValueList TeamFields(const QString& ATeamID, const QString& AAutoLogin,
                          const QString& AAction) {
  // The token is registered as a log secret before it is put into any field.
  RegisterLogSecret(AAutoLogin);
  TNameValueList fields;
  fields.SetValue(QStringLiteral("VDID"), ATeamID);
  fields.SetValue(QStringLiteral("AutoLogin"), AAutoLogin);
  fields.SetValue(QStringLiteral("Action"), AAction);
  return fields;
}

void AddVersionFields(TNameValueList& AFields) {
  AFields.SetValue(QStringLiteral("SyncVersion"), SyncVersion);
  AFields.SetValue(QStringLiteral("SyncCapabilities"), SyncCapabilities);
}

void AddAccessFields(TNameValueList& AFields, const QString& AAccessString, int AAccessRead,
                     int AAccessWrite) {
  AFields.SetValue(QStringLiteral("AccessString"), AAccessString);
  // Read and write levels go as decimal text, so 2 becomes "2".
  AFields.SetValue(QStringLiteral("AccessRead"), QString::number(AAccessRead));
  AFields.SetValue(QStringLiteral("AccessWrite"), QString::number(AAccessWrite));
}

// A value of a server as it may go into a log line: control characters shown
// by their code, long texts shortened.
QString Printable(const QString& AText) {
  // At most the first 80 UTF-16 units are shown. Control characters and every surrogate unit
  // become \x followed by lowercase hex of at least two digits, so "a\tb" logs as "a\x09b" and the
  // unit 0xD83D as "\xd83d"; no raw half pair reaches the log.
  QString text;
  for (const QChar c : AText.left(80)) {
    if (c.category() == QChar::Other_Control || c.isSurrogate())
      text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      text += c;
  }
  // The dots mark only texts longer than 80, so an 81-unit text shows 80 units and "...".
  if (AText.size() > 80) text += QStringLiteral("...");
  return text;
}

// Every line of a complete answer ends with a line break; an answer that ends
// inside a line was cut short, and the value in its last line with it.
bool EndsInsideALine(const QString& AAnswer) {
  // An empty answer also counts as ending inside a line; a bare CR at the end counts as a line
  // end.
  return !AAnswer.endsWith(QLatin1Char('\n')) && !AAnswer.endsWith(QLatin1Char('\r'));
}

bool PostListing(const QString& AServer, int AServerType, bool AUseSSL, TNameValueList AFields,
                 TVandoraEntryList& AEntries, QString& AError) {
  AError.clear();
  // Data carries identifier "|" checksum CR LF for every entry the list holds before the post.
  AFields.SetValue(QStringLiteral("Data"), AEntries.BuildCheckData());
  // The answer is read line by line: a listing of a large folder is never
  // held as one text beside its entries' lines.
  return ApplyListingLines(PostRequestLines(AServer, AServerType, AUseSSL, AFields), AEntries,
                           AError);
}
}  // namespace

QString StripScheme(const QString& AText) {
  QString result = AText;
  for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
    const qsizetype pos = result.indexOf(scheme, 0, Qt::CaseInsensitive);
    if (pos >= 0) result.remove(pos, scheme.size());
  }
  return result;
}

bool IsValidEntryValue(QStringView AValue) {
  if (AValue.isEmpty()) return false;
  // Most values are ASCII: printable and without "|" they are valid.
  const bool ascii = std::all_of(AValue.begin(), AValue.end(), [](QChar c) {
    return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('|');
  });
  if (ascii) return true;
  // Past the fast path, a lone surrogate makes the text invalid. After that, "|" or any Cc control
  // character (DEL among them) is refused, so "ä1" passes while "ä\x7F" does not.
  if (!AValue.isValidUtf16()) return false;
  for (const QChar c : AValue)
    if (c == QLatin1Char('|') || c.category() == QChar::Other_Control) return false;
  return true;
}

bool IsValidServerText(const QString& AServer) {
  if (AServer.isEmpty()) return false;
  for (const QChar c : AServer)
    if (c.isSpace() || c.category() == QChar::Other_Control) return false;
  const QUrl url(QStringLiteral("http://") + AServer + QLatin1Char('/'), QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
         url.path() == QLatin1String("/") && !url.hasQuery() && !url.hasFragment();
}

bool HasLineBreak(const QString& AText) {
  return AText.contains(QLatin1Char('\r')) || AText.contains(QLatin1Char('\n'));
}

bool ResolveTeam(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeam,
                 QString& AResServer, int& AResServerType, QString& AResTeamID, QString& AError) {
  AResServer.clear();
  AResTeamID.clear();
  AError.clear();
  // Starts as the passed type, so a fixed type comes back unchanged, and ServerTypeAny comes back
  // as ServerTypeAny when neither script answered.
  AResServerType = AServerType;

  TNameValueList fields;
  fields.SetValue(QStringLiteral("Resolve"), ATeam);
  fields.SetValue(QStringLiteral("Language"), QString::number(Settings().Language));

  QString answer;
  // Only an empty answer moves on to the Kestrana script; a "NOK" from the Vandora script stands
  // as the result.
  if (AServerType == ServerTypeAny) {
    answer = PostRequest(AServer, ServerTypeVandora, AUseSSL, fields);
    if (!answer.isEmpty()) {
      AResServerType = ServerTypeVandora;
    } else {
      answer = PostRequest(AServer, ServerTypeKestrana, AUseSSL, fields);
      if (!answer.isEmpty()) AResServerType = ServerTypeKestrana;
    }
  } else {
    answer = PostRequest(AServer, AServerType, AUseSSL, fields);
  }

  const TServerAnswer result(answer);
  if (!result.IsOK(3)) {
    AError = result.ErrorText(ConnectFailedText());
    return false;
  }
  const QString server = StripScheme(result.Line(2));
  if (!server.isEmpty() && !IsValidServerText(server)) {
    WriteLog(QStringLiteral("Resolve answer refused: \"") + Printable(server) +
             QStringLiteral("\" is no server"));
    return false;
  }
  AResServer = server;
  AResTeamID = result.Line(3);
  return !AResServer.isEmpty();
}

bool LoginTeam(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
               const QString& AUserName, const QString& APassword, QString& AResServer,
               QString& AResTeamID, QString& ATeamName, QString& AResUserName, QString& AAutoLogin,
               QString& AError) {
  AResServer.clear();
  AResTeamID.clear();
  ATeamName.clear();
  AResUserName.clear();
  AAutoLogin.clear();
  AError.clear();
  // The password is registered as a log secret before it enters the request.
  RegisterLogSecret(APassword);

  TNameValueList fields;
  fields.SetValue(QStringLiteral("VDID"), ATeamID);
  fields.SetValue(QStringLiteral("Username"), AUserName);
  fields.SetValue(QStringLiteral("Password"), APassword);
  fields.SetValue(QStringLiteral("Language"), QString::number(Settings().Language));

  const TServerAnswer result(PostRequest(AServer, AServerType, AUseSSL, fields));
  if (!result.IsOK(6)) {
    AError = result.ErrorText(ConnectFailedText());
    return false;
  }
  // Line 4 must be present but is not passed on.
  for (int line : {2, 4, 5, 6})
    if (result.Line(line).isEmpty()) return false;
  RegisterLogSecret(result.Line(6));
  AResServer = AServer;
  AResTeamID = result.Line(2);
  ATeamName = result.Line(3);
  AResUserName = result.Line(5);
  AAutoLogin = result.Line(6);
  return true;
}

bool GetProfiles(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                 const QString& AAutoLogin, TDynStringListArray& AProfiles, QString& AError) {
  AProfiles.clear();
  AError.clear();
  TNameValueList fields = TeamFields(ATeamID, AAutoLogin, QStringLiteral("Profiles"));
  AddVersionFields(fields);

  const TServerAnswer result(PostRequest(AServer, AServerType, AUseSSL, fields));
  if (!result.IsOK(2)) {
    AError = result.ErrorText(ProfilesFailedText());
    return false;
  }
  AProfiles.reserve(static_cast<size_t>(result.Count() - 1));
  for (int line = 2; line <= result.Count(); ++line) {
    auto profile = ParseEntry(result.Line(line));
    // The AutoLogin value of each profile is registered as a log secret as it is read.
    RegisterLogSecret(profile->Value(QStringLiteral("AutoLogin")));
    AProfiles.push_back(std::move(profile));
  }
  return true;
}

bool GetDefaultAccess(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                      const QString& AAutoLogin, std::unique_ptr<TNameValueList>& AGroups,
                      QString& ADefaultAccess, QString& AError) {
  AGroups.reset();
  ADefaultAccess.clear();
  AError.clear();
  TNameValueList fields = TeamFields(ATeamID, AAutoLogin, QStringLiteral("DefaultAccess"));
  AddVersionFields(fields);

  const TServerAnswer result(PostRequest(AServer, AServerType, AUseSSL, fields));
  // An OK answer with an empty access string fails as well.
  if (!result.IsOK(3) || result.Line(3).isEmpty()) {
    AError = result.ErrorText(ConnectFailedText());
    return false;
  }
  AGroups = ParseEntry(result.Line(2));
  ADefaultAccess = result.Line(3);
  return true;
}

bool ApplyListingAnswer(const QString& AAnswer, TVandoraEntryList& AEntries, QString& AError) {
  return ApplyListingLines(AnswerLines(AAnswer), AEntries, AError);
}

bool ApplyListingLines(const TAnswerLines& AAnswer, TVandoraEntryList& AEntries, QString& AError) {
  AError.clear();
  const QByteArrayList& lines = AAnswer.Lines;
  if (!lines.isEmpty() && lines.first() == "OK") {
    // Taken as complete, a cut listing would write a cut entry and miss the
    // entries after it.
    if (!AAnswer.Ended) {
      WriteLog(QStringLiteral("Listing answer refused: it ends inside a line"));
      return false;
    }
    static constexpr QStringView names[] = {u"ID", u"MD5Checksum", u"SynchStatus"};
    QByteArrayView raw[std::size(names)];
    QString values[std::size(names)];
    // One line that cannot be read is put aside alone: the other entries are
    // applied, and the entry of that line is left as it is until an answer
    // brings it whole.
    auto undecodable = AAnswer.Undecodable.cbegin();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray& line = lines.at(i);
      while (undecodable != AAnswer.Undecodable.cend() && *undecodable < i) ++undecodable;
      const bool decoded = undecodable == AAnswer.Undecodable.cend() || *undecodable != i;
      // Empty lines are passed over without a log entry.
      if (line.isEmpty()) continue;
      EntryRawValues(line, names, raw);
      for (size_t v = 0; v < std::size(names); ++v)
        values[v] = UnescapeField(EntryLineText(raw[v]));
      const QString& id = values[0];
      // An identifier that an invalid sequence touched is not the server's.
      const bool idRead = IsValidEntryValue(id) && !id.contains(QChar::ReplacementCharacter);
      const QString& checksum = values[1];
      // The first problem found gives the reason: an undecodable line comes before a bad ID, and a
      // bad ID before a bad checksum. An empty checksum is no problem.
      QString problem;
      if (!decoded)
        problem = QStringLiteral("it is not valid in the character set ") +
                  QString::fromLatin1(AAnswer.Charset);
      else if (!id.isEmpty() && !IsValidEntryValue(id))
        problem = QStringLiteral("its ID cannot be kept");
      else if (!checksum.isEmpty() && !IsValidEntryValue(checksum))
        problem = QStringLiteral("its MD5Checksum cannot be kept");
      if (problem.isEmpty()) {
        // A line without an identifier names no entry; recording it would let
        // it match the client's items that have no server entry yet.
        if (id.isEmpty()) continue;
        // The entry shares the line (no copy) and takes the shared text of a usual state.
        AEntries.SetAnswer(id, values[2], line, checksum);
        continue;
      }
      WriteLog(QStringLiteral("Listing entry not read (") + problem + QStringLiteral("): line ") +
               QString::number(i + 1) + QStringLiteral(", ID \"") + Printable(id) +
               QStringLiteral("\", MD5Checksum \"") + Printable(checksum) + QLatin1Char('"'));
      // With a readable identifier the reason is kept on that entry, even when only the checksum
      // was bad; otherwise only the line number is kept, because no entry can be named.
      if (idRead)
        AEntries.SetUnreadable(id, problem);
      else
        AEntries.AddUnreadableLine(static_cast<int>(i + 1));
    }
    // Success even when lines were skipped; they remain visible through ReadError and
    // UnreadableLines.
    return true;
  }
  // Reached for anything but an OK listing; an empty answer or an unknown status leaves AError
  // empty.
  const QString status = lines.isEmpty() ? QString() : EntryLineText(lines.first());
  if (status == QLatin1String("NOKVER")) {
    SetUpdateRequired(lines.size() > 1 ? EntryLineText(lines.at(1)) : QString());
    AError = UpdateRequiredText();
  } else if (status == QLatin1String("NOK")) {
    AError = lines.size() > 1 ? EntryLineText(lines.at(1)) : QString();
  }
  return false;
}

bool GetCalendarEntries(const QString& AServer, int AServerType, bool AUseSSL,
                        const QString& ATeamID, const QString& AAutoLogin, bool AParticipantOnly,
                        const QString& ADaysBefore, const QString& ADaysAfter,
                        TVandoraEntryList& AEntries, QString& AError) {
  TNameValueList fields = TeamFields(ATeamID, AAutoLogin, QStringLiteral("Calendar"));
  AddVersionFields(fields);
  fields.SetValue(QStringLiteral("DaysBefore"), ADaysBefore);
  fields.SetValue(QStringLiteral("DaysAfter"), ADaysAfter);
  fields.SetValue(QStringLiteral("ParticipantOnly"),
                  AParticipantOnly ? QStringLiteral("1") : QStringLiteral("0"));
  // The fields are moved, since PostListing takes its own list and adds Data to it.
  return PostListing(AServer, AServerType, AUseSSL, std::move(fields), AEntries, AError);
}

bool GetContactEntries(const QString& AServer, int AServerType, bool AUseSSL,
                       const QString& ATeamID, const QString& AAutoLogin,
                       TVandoraEntryList& AEntries, QString& AError) {
  TNameValueList fields = TeamFields(ATeamID, AAutoLogin, QStringLiteral("Contacts"));
  AddVersionFields(fields);
  return PostListing(AServer, AServerType, AUseSSL, std::move(fields), AEntries, AError);
}

bool GetTaskEntries(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                    const QString& AAutoLogin, TVandoraEntryList& AEntries, QString& AError) {
  TNameValueList fields = TeamFields(ATeamID, AAutoLogin, QStringLiteral("Tasks"));
  AddVersionFields(fields);
  return PostListing(AServer, AServerType, AUseSSL, std::move(fields), AEntries, AError);
}

bool InsertEntry(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                 const QString& AAutoLogin, const QString& AAction, const QString& AData,
                 const QString& AAccessString, int AAccessRead, int AAccessWrite,
                 QString& ANewEntryID, QString& ANewChecksum) {
  ANewEntryID.clear();
  ANewChecksum.clear();
  TNameValueList fields = TeamFields(ATeamID, AAutoLogin, AAction);
  AddAccessFields(fields, AAccessString, AAccessRead, AAccessWrite);
  AddVersionFields(fields);
  fields.SetValue(QStringLiteral("Data"), AData);

  const QString answer = PostRequest(AServer, AServerType, AUseSSL, fields);
  const TServerAnswer result(answer);
  if (!result.IsOK(3)) return false;
  // A cut identifier or checksum, kept, would make the entry look changed or
  // unknown to the next run.
  if (EndsInsideALine(answer)) {
    WriteLog(QStringLiteral("Insert answer refused: it ends inside a line"));
    return false;
  }
  if (!IsValidEntryValue(result.Line(2)) || !IsValidEntryValue(result.Line(3))) {
    WriteLog(QStringLiteral("Insert answer refused: ID \"") + Printable(result.Line(2)) +
             QStringLiteral("\", checksum \"") + Printable(result.Line(3)) + QLatin1Char('"'));
    return false;
  }
  ANewEntryID = result.Line(2);
  ANewChecksum = result.Line(3);
  return true;
}

bool UpdateEntry(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                 const QString& AAutoLogin, const QString& AAction, const QString& AEntryID,
                 const QString& AData, const QString& AAccessString, int AAccessRead,
                 int AAccessWrite, QString& ANewChecksum) {
  ANewChecksum.clear();
  TNameValueList fields = TeamFields(ATeamID, AAutoLogin, AAction);
  fields.SetValue(QStringLiteral("DetailID"), AEntryID);
  AddAccessFields(fields, AAccessString, AAccessRead, AAccessWrite);
  AddVersionFields(fields);
  fields.SetValue(QStringLiteral("Data"), AData);

  const QString answer = PostRequest(AServer, AServerType, AUseSSL, fields);
  const TServerAnswer result(answer);
  if (!result.IsOK(2)) return false;
  if (EndsInsideALine(answer)) {
    WriteLog(QStringLiteral("Update answer refused: it ends inside a line"));
    return false;
  }
  if (!IsValidEntryValue(result.Line(2))) {
    WriteLog(QStringLiteral("Update answer refused: checksum \"") + Printable(result.Line(2)) +
             QLatin1Char('"'));
    return false;
  }
  ANewChecksum = result.Line(2);
  return true;
}

bool DeleteEntry(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                 const QString& AAutoLogin, const QString& AAction, const QString& AEntryID) {
  TNameValueList fields = TeamFields(ATeamID, AAutoLogin, AAction);
  fields.SetValue(QStringLiteral("DetailID"), AEntryID);
  AddVersionFields(fields);
  // Only the status counts: no line is read, and a failure is neither logged nor given a text.
  return TServerAnswer(PostRequest(AServer, AServerType, AUseSSL, fields)).IsOK(1);
}

int CheckServer() {
  TNameValueList fields;
  fields.SetValue(QStringLiteral("Check"), QStringLiteral("check"));
  // An empty server text stands for the Server setting; Protocol decides on HTTPS.
  const TServerAnswer result(
      PostRequest(QString(), ServerTypeVandora, Settings().Protocol == ProtocolHTTPS, fields));
  if (!result.IsOK(3)) return 2;
  return result.Line(3) == SyncVersion ? 0 : 1;
}
