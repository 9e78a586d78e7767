#pragma once

// The server protocol: transport, entry lists and every operation of the
// synchronisation interface of a Vandora or Kestrana server.
//
// Every operation is one form post followed by the evaluation of the text
// answer. Operations never raise: they return success and, where the caller
// shows one, an error text (the server's line after "NOK" or a fixed text).
// Out-parameters are cleared at the start. The connection parameters come
// first: server host (may carry ":port"; empty means the Server setting),
// server type, use-SSL flag, then team identifier and auto-login token.

#include <QString>
#include <memory>

#include "HTTPClient.h"
#include "NameValueList.h"
#include "Transport.h"
#include "VandoraEntry.h"

// The identifier and checksum with which the server answers an insert that
// duplicates an entry it already holds.
inline const QString DuplicateEntryMarker = QStringLiteral("DDDDDDDD");

// Removes the first "http://", then the first "https://" (any letter case).
QString StripScheme(const QString& AText);

// Whether a server's entry identifier or checksum can be taken: not empty,
// well-formed text without "|" and without control characters (line breaks
// and tabs included). Both go unchanged into the state list and back to the
// server, so every other value is refused where it enters.
bool IsValidEntryValue(QStringView AValue);

// Whether a server text names a host with an optional ":port" and nothing
// else (no blanks, no path, no user part).
bool IsValidServerText(const QString& AServer);

// Whether a text holds a CR or LF; such a value cannot be stored in a
// line-based file of ours.
bool HasLineBreak(const QString& AText);

// Where does the team that the user typed live? With AServerType
// ServerTypeAny the Vandora script is asked first and the Kestrana script only
// when that gave no answer at all; AResServerType is the type that answered.
// An answered server that is no host[:port] is a failure.
bool ResolveTeam(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeam,
                 QString& AResServer, int& AResServerType, QString& AResTeamID, QString& AError);

// Checks user name and password; on success the token stands in for the
// password in every later request. AResServer is the server passed in.
bool LoginTeam(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
               const QString& AUserName, const QString& APassword, QString& AResServer,
               QString& AResTeamID, QString& ATeamName, QString& AResUserName, QString& AAutoLogin,
               QString& AError);

// The sync profiles of a Kestrana team, one list per answer line.
bool GetProfiles(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                 const QString& AAutoLogin, TDynStringListArray& AProfiles, QString& AError);

// The team's groups (group identifier = display name) and its default access string.
bool GetDefaultAccess(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                      const QString& AAutoLogin, std::unique_ptr<TNameValueList>& AGroups,
                      QString& ADefaultAccess, QString& AError);

// Listings: the entries of AEntries (filled with AddForCheck) are sent with
// their checksums; the answers are recorded in AEntries. On failure AError is
// the server's text, "Update required" (the update flag is then set), or
// empty when there was no usable answer (the caller reports the connection).
// ADaysBefore/ADaysAfter: first and last day of the window as yyyymmdd.
bool GetCalendarEntries(const QString& AServer, int AServerType, bool AUseSSL,
                        const QString& ATeamID, const QString& AAutoLogin, bool AParticipantOnly,
                        const QString& ADaysBefore, const QString& ADaysAfter,
                        TVandoraEntryList& AEntries, QString& AError);
bool GetContactEntries(const QString& AServer, int AServerType, bool AUseSSL,
                       const QString& ATeamID, const QString& AAutoLogin,
                       TVandoraEntryList& AEntries, QString& AError);
bool GetTaskEntries(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                    const QString& AAutoLogin, TVandoraEntryList& AEntries, QString& AError);

// The evaluation of a listing answer, shared by the three listings. A complete
// answer ends with a line break; one that ends inside its last line was cut
// short and is refused as a whole. A line whose "ID" or "MD5Checksum" is not
// a valid entry value is skipped (and logged).
bool ApplyListingAnswer(const QString& AAnswer, TVandoraEntryList& AEntries, QString& AError);
// The same for an answer already split into lines.
bool ApplyListingLines(const TAnswerLines& AAnswer, TVandoraEntryList& AEntries, QString& AError);

// Writes. AAction is "CalInsert"/"ConInsert"/"TaskInsert" (and likewise Update,
// Delete); AData is the item's entry line. Success only for a confirmed "OK"
// whose new identifier and checksum are valid entry values.
// An insert answered with DuplicateEntryMarker as identifier and checksum was
// refused as a duplicate.
bool InsertEntry(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                 const QString& AAutoLogin, const QString& AAction, const QString& AData,
                 const QString& AAccessString, int AAccessRead, int AAccessWrite,
                 QString& ANewEntryID, QString& ANewChecksum);
bool UpdateEntry(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                 const QString& AAutoLogin, const QString& AAction, const QString& AEntryID,
                 const QString& AData, const QString& AAccessString, int AAccessRead,
                 int AAccessWrite, QString& ANewChecksum);
bool DeleteEntry(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                 const QString& AAutoLogin, const QString& AAction, const QString& AEntryID);

// The tester's check of the Server setting (HTTPS when Protocol is 1):
// 0 reachable and of this protocol version, 1 another version, 2 no usable answer.
int CheckServer();
