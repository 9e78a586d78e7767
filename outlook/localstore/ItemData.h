#pragma once

// The stored content of one item (appointment, contact, task, or a changed or
// deleted occurrence of a series).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// The further properties of an item by name. Read from the store they stay
// the stored JSON text until a property is asked for; a read then parses the
// text once, and the whole map is made only when it is changed or walked.
// Values read either way are the same.
// Not for use from two threads at once (reads fill the cache).
class TItemProps {
 public:
  TItemProps() = default;
  TItemProps(QVariantMap AMap) : fMap(std::move(AMap)), fState(psMap) {}
  // From stored JSON text in UTF-8; empty or malformed text holds nothing.
  static TItemProps FromJson(QByteArray AText);

  QVariant value(const QString& AName) const;
  // The same for a name given in Latin-1, read without making a QString of it.
  QVariant value(QLatin1String AName) const;
  bool contains(const QString& AName) const;
  qsizetype size() const;
  bool isEmpty() const { return size() == 0; }
  void insert(const QString& AName, const QVariant& AValue) { Edit().insert(AName, AValue); }
  void remove(const QString& AName) { Edit().remove(AName); }
  // All properties.
  const QVariantMap& Map() const;
  // The memory held, roughly.
  qsizetype MemorySize() const;

 private:
  enum TState { psText, psIndex, psMap };
  // The parsed values by name, sorted by name, each name once.
  using TIndex = std::vector<std::pair<QString, QVariant>>;
  const TIndex& Index() const;
  template <class TName>
  const QVariant* Find(const TName& AName) const;
  template <class TName>
  QVariant ValueOf(const TName& AName) const;
  QVariantMap& Edit();

  mutable QByteArray fText;
  mutable TIndex fIndex;
  mutable QVariantMap fMap;
  mutable TState fState = psMap;
};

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
  TItemProps Props;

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

  // A copy that shares no recipient with this one.
  TItemData Clone() const;
};

QString RecipientsToJson(const TRecipientList& ARecipients);
TRecipientList RecipientsFromJson(const QString& AText);
QString PropsToJson(const TItemProps& AProps);
