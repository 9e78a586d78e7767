#pragma once

#include <QByteArray>
#include <QString>

#include "DateTimeValue.h"
#include "NameValueList.h"

// The common base of the item records (appointments, contacts, tasks): the
// identity and change markers of both sides. A record is built from an Outlook
// item or from a server entry, written into Outlook by UpdateOutlook and
// rendered as the server's field text by GetVandoraData.
//
// Conventions shared by every record:
// - server values are read from the entry's name=value list (names without
//   regard to case, the first line counts, a missing name reads as empty);
// - dates travel as TSynchTime digit text; 0, NoDateValue and later are sent
//   as no field at all;
// - integers are read leniently (empty or invalid gives a default) or strictly
//   (empty or invalid raises EConvertError), as each field says;
// - the field text is an ordered name=value list joined by BuildEntry; an empty
//   value leaves the field out.
class TSynchData {
 public:
  virtual ~TSynchData() = default;

  // The server's field text of the record.
  virtual QString GetVandoraData() const = 0;

  QString VDEntryID;         // server field "ID"; empty in a record from Outlook
  QString VDChecksum;        // server field "MD5Checksum", kept unchanged
  int VDCapabilities = 0;    // server field "Capabilities"; 0 when absent
  QString OLEntryID;         // the Outlook item's entry ID; empty in a record from the server
  QByteArray OLGOID;         // global identity (appointments, contacts), ASCII; empty for tasks
  TDateTime OLChecksum = 0;  // the Outlook item's last-modification time; 0 from the server
  int Sensitivity = 0;       // Outlook sensitivity code, server field "Sensitivity"

 protected:
  TSynchData() = default;
  TSynchData(const TSynchData&) = delete;
  TSynchData& operator=(const TSynchData&) = delete;

  // "ID", "MD5Checksum" and "Capabilities" (lenient, default 0).
  void ReadServerIdentity(const TNameValueList& AEntry);
};

// Reading server values.
// Lenient: empty or not a number gives ADefault.
int EntryIntLenient(const TNameValueList& AEntry, const QString& AName, int ADefault);
// Strict: empty or not a number raises EConvertError naming the field.
int EntryIntStrict(const TNameValueList& AEntry, const QString& AName);
// TSynchTime digit text (8 to 17 digits); empty or of another length gives 0,
// malformed digits raise EConvertError.
TDateTime EntryDateTime(const TNameValueList& AEntry, const QString& AName);

// The text with every leading and trailing character of code 32 or less removed.
QString TrimControl(const QString& AText);
