#pragma once

// The Outlook access layer: the interfaces of the Outlook library "CalveroEx.dll"
// (session, stores, store, folders, items, item, appointment, contact, task,
// recipients, recurrence pattern, exceptions, time zones).
//
// Usage:
//   IRDOSessionPtr session = RedemptionLoader().new_RDOSession();   // RedemptionLoader.h
//   session->Logon();                                   // default profile ($CALVERO_STORE)
//   IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
//   IRDOMailPtr item = calendar->Items()->Add(olAppointmentItem);
//   if (auto appointment = QueryAs<IRDOAppointmentItem>(item)) {
//     appointment->SetSubject("Review");
//     appointment->SetStartTimeZone(
//         session->Timezones()->ItemByName("W. Europe Standard Time").get());
//     appointment->SetStartInStartTimeZone(start);  // TDateTime, DateTimeValue.h
//     appointment->SetEndInEndTimeZone(end);
//     appointment->Save();                          // entry id and modification time set
//   }
//
// The timed start and end of an appointment (the time in its own zone) are
// StartInStartTimeZone and EndInEndTimeZone; Start and End are local time.
// Setting a start moves the end along (the duration stays); set the end after it.
//
// Rules:
// - Every object is reference counted; hold it in a TComPtr (the ...Ptr aliases).
//   A different kind of an object is asked for with QueryAs<I>(object), which gives
//   null when the object is not of that kind (never dynamic_cast).
// - Every failure raises EOutlookError (ComBase.h) with a message.
// - Changes of an item are kept in memory until Save. Recipients and the
//   recurrence pattern belong to their item and are saved with it.
// - A session and everything reached through it belongs to one thread. Another
//   thread creates its own session and hands it the MAPIOBJECT of a logged-on
//   session; it then shares that logon and has its own database connection.
// - Date-time values are TDateTime: local time unless the name says UTC. An empty
//   date reads as NoDateValue (1 January 4501); writing 0 or NoDateValue clears it.
// - Indexes of collections are 1-based.

#include <QString>
#include <QStringList>
#include <QVariant>

#include "ComBase.h"
#include "DateTimeValue.h"

// Item types (Items::Add, Folder::DefaultItemType).
inline constexpr int olMailItem = 0;
inline constexpr int olAppointmentItem = 1;
inline constexpr int olContactItem = 2;
inline constexpr int olTaskItem = 3;

// Default folder kinds (GetDefaultFolder).
inline constexpr int olFolderDeletedItems = 3;
inline constexpr int olFolderCalendar = 9;
inline constexpr int olFolderContacts = 10;
inline constexpr int olFolderTasks = 13;

// Delete flags: 0 removes the item, 1 moves it to the store's Deleted Items
// (an item already there is removed).
inline constexpr int dfRemove = 0;
inline constexpr int dfMoveToDeletedItems = 1;

// Recurrence types, states and pattern end kinds.
inline constexpr int olRecursDaily = 0;
inline constexpr int olRecursWeekly = 1;
inline constexpr int olRecursMonthly = 2;
inline constexpr int olRecursMonthNth = 3;
inline constexpr int olRecursYearly = 5;
inline constexpr int olRecursYearNth = 6;
inline constexpr int olApptNotRecurring = 0;
inline constexpr int olApptMaster = 1;
inline constexpr int olApptOccurrence = 2;
inline constexpr int olApptException = 3;
inline constexpr int retAfterCount = 1;  // EndType: ends after Occurrences
inline constexpr int retByDate = 2;      // EndType: ends on PatternEndDate
inline constexpr int retNoEnd = 3;       // EndType: no end

// Recipient types and the flag value of the organiser (property 0x5FFD0003).
inline constexpr int olRequired = 1;
inline constexpr int olOptional = 2;
inline constexpr int olResource = 3;
inline constexpr int recipOrganizer = 3;

// Properties read by MAPI tag or DASL name (IRDOMail::Fields, IRDORecipient::Fields).
// A DASL name is the MAPI schema namespace followed by a path; Fields accepts
// the full name, the path alone ("/mapi/...") or the tag as a number.
inline const QString MapiSchemaNamespace = QStringLiteral("http://schemas.microsoft.com/mapi");
inline constexpr std::uint32_t PR_RECIPIENT_FLAGS = 0x5FFD0003;
inline constexpr std::uint32_t PR_SMTP_ADDRESS = 0x39FE001E;
inline const QString DaslSmtpAddress = MapiSchemaNamespace + QStringLiteral("/proptag/0x39FE001E");
inline const QString DaslClipStart =
    MapiSchemaNamespace + QStringLiteral("/id/{00062002-0000-0000-C000-000000000046}/82350040");
inline const QString DaslClipEnd =
    MapiSchemaNamespace + QStringLiteral("/id/{00062002-0000-0000-C000-000000000046}/82360040");
inline const QString DaslEmail1EX =
    MapiSchemaNamespace + QStringLiteral("/id/{00062004-0000-0000-C000-000000000046}/8084001F");
inline const QString DaslEmail2EX =
    MapiSchemaNamespace + QStringLiteral("/id/{00062004-0000-0000-C000-000000000046}/8094001F");
inline const QString DaslEmail3EX =
    MapiSchemaNamespace + QStringLiteral("/id/{00062004-0000-0000-C000-000000000046}/80A4001F");

// Folder policies of the embedded store (IRDOFolder2): they make a folder fail
// in a chosen way so that every stage of the access checks can be shown.
enum TFolderPolicy : int {
  fpNone = 0,
  fpRefuseCreate = 1,         // saving a new item, or moving one in, raises an error
  fpIgnoreSubjectChange = 2,  // saving an existing item keeps its old subject (a contact
                              // its old first and last name), silently
  fpRefuseDelete = 4,         // deleting an item raises an error
  fpMoveOnDelete = 8,         // deleting with dfRemove moves the item to Deleted Items
  fpRefuseSeriesChange = 16,  // saving an existing recurring series raises an error
};

class IRDOSession;
class IRDOSession2;
class IRDOStores;
class IRDOStore;
class IRDOFolder;
class IRDOFolder2;
class IRDOFolders;
class IRDOItems;
class IRDOMail;
class IRDOAppointmentItem;
class IRDOContactItem;
class IRDOTaskItem;
class IRDORecipients;
class IRDORecipient;
class IRDORecurrencePattern;
class IRDOExceptions;
class IRDOException;
class IRDOTimezones;
class IRDOTimezone;

using IInterfacePtr = TComPtr<IInterface>;
using IRDOSessionPtr = TComPtr<IRDOSession>;
using IRDOSession2Ptr = TComPtr<IRDOSession2>;
using IRDOStoresPtr = TComPtr<IRDOStores>;
using IRDOStorePtr = TComPtr<IRDOStore>;
using IRDOFolderPtr = TComPtr<IRDOFolder>;
using IRDOFolder2Ptr = TComPtr<IRDOFolder2>;
using IRDOFoldersPtr = TComPtr<IRDOFolders>;
using IRDOItemsPtr = TComPtr<IRDOItems>;
using IRDOMailPtr = TComPtr<IRDOMail>;
using IRDOAppointmentItemPtr = TComPtr<IRDOAppointmentItem>;
using IRDOContactItemPtr = TComPtr<IRDOContactItem>;
using IRDOTaskItemPtr = TComPtr<IRDOTaskItem>;
using IRDORecipientsPtr = TComPtr<IRDORecipients>;
using IRDORecipientPtr = TComPtr<IRDORecipient>;
using IRDORecurrencePatternPtr = TComPtr<IRDORecurrencePattern>;
using IRDOExceptionsPtr = TComPtr<IRDOExceptions>;
using IRDOExceptionPtr = TComPtr<IRDOException>;
using IRDOTimezonesPtr = TComPtr<IRDOTimezones>;
using IRDOTimezonePtr = TComPtr<IRDOTimezone>;

// The connection to the profile: its stores, folders and items.
class IRDOSession : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{E54C5168-AA8C-405F-9C14-A4037302BD9D}");
  // Opens the profile database. AProfileName empty: $CALVERO_STORE, else
  // $HOME/.CalveroEx/profile.sqlite; a path (with "/"): that database; a bare
  // name: $HOME/.CalveroEx/<name>.sqlite.
  // The other parameters exist for the callers' sake and change nothing.
  virtual void Logon(const QString& AProfileName = {}, const QString& APassword = {},
                     bool AShowDialog = false, bool ANewSession = false,
                     qintptr AParentWindowHandle = 0, bool ANoMail = false) = 0;
  virtual void Logoff() = 0;
  virtual bool LoggedOn() = 0;
  // The path of the profile database of this logon (empty before logon).
  virtual QString ProfileName() = 0;
  // The logon object; assigning it to a session of another thread makes that
  // session share the logon (it opens its own database connection).
  virtual IInterfacePtr MAPIOBJECT() = 0;
  virtual void SetMAPIOBJECT(IInterface* AObject) = 0;
  virtual IRDOStoresPtr Stores() = 0;
  // Raise EOutlookError when the id is unknown.
  virtual IRDOStorePtr GetStoreFromID(const QString& AStoreID) = 0;
  virtual IRDOFolderPtr GetFolderFromID(const QString& AEntryID, const QString& AStoreID = {}) = 0;
  virtual IRDOMailPtr GetMessageFromID(const QString& AEntryID, const QString& AStoreID = {}) = 0;
  // A default folder of the default store (olFolderCalendar, ...).
  virtual IRDOFolderPtr GetDefaultFolder(int AKind) = 0;
  virtual IRDOTimezonesPtr Timezones() = 0;
};

// A session of the embedded store that can gather many saves into one
// transaction (imports of thousands of items). Between BeginTransaction and
// CommitTransaction every save and deletion of the session joins the one
// transaction; RollbackTransaction (or Logoff) drops them all.
class IRDOSession2 : public IRDOSession {
 public:
  static constexpr TGUID IID = MakeGUID("{3F0B9C57-6E2A-4D81-B7C4-5A9E21D04F63}");
  // Raises EOutlookError when a transaction is open already.
  virtual void BeginTransaction() = 0;
  virtual void CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;
};

class IRDOStores : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{DDDB0021-3946-475F-994D-3559DED2BDAF}");
  virtual int Count() = 0;
  virtual IRDOStorePtr Item(int AIndex) = 0;
  virtual IRDOStorePtr DefaultStore() = 0;
  // The store to work with for an opened store (this store gives the same one).
  virtual IRDOStorePtr UnwrapStore(IRDOStore* AStore) = 0;
  // Creates a further store with the default folders.
  virtual IRDOStorePtr AddStore(const QString& AName) = 0;
};

class IRDOStore : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{63AF10BC-A0A3-438C-88F8-8EAE65C78A79}");
  virtual QString EntryID() = 0;  // the store id
  virtual QString Name() = 0;
  // The kind code of the store; this store never reports 7.
  virtual int StoreKind() = 0;
  virtual IRDOFolderPtr IPMRootFolder() = 0;
  virtual IRDOFolderPtr GetDefaultFolder(int AKind) = 0;
  virtual IRDOFolderPtr GetFolderFromID(const QString& AEntryID) = 0;
  virtual IRDOMailPtr GetMessageFromID(const QString& AEntryID) = 0;
};

class IRDOFolder : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{15B8597F-0A55-4361-AE8B-1F690BC61EE4}");
  virtual QString EntryID() = 0;
  virtual QString StoreID() = 0;
  virtual QString Name() = 0;
  virtual void SetName(const QString& AName) = 0;
  // The parent folder; null for the root folder of a store.
  virtual IRDOFolderPtr Parent() = 0;
  virtual IRDOStorePtr Store() = 0;
  virtual int DefaultItemType() = 0;
  virtual IRDOItemsPtr Items() = 0;
  virtual IRDOFoldersPtr Folders() = 0;
};

// A folder with the tree and policy operations of the embedded store.
class IRDOFolder2 : public IRDOFolder {
 public:
  static constexpr TGUID IID = MakeGUID("{4A34CF03-DB62-4D32-829A-B0079E16E28C}");
  // Names from the root, separated by "/" ("Calendar/Team").
  virtual QString FolderPath() = 0;
  // TFolderPolicy flags.
  virtual int Policies() = 0;
  virtual void SetPolicies(int APolicies) = 0;
  // Limits per item, 0 = none: saves beyond the limit raise an error; look-ups by
  // entry id beyond the limit find nothing.
  virtual int SaveLimit() = 0;
  virtual void SetSaveLimit(int ALimit) = 0;
  virtual int LookupLimit() = 0;
  virtual void SetLookupLimit(int ALimit) = 0;
};

class IRDOFolders : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{EA97DE21-64E7-416F-B95C-885D44BF0DAE}");
  virtual int Count() = 0;
  virtual IRDOFolderPtr Item(int AIndex) = 0;
  // A new subfolder holding items of the given type.
  virtual IRDOFolderPtr Add(const QString& AName, int ADefaultItemType) = 0;
};

// The items of a folder, or the result of Restrict. The list of items is taken
// when the collection is made (an item added later is not in it); Item(i)
// opens the item as it is stored now, or gives none if it was deleted since.
class IRDOItems : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{E201A29B-C003-4012-B25F-1F1D9CBEAE65}");
  virtual int Count() = 0;
  virtual IRDOMailPtr Item(int AIndex) = 0;
  // A new unsaved item of type olAppointmentItem, olContactItem or olTaskItem.
  virtual IRDOMailPtr Add(int AType) = 0;
  // The items that satisfy the filter: "SELECT columns FROM Folder WHERE condition"
  // or the condition alone. A condition compares properties (names in double
  // quotes for DASL names) with literals ('2026-12-14 00:00:00', 'text', numbers)
  // by = <> < <= > >= and combines them with AND, OR, NOT and parentheses.
  // Date-time literals are local time. Unknown syntax raises EOutlookError.
  virtual IRDOItemsPtr Restrict(const QString& AFilter) = 0;
  // The column list of the table before reading; it changes no result.
  virtual void SetColumns(const QString& AColumns) = 0;
  virtual QString Columns() = 0;
};

// Every item.
class IRDOMail : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{82AAA26E-B123-49C2-9DB2-353EECF7C396}");
  // Empty until the first save.
  virtual QString EntryID() = 0;
  virtual int ItemType() = 0;
  virtual QString MessageClass() = 0;
  // Local time of the last save (milliseconds, strictly increasing within a store).
  virtual TDateTime LastModificationTime() = 0;
  virtual TDateTime CreationTime() = 0;
  virtual QString Subject() = 0;
  virtual void SetSubject(const QString& AValue) = 0;
  virtual QString Body() = 0;
  virtual void SetBody(const QString& AValue) = 0;
  // "; "-separated list.
  virtual QString Categories() = 0;
  virtual void SetCategories(const QString& AValue) = 0;
  virtual int Sensitivity() = 0;
  virtual void SetSensitivity(int AValue) = 0;
  // 0 low, 1 normal, 2 high.
  virtual int Importance() = 0;
  virtual void SetImportance(int AValue) = 0;
  // The follow-up flag (0 none); new calendar items get 0 before their first save.
  virtual int FlagStatus() = 0;
  virtual void SetFlagStatus(int AValue) = 0;
  virtual IRDOFolderPtr Parent() = 0;
  virtual IRDOStorePtr Store() = 0;
  virtual void Save() = 0;
  // AFlags: dfRemove (0) or dfMoveToDeletedItems (1).
  virtual void Delete(int AFlags = dfRemove) = 0;
  // A property by MAPI tag (a number) or DASL name; an empty QVariant when missing.
  virtual QVariant Fields(const QVariant& ANameOrTag) = 0;
  virtual void SetFields(const QVariant& ANameOrTag, const QVariant& AValue) = 0;
  // The full DASL names of the properties held by name or tag that have no
  // operation of their own (those that SetFields wrote), in no set order.
  virtual QStringList FieldNames() = 0;
};

class IRDOAppointmentItem : public IRDOMail {
 public:
  static constexpr TGUID IID = MakeGUID("{4959BA11-F9D0-4E57-AA7E-125636EEE44A}");
  // The global object id as upper-case hexadecimal; generated at the first save
  // when none was written.
  virtual QString GlobalAppointmentID() = 0;
  virtual void SetGlobalAppointmentID(const QString& AValue) = 0;
  // 0 free, 1 tentative, 2 busy, 3 out of office.
  virtual int BusyStatus() = 0;
  virtual void SetBusyStatus(int AValue) = 0;
  virtual QString Location() = 0;
  virtual void SetLocation(const QString& AValue) = 0;
  virtual bool AllDayEvent() = 0;
  virtual void SetAllDayEvent(bool AValue) = 0;
  // Start and end in local time.
  virtual TDateTime Start() = 0;
  virtual void SetStart(TDateTime AValue) = 0;
  virtual TDateTime End() = 0;
  virtual void SetEnd(TDateTime AValue) = 0;
  virtual TDateTime StartUTC() = 0;
  virtual void SetStartUTC(TDateTime AValue) = 0;
  virtual TDateTime EndUTC() = 0;
  virtual void SetEndUTC(TDateTime AValue) = 0;
  // Start and end in the appointment's own zones (local time when it has none).
  virtual TDateTime StartInStartTimeZone() = 0;
  virtual void SetStartInStartTimeZone(TDateTime AValue) = 0;
  virtual TDateTime EndInEndTimeZone() = 0;
  virtual void SetEndInEndTimeZone(TDateTime AValue) = 0;
  // Null when the appointment has no zone. Setting a zone keeps the instant.
  virtual IRDOTimezonePtr StartTimeZone() = 0;
  virtual void SetStartTimeZone(IRDOTimezone* AValue) = 0;
  virtual IRDOTimezonePtr EndTimeZone() = 0;
  virtual void SetEndTimeZone(IRDOTimezone* AValue) = 0;
  virtual IRDORecipientsPtr Recipients() = 0;
  // True for the master, an occurrence and an exception of a series.
  virtual bool IsRecurring() = 0;
  virtual int RecurrenceState() = 0;
  // The pattern; asking a single appointment for it makes it a series (weekly on
  // the day of its start, no end) once the item is saved.
  virtual IRDORecurrencePatternPtr GetRecurrencePattern() = 0;
  // Makes the series a single appointment again; drops its exceptions.
  virtual void ClearRecurrencePattern() = 0;
};

// Text properties of a contact, in one list for the interface and its implementation.
#define CALVERO_CONTACT_TEXT_PROPERTIES(X)                                                        \
  X(Title)                                                                                        \
  X(FirstName)                                                                                    \
  X(MiddleName)                                                                                   \
  X(LastName)                                                                                     \
  X(JobTitle)                                                                                     \
  X(Department) X(CompanyName) X(BusinessAddressCity) X(BusinessAddressCountry)                   \
      X(BusinessAddressPostalCode) X(BusinessAddressPostOfficeBox) X(BusinessAddressState)        \
          X(BusinessAddressStreet) X(HomeAddressCity) X(HomeAddressCountry)                       \
              X(HomeAddressPostalCode) X(HomeAddressPostOfficeBox) X(HomeAddressState)            \
                  X(HomeAddressStreet) X(OtherAddressCity) X(OtherAddressCountry)                 \
                      X(OtherAddressPostalCode) X(OtherAddressPostOfficeBox) X(OtherAddressState) \
                          X(OtherAddressStreet) X(HomeTelephoneNumber) X(Home2TelephoneNumber)    \
                              X(BusinessTelephoneNumber) X(Business2TelephoneNumber)              \
                                  X(OtherTelephoneNumber) X(MobileTelephoneNumber)                \
                                      X(HomeFaxNumber) X(BusinessFaxNumber) X(OtherFaxNumber)     \
                                          X(BusinessHomePage) X(Email1Address)                    \
                                              X(Email1AddressType) X(Email1DisplayName)           \
                                                  X(Email2Address) X(Email2AddressType)           \
                                                      X(Email2DisplayName) X(Email3Address)       \
                                                          X(Email3AddressType)                    \
                                                              X(Email3DisplayName)

#define CALVERO_DECLARE_TEXT_PROPERTY(Name) \
  virtual QString Name() = 0;               \
  virtual void Set##Name(const QString& AValue) = 0;

class IRDOContactItem : public IRDOMail {
 public:
  static constexpr TGUID IID = MakeGUID("{DA18E730-205D-4CED-9E61-4DBBC35D2EE5}");
  CALVERO_CONTACT_TEXT_PROPERTIES(CALVERO_DECLARE_TEXT_PROPERTY)
  // A date; NoDateValue when none.
  virtual TDateTime Birthday() = 0;
  virtual void SetBirthday(TDateTime AValue) = 0;
  // Whole addresses as one text. Reading gives the text written last, or the text
  // made of the parts (street, postal code and city, state, country; CR LF
  // between lines); writing a part replaces a text written as a whole.
  virtual QString BusinessAddress() = 0;
  virtual void SetBusinessAddress(const QString& AValue) = 0;
  virtual QString HomeAddress() = 0;
  virtual void SetHomeAddress(const QString& AValue) = 0;
  virtual QString OtherAddress() = 0;
  virtual void SetOtherAddress(const QString& AValue) = 0;
  // 0 none, 1 home, 2 business, 3 other.
  virtual int SelectedMailingAddress() = 0;
  virtual void SetSelectedMailingAddress(int AValue) = 0;
  // The selected address (the business address when none is selected).
  virtual QString MailingAddress() = 0;
  virtual void SetMailingAddress(const QString& AValue) = 0;
  virtual QString MailingAddressCountry() = 0;
};

#undef CALVERO_DECLARE_TEXT_PROPERTY

class IRDOTaskItem : public IRDOMail {
 public:
  static constexpr TGUID IID = MakeGUID("{19C7D2A9-DCF8-4459-A142-11AC87397917}");
  // Dates; NoDateValue when none.
  virtual TDateTime DueDate() = 0;
  virtual void SetDueDate(TDateTime AValue) = 0;
  virtual TDateTime DateCompleted() = 0;
  virtual void SetDateCompleted(TDateTime AValue) = 0;
  virtual int PercentComplete() = 0;
  virtual void SetPercentComplete(int AValue) = 0;
  // 0 not started, 1 in progress, 2 complete, 3 waiting for someone else, 4 deferred.
  virtual int Status() = 0;
  virtual void SetStatus(int AValue) = 0;
  virtual bool Complete() = 0;
  virtual void SetComplete(bool AValue) = 0;
  // Complete, status 2, 100 percent, completed today.
  virtual void MarkComplete() = 0;
};

class IRDORecipients : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{9A4C8CD8-93B6-4007-BD82-E00B93C81BF4}");
  virtual int Count() = 0;
  virtual IRDORecipientPtr Item(int AIndex) = 0;
  // A new required attendee with that name.
  virtual IRDORecipientPtr Add(const QString& AName) = 0;
  virtual void Remove(int AIndex) = 0;
  virtual void Clear() = 0;
};

class IRDORecipient : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{5FC0DA5D-8822-4D66-881F-179DF2EED644}");
  virtual QString Name() = 0;
  virtual void SetName(const QString& AValue) = 0;
  virtual QString Address() = 0;
  virtual void SetAddress(const QString& AValue) = 0;
  // olRequired, olOptional, olResource.
  virtual int Type() = 0;
  virtual void SetType(int AValue) = 0;
  // Finds the e-mail address (the address, or one written inside the name) and
  // sets the SMTP property; true when one was found. Never shows a dialog.
  virtual bool Resolve(bool AShowDialog = false) = 0;
  virtual bool Resolved() = 0;
  // PR_RECIPIENT_FLAGS, PR_SMTP_ADDRESS (or its DASL name); empty QVariant when missing.
  virtual QVariant Fields(const QVariant& ANameOrTag) = 0;
  virtual void SetFields(const QVariant& ANameOrTag, const QVariant& AValue) = 0;
};

// The pattern of a series. Its values are written to the master with Save.
class IRDORecurrencePattern : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{B9A433F6-1E9A-411E-AE89-F0BC9C1B0826}");
  virtual int RecurrenceType() = 0;
  virtual void SetRecurrenceType(int AValue) = 0;
  virtual int Interval() = 0;
  virtual void SetInterval(int AValue) = 0;
  // 1 to 4, 5 for the last (types olRecursMonthNth, olRecursYearNth).
  virtual int Instance() = 0;
  virtual void SetInstance(int AValue) = 0;
  // 1 Sunday, 2 Monday, 4 Tuesday, ... 64 Saturday, summed.
  virtual int DayOfWeekMask() = 0;
  virtual void SetDayOfWeekMask(int AValue) = 0;
  virtual int DayOfMonth() = 0;
  virtual void SetDayOfMonth(int AValue) = 0;
  virtual int MonthOfYear() = 0;
  virtual void SetMonthOfYear(int AValue) = 0;
  // Minutes of one occurrence (from the master's start and end).
  virtual int Duration() = 0;
  virtual void SetDuration(int AValue) = 0;
  // The date of the first occurrence (midnight).
  virtual TDateTime PatternStartDate() = 0;
  virtual void SetPatternStartDate(TDateTime AValue) = 0;
  // The last date; writing it makes the series end by date.
  virtual TDateTime PatternEndDate() = 0;
  virtual void SetPatternEndDate(TDateTime AValue) = 0;
  // The number of occurrences; writing it makes the series end by count.
  virtual int Occurrences() = 0;
  virtual void SetOccurrences(int AValue) = 0;
  virtual bool NoEndDate() = 0;
  virtual void SetNoEndDate(bool AValue) = 0;
  // retAfterCount, retByDate or retNoEnd.
  virtual int EndType() = 0;
  // The occurrence on that date (any time of the day, local); raises EOutlookError
  // when the series has none that day or the master was not saved yet.
  virtual IRDOAppointmentItemPtr GetOccurrence(TDateTime ADate) = 0;
  virtual IRDOExceptionsPtr Exceptions() = 0;
};

class IRDOExceptions : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{A44CDA01-35D3-4ED7-8E44-B3C53C2A64D7}");
  virtual int Count() = 0;
  virtual IRDOExceptionPtr Item(int AIndex) = 0;
};

// A deleted or changed occurrence.
class IRDOException : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{CDD91DFE-3B13-4277-8262-145E8E746F27}");
  // The start the occurrence had in the series (local time).
  virtual TDateTime OriginalDate() = 0;
  virtual bool Deleted() = 0;
  // The changed occurrence; raises EOutlookError for a deleted one.
  virtual IRDOAppointmentItemPtr Item() = 0;
};

class IRDOTimezones : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{B601E446-D38C-4C0F-A5EE-A41D1421605D}");
  virtual int Count() = 0;
  virtual IRDOTimezonePtr Item(int AIndex) = 0;
  // By Windows key name ("W. Europe Standard Time"); null when unknown.
  virtual IRDOTimezonePtr ItemByName(const QString& AName) = 0;
  // The zone of the machine.
  virtual IRDOTimezonePtr CurrentTimeZone() = 0;
};

class IRDOTimezone : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{E8CFAD23-3D11-4166-B4F6-0FE879E47D27}");
  // The Windows key name.
  virtual QString Name() = 0;
  // The IANA name of the zone behind it.
  virtual QString IanaName() = 0;
  // A universal time as the wall-clock time of this zone and back; the
  // session's UTC to local time conversion is CurrentTimeZone()->UtcToLocalTime.
  virtual TDateTime UtcToLocalTime(TDateTime AUtc) = 0;
  virtual TDateTime LocalTimeToUtc(TDateTime ALocal) = 0;
};
