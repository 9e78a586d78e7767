#pragma once

// The stored content of one item (appointment, contact, task, or a changed or
// deleted occurrence of a series).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "DateTimeValue.h"
#include "Recurrence.h"

struct TRecipientData {
  QString Name;
  QString Address;
  QString Smtp;
  int Type = 1;   // olRequired
  int Flags = 1;  // PR_RECIPIENT_FLAGS; recipOrganizer for the organiser
  bool Resolved = false;
};

using TRecipientList = QList<std::shared_ptr<TRecipientData>>;

// The stored columns of an item beyond those that place it (id, store,
// folder, series, original date, deleted flag, item type), one bit each. An
// item read with a column list holds only the columns of its bits; the other
// members keep their defaults.
using TItemColumns = quint32;
enum : TItemColumns {
  icEntryID = 1u << 0,
  icCreated = 1u << 1,
  icLastMod = 1u << 2,
  icSubject = 1u << 3,
  icBody = 1u << 4,
  icCategories = 1u << 5,
  icSensitivity = 1u << 6,
  icImportance = 1u << 7,
  icFlagStatus = 1u << 8,
  icStartUtc = 1u << 9,
  icEndUtc = 1u << 10,
  icAllDay = 1u << 11,
  icStartTz = 1u << 12,
  icEndTz = 1u << 13,
  icBusy = 1u << 14,
  icLocation = 1u << 15,
  icGlobalId = 1u << 16,
  icRecurrence = 1u << 17,
  icClipStart = 1u << 18,
  icClipEnd = 1u << 19,
  icRecipients = 1u << 20,
  icProps = 1u << 21,
  icSaveCount = 1u << 22,
  icLookupCount = 1u << 23,
  icAllColumns = (1u << 24) - 1,
};

struct TItemData {
  qint64 Id = 0;  // 0 until saved
  QString EntryID;
  qint64 StoreId = 0;
  qint64 FolderId = 0;     // 0 for the exceptions of a series
  qint64 MasterId = 0;     // the series of an exception
  TDateTime OrigDate = 0;  // an exception's start in the series (local wall clock)
  bool Deleted = false;    // a deleted occurrence
  int ItemType = 0;
  qint64 Created = 0;  // ms since the epoch, UTC
  qint64 LastMod = 0;

  QString Subject;
  QString Body;
  QString Categories;
  int Sensitivity = 0;
  int Importance = 1;
  int FlagStatus = 0;

  // Appointments.
  TDateTime StartUtc = 0;
  TDateTime EndUtc = 0;
  bool AllDay = false;
  QString StartTz;  // Windows key names, empty for none
  QString EndTz;
  int BusyStatus = 2;
  QString Location;
  QString GlobalId;
  std::optional<TRecurrenceRule> Recurrence;
  TDateTime ClipStartUtc = 0;
  TDateTime ClipEndUtc = 0;
  TRecipientList Recipients;

  // Contact and task fields and further properties by name.
  QVariantMap Props;

  int SaveCount = 0;
  int LookupCount = 0;
  // Not stored: the next save drops every changed and deleted occurrence
  // (the pattern was cleared, perhaps made anew since).
  bool DropExceptions = false;
  // The columns this data holds: all but for an item read with a column list.
  TItemColumns Columns = icAllColumns;
  // Not stored: for an item that holds part of its columns, the count of the
  // items of its collection's walk that had to read their whole row.
  std::shared_ptr<int> WholeReads;
  // Not stored: an item read with a column list may hold the props column as
  // read instead of Props (without icProps in Columns), until a property is
  // asked for: a walk that asks for none need not decode it.
  QByteArray PropsText;  // UTF-8
  bool PropsPending = false;
  // Props from PropsText, when they are pending.
  void DecodeProps();

  // A copy that shares no recipient with this one.
  TItemData Clone() const;
};

QString RecipientsToJson(const TRecipientList& ARecipients);
TRecipientList RecipientsFromJson(const QString& AText);
QString PropsToJson(const QVariantMap& AProps);
QVariantMap PropsFromJson(const QString& AText);
