#pragma once

#include <QString>
#include <QStringList>

#include "NameValueList.h"

// The three kinds of entries, numbered as the folder types of the client.
enum TEntryKind { ekCalendar = 1, ekContacts = 2, ekTasks = 3 };

QString EntryKindName(TEntryKind AKind);

// What the server derives from an entry's fields when it stores them.
struct TEntryFacts {
  QString StartDay;      // yyyymmdd; calendar only
  QString EndDay;        // yyyymmdd; a series ends with its whole range
  QString Participants;  // lower-case names and addresses, one per line
  QStringList Keys;      // identity keys for the duplicate test
};

// Parses and checks the Data of an insert or update: one entry line whose
// names are plain, whose dates and numbers can be read by the client, and
// which sets none of the names the server itself answers with ("ID",
// "SynchStatus", "MD5Checksum", "Capabilities"); those are dropped, every
// other name is kept as sent. Raises ERequestError with a message.
TNameValueList PrepareFields(TEntryKind AKind, const QString& AData);

TEntryFacts AnalyzeFields(TEntryKind AKind, const TNameValueList& AFields);

// MD5 (32 upper-case hexadecimal digits) of the fields in a canonical form:
// sorted by name, joined as an entry line.
QString FieldsChecksum(const TNameValueList& AFields);

// The lines of a participant or resource list ("|"-delimited, lines with a
// double quote enclosed in double quotes with inner quotes doubled).
QStringList SplitDelimitedLines(const QString& AText);

// True when one of the user's keys (lower-case e-mail address, name, display
// name) is among the participant lines of AParticipants (TEntryFacts form).
bool IsParticipant(const QString& AParticipants, const QStringList& AUserKeys);

// True when the text holds a control character (below space, or DEL).
bool HasControl(const QString& AText);

// An 8-digit date yyyymmdd that is a real date.
bool IsDayText(const QString& AText);
