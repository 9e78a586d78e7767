/*
 * Converts calendar entries between Outlook appointment items and the server's name/value entries,
 * in both directions. One constructor reads an Outlook item (fields, recipients, time zone,
 * recurrence) and the other parses a server entry; UpdateOutlook writes a record back into an item
 * and GetVandoraData builds the server text. Static helpers wrap a server UID into a hexadecimal
 * global object id and unwrap it, and turn recipient lists into "|"-delimited text with quoting
 * and back. For all-day records the stored end is 1 past the server's last date; the server
 * constructor adds that 1 and GetVandoraData takes it off again.
 */
#include "SynchAppointment.h"

#include "GlobalObjectId.h"

#include <QRegularExpression>
#include <QTimeZone>

#include "CalveroError.h"
#include "FieldCodec.h"
#include "Log.h"
#include "SynchTime.h"
#include "TZUtils.h"

namespace {

// Instance date, creation time and reserved bytes of a wrapped UID: all zero.
const QString GoidZeroFields = QString(40, QLatin1Char('0'));
// "vCal-Uid" followed by the 32-bit value 1: the data holds a UID.
const QString GoidVCalMarker = QStringLiteral("7643616C2D55696401000000");
// Positions (0-based) of the marker and of the UID in the hexadecimal text.
constexpr int GoidMarkerPos = 80;
// 80 is the 32-digit class id, plus the 40 zero digits, plus the 8-digit size; 104 is 80 plus the
// marker's 24 digits.
constexpr int GoidUIDPos = 104;

// An appointment without a zone is taken as Berlin time.
const QString DefaultTimezone = QStringLiteral("Europe/Berlin");

// Picks an e-mail address out of a recipient's display name.
const QRegularExpression& EmailInName() {
  // Optional blanks and an optional "<" or "(", then a lazily matched text around "@" that ends in
  // a dot and at least two word characters, then an optional ">" or ")".
  static const QRegularExpression pattern(QStringLiteral("\\s*[<(]?(\\S+?@\\S+?\\.\\w{2,})[>)]?"));
  return pattern;
}

}  // namespace

QString TSynchAppointment::UIDToGlobalObjectID(const QString& AUID) {
  // A text that already starts with the class id is returned as it is, so an Outlook id is never
  // wrapped twice; an empty UID stays empty.
  if (AUID.isEmpty() || AUID.left(32) == GoidClassID) return AUID;
  // The closing "00" is one terminator byte, which GlobalObjectIDToUID drops again.
  const QString data = GoidVCalMarker + TextToHex(AUID) + QStringLiteral("00");
  // The size counts bytes, two hex digits each: 30 data digits give 15, "0000000F", written as
  // "0F000000".
  const QString size =
      QStringLiteral("%1").arg(data.length() / 2, 8, 16, QLatin1Char('0')).toUpper();
  // little-endian: the byte pairs in reverse order
  const QString sizeLE = size.mid(6, 2) + size.mid(4, 2) + size.mid(2, 2) + size.mid(0, 2);
  // Exactly as long as it is: a run keeps one per new server entry.
  QString id = GoidClassID + GoidZeroFields + sizeLE + data;
  id.squeeze();
  return id;
}

QString TSynchAppointment::GlobalObjectIDToUID(const QString& AGlobalObjectID) {
  // Only an id whose marker sits at digit 80 carries a UID: the digits from 104 up to the last two
  // (the terminator) are decoded. Any other id goes to the server as its full hexadecimal text.
  if (AGlobalObjectID.mid(GoidMarkerPos, GoidVCalMarker.length()) == GoidVCalMarker)
    return HexToText(AGlobalObjectID.mid(GoidUIDPos, AGlobalObjectID.length() - GoidUIDPos - 2));
  return AGlobalObjectID;
}

QString TSynchAppointment::ListToText(const QStringList& ALines) {
  // One empty line becomes two quotes, so it stays apart from an empty list, which joins to an
  // empty text; TextToList reads "\"\"" back as one empty line.
  if (ALines.size() == 1 && ALines.first().isEmpty()) return QStringLiteral("\"\"");
  QStringList parts;
  parts.reserve(ALines.size());
  for (const QString& line : ALines) {
    // A line holding a quote, a delimiter or a NUL is enclosed in quotes and its quotes are
    // doubled: a"b becomes "a""b".
    if (line.contains(QLatin1Char('"')) || line.contains(QLatin1Char('|')) ||
        line.contains(QChar(0)))
      parts.append(QLatin1Char('"') +
                   QString(line).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                   QLatin1Char('"'));
    else
      parts.append(line);
  }
  return parts.join(QLatin1Char('|'));
}

QStringList TSynchAppointment::TextToList(const QString& AText) {
  QStringList result;
  const qsizetype n = AText.size();
  qsizetype p = 0;
  while (p < n) {
    QString item;
    // A quoted item may hold delimiters. After its closing quote, reading goes on at the next
    // character.
    if (AText.at(p) == QLatin1Char('"')) {
      // quoted: up to the closing quote, a doubled quote standing for one
      ++p;
      while (p < n) {
        if (AText.at(p) == QLatin1Char('"')) {
          if (p + 1 < n && AText.at(p + 1) == QLatin1Char('"')) {
            item += QLatin1Char('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += AText.at(p++);
      }
    } else {
      // An unquoted item runs to the next delimiter or the end: "a||b" gives "a", "", "b".
      const qsizetype start = p;
      while (p < n && AText.at(p) != QLatin1Char('|')) ++p;
      item = AText.mid(start, p - start);
    }
    result.append(item);
    if (p < n && AText.at(p) == QLatin1Char('|')) {
      ++p;
      // Without this, "a|" would give only "a" and the empty last line would be lost; an empty
      // text gives an empty list.
      if (p == n) result.append(QString());  // a trailing delimiter ends with an empty line
    }
  }
  return result;
}

TSynchAppointment::TSynchAppointment(IRDOAppointmentItem* IAppointment, const QString& ACategory,
                                     const QString& AMarker, const QString& AOrigDate) {
  OLEntryID = IAppointment->EntryID();
  OLGOID = IAppointment->GlobalAppointmentID().toUtf8();
  OLChecksum = IAppointment->LastModificationTime();
  Sensitivity = IAppointment->Sensitivity();
  Subject = IAppointment->Subject();
  Location = IAppointment->Location();
  BusyStatus = IAppointment->BusyStatus();
  Body = TrimControl(IAppointment->Body());
  Categories = IAppointment->Categories();
  AllDay = IAppointment->AllDayEvent();

  // All-day items use the plain start and end; timed items use the times in the item's own start
  // and end zones, which FindZone and SetZone restore on the way back.
  if (AllDay) {
    StartDateTime = IAppointment->Start();
    EndDateTime = IAppointment->End();
  } else {
    StartDateTime = IAppointment->StartInStartTimeZone();
    EndDateTime = IAppointment->EndInEndTimeZone();
  }

  // The Windows zone name is turned into an Olson name; an item with no start zone gets
  // DefaultTimezone.
  if (IRDOTimezonePtr zone = IAppointment->StartTimeZone()) {
    TTimezoneConverter::Create()->WindowsToOlsonTz(zone->Name(), Timezone);
  } else {
    Timezone = DefaultTimezone;
  }

  ReadRecipients(IAppointment);
  ReadRecurrenceFromOutlook(IAppointment, ACategory, AMarker, AOrigDate);

  // The sync category and the marker are taken out only after the recurrence is read, so the
  // server never sees them.
  Categories = RemoveCategory(Categories, ACategory);
  if (!AMarker.isEmpty()) Subject = RemoveMarker(Subject, AMarker);
}

void TSynchAppointment::ReadRecipients(IRDOAppointmentItem* IAppointment) {
  // Both lists are cleared first, so a failure part way through leaves only the recipients read so
  // far.
  Participants.clear();
  Resources.clear();
  try {
    IRDORecipientsPtr recipients = IAppointment->Recipients();
    const int count = recipients->Count();
    // Recipient indexes start at 1. The organizer is left out by its recipient flags.
    for (int i = 1; i <= count; ++i) {
      IRDORecipientPtr recipient = recipients->Item(i);
      const QVariant flags = recipient->Fields(QVariant::fromValue(PR_RECIPIENT_FLAGS));
      if (flags.isValid() && flags.toInt() == recipOrganizer) continue;

      // The SMTP address is preferred, with the recipient's own address as the fallback.
      QString address = recipient->Fields(DaslSmtpAddress).toString();
      if (address.isEmpty()) address = recipient->Address();
      QString name = recipient->Name();
      if (!address.isEmpty()) {
        const QString suffix = QStringLiteral(" (") + address + QLatin1Char(')');
        // A " (address)" suffix, as WriteRecipients builds it, is removed from the name
        // case-insensitively, so names do not grow on each round trip.
        const qsizetype at = name.indexOf(suffix, 0, Qt::CaseInsensitive);
        if (at >= 0) name.remove(at, suffix.length());
      } else {
        // Without any address, one is taken from the name and every match is removed from it.
        const QRegularExpressionMatch match = EmailInName().match(name);
        if (match.hasMatch()) {
          address = match.captured(1);
          name.remove(EmailInName());
        }
      }
      const QString line = EscapeField(name) + QLatin1Char('=') + EscapeField(address);
      if (recipient->Type() == olResource)
        Resources.append(line);
      else
        Participants.append(line);
    }
  } catch (const std::exception& e) {
    // Any error ends the reading of recipients; it is logged with the subject, and the record is
    // still built.
    WriteLog(ErrorClassName(e) + QStringLiteral(" error raised while analyzing recipients for: ") +
             Subject + QStringLiteral("\r\n") + ErrorMessage(e));
  }
}

TSynchAppointment::TSynchAppointment(const TNameValueList& AVandoraEntry,
                                     const QString& AOrigDate) {
  ReadServerIdentity(AVandoraEntry);
  Sensitivity = EntryIntStrict(AVandoraEntry, QStringLiteral("Sensitivity"));

  // The server UID is wrapped into a global object id, so both sides compare the same id.
  OLGOID = UIDToGlobalObjectID(AVandoraEntry.Value(QStringLiteral("UID"))).toUtf8();

  const QString startText = AVandoraEntry.Value(QStringLiteral("StartDateTime"));
  QString endText = AVandoraEntry.Value(QStringLiteral("EndDateTime"));
  // A start of eight characters (YYYYMMDD) makes an all-day record, and the end is cut to its date
  // part.
  if (startText.length() == 8) {
    endText = endText.left(8);
    AllDay = true;
  }

  Subject = AVandoraEntry.Value(QStringLiteral("Title"));
  Body = AVandoraEntry.Value(QStringLiteral("Description"));
  Location = AVandoraEntry.Value(QStringLiteral("Location"));
  BusyStatus = EntryIntStrict(AVandoraEntry, QStringLiteral("Availability"));
  Categories = AVandoraEntry.Value(QStringLiteral("Categories"));

  StartDateTime = TSynchTime(startText).DTValue();
  EndDateTime = TSynchTime(endText).DTValue();
  Timezone = AVandoraEntry.Value(QStringLiteral("Timezone"));
  Participants = TextToList(AVandoraEntry.Value(QStringLiteral("Participants")));
  Resources = TextToList(AVandoraEntry.Value(QStringLiteral("Resources")));

  // An end before the start is raised to the start. The all-day end then gets 1 added, which
  // GetVandoraData subtracts.
  if (EndDateTime < StartDateTime) EndDateTime = StartDateTime;
  if (AllDay) EndDateTime += 1;

  ReadRecurrenceFromEntry(AVandoraEntry, AOrigDate);
  // Set after ReadRecurrenceFromEntry, so the given series date is what the record keeps.
  RecurrenceOrigDate = AOrigDate;
}

void TSynchAppointment::SetZone(IRDOAppointmentItem* IAppointment, IRDOTimezone* AZone) const {
  IAppointment->SetStartTimeZone(AZone);
  IRDOTimezonePtr readBack = IAppointment->StartTimeZone();
  // The end zone is set to the zone the item reports after the start zone is set, not to AZone
  // itself.
  IAppointment->SetEndTimeZone(readBack.get());
}

IRDOTimezonePtr TSynchAppointment::FindZone(IRDOSession* ASession) const {
  if (Timezone.isEmpty()) return {};
  // The Windows name of the forward table first. A name beyond the table, or
  // one it gives no Windows name, takes the Windows name that CLDR gives the
  // zone, or the name itself where Windows uses it too ("UTC").
  IRDOTimezonesPtr zones = ASession->Timezones();
  // An empty name gives no zone without asking the session.
  const auto byName = [&zones](const QString& AName) -> IRDOTimezonePtr {
    return AName.isEmpty() ? IRDOTimezonePtr() : zones->ItemByName(AName);
  };
  QString windowsName;
  TTimezoneConverter::Create()->OlsonToWindowsTz(Timezone, windowsName);
  if (IRDOTimezonePtr zone = byName(windowsName)) return zone;
  // The CLDR look-up walks a long table: only for names the forward table misses.
  if (IRDOTimezonePtr zone =
          byName(QString::fromUtf8(QTimeZone::ianaIdToWindowsId(Timezone.toUtf8()))))
    return zone;
  // Last try: the Olson name itself; this may give no zone.
  return byName(Timezone);
}

void TSynchAppointment::UpdateOutlook(bool IsNew, IRDOAppointmentItem* IAppointment,
                                      IRDOSession* ASession) const {
  Q_UNUSED(IsNew);
  // A series master loses its old pattern first. WriteRecurrence rebuilds it only when
  // IsRecurring, so a record that no longer recurs becomes a single appointment.
  if (IAppointment->IsRecurring() && IAppointment->RecurrenceState() == olApptMaster)
    IAppointment->ClearRecurrencePattern();

  IAppointment->SetSubject(Subject);
  IAppointment->SetLocation(Location);
  IAppointment->SetBusyStatus(BusyStatus);
  IAppointment->SetBody(Body);
  IAppointment->SetAllDayEvent(AllDay);

  if (AllDay) {
    // All-day items take the session's current zone for both start and end.
    IRDOTimezonePtr local = ASession->Timezones()->CurrentTimeZone();
    SetZone(IAppointment, local.get());
    IAppointment->SetStart(StartDateTime);
    IAppointment->SetEnd(EndDateTime);
  } else {
    if (IRDOTimezonePtr zone = FindZone(ASession)) {
      SetZone(IAppointment, zone.get());
    } else if (!Timezone.isEmpty()) {
      // The item keeps its own zone (none: the local one); its times may be off.
      WriteLog(QStringLiteral("Time zone \"") + Timezone +
               QStringLiteral("\" not found in Outlook, the times are written without it for: ") +
               Subject);
    }
    // The times are set after the zone, so they are read in that zone.
    IAppointment->SetStartInStartTimeZone(StartDateTime);
    IAppointment->SetEndInEndTimeZone(EndDateTime);
  }

  WriteRecipients(IAppointment);

  // Sensitivity and categories are written only to single items and series masters, never to an
  // occurrence.
  const bool isOccurrence =
      IAppointment->IsRecurring() && IAppointment->RecurrenceState() != olApptMaster;
  if (!isOccurrence) {
    IAppointment->SetSensitivity(Sensitivity);
    IAppointment->SetCategories(Categories);
  }

  // The recurrence is written last, after all plain fields, and the item is saved once.
  if (IsRecurring) WriteRecurrence(IAppointment, ASession);
  IAppointment->Save();
}

void TSynchAppointment::WriteRecipients(IRDOAppointmentItem* IAppointment) const {
  IRDORecipientsPtr recipients = IAppointment->Recipients();
  // The recipients are cleared and rebuilt from both lists, so attendees found only in Outlook are
  // dropped.
  recipients->Clear();
  const auto add = [&recipients](const QStringList& ALines, int AType) {
    for (const QString& line : ALines) {
      // An empty line names nobody; it would only give a blank attendee.
      if (line.isEmpty()) continue;
      IRDORecipientPtr recipient = recipients->Add(QString());
      recipient->SetType(AType);
      // Splits at the first "="; a line without one is a bare name.
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq >= 0) {
        const QString name = UnescapeField(line.left(eq));
        const QString address = UnescapeField(line.mid(eq + 1));
        if (!address.isEmpty()) {
          // The display name gets the " (address)" suffix that ReadRecipients strips again.
          recipient->SetName(name + QStringLiteral(" (") + address + QLatin1Char(')'));
          recipient->SetAddress(address);
        } else {
          recipient->SetName(name);
        }
      } else {
        recipient->SetName(UnescapeField(line));
      }
      recipient->Resolve(false);
    }
  };
  // Participants go in as required attendees and resources as resources.
  add(Participants, olRequired);
  add(Resources, olResource);
}

QString TSynchAppointment::GetVandoraData() const {
  TNameValueList fields;
  // A wrapped id gives back the server UID; any other id is sent as its hexadecimal text.
  fields.SetValue(QStringLiteral("UID"), GlobalObjectIDToUID(QString::fromUtf8(OLGOID)));
  fields.SetValue(QStringLiteral("Title"), Subject);
  fields.SetValue(QStringLiteral("Description"), Body);
  fields.SetValue(QStringLiteral("Location"), Location);
  fields.SetValue(QStringLiteral("Availability"), QString::number(BusyStatus));
  fields.SetValue(QStringLiteral("Categories"), Categories);
  fields.SetValue(QStringLiteral("Participants"), ListToText(Participants));
  fields.SetValue(QStringLiteral("Resources"), ListToText(Resources));
  fields.SetValue(QStringLiteral("Sensitivity"), QString::number(Sensitivity));
  fields.SetValue(QStringLiteral("Timezone"), Timezone);
  if (AllDay) {
    fields.SetValue(QStringLiteral("StartDateTime"), DatePart(StartDateTime));
    // The end is taken back by 1 before its date is written.
    fields.SetValue(QStringLiteral("EndDateTime"), DatePart(EndDateTime - 1));
  } else {
    fields.SetValue(QStringLiteral("StartDateTime"), MinuteStamp(StartDateTime));
    fields.SetValue(QStringLiteral("EndDateTime"), MinuteStamp(EndDateTime));
  }
  if (IsRecurring) AddRecurrenceFields(fields);
  // Written whether or not the record recurs.
  fields.SetValue(QStringLiteral("RecurrenceOrigDate"), RecurrenceOrigDate);
  return BuildEntry(fields);
}
