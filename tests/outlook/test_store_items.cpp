// The embedded store: folders, identifiers, modification times, the round trip
// of every property the item records use, deleting, policies and logons shared
// between sessions.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include "FolderPicker.h"
#include "StoreFixture.h"

namespace {

TDateTime At(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0) {
  return EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, 0, 0);
}

// Each test gets its own temporary store and one session. TearDown releases that session before
// the fixture's members go.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Session = Store.NewSession(); }
  void TearDown() override { Session.reset(); }

  IRDOFolderPtr Folder(int AKind) { return Session->GetDefaultFolder(AKind); }
  // Adds an unsaved item of AType to the default folder of AKind and queries it as T.
  template <class T>
  TComPtr<T> Add(int AKind, int AType) {
    return QueryAs<T>(Folder(AKind)->Items()->Add(AType));
  }
  template <class T>
  TComPtr<T> Reopen(IRDOMail* AItem) {
    // A second session: nothing comes from the first one's memory.
    IRDOSessionPtr other = Store.NewSession();
    // The lookup uses the entry ID, so the item must have been saved first.
    return QueryAs<T>(other->GetMessageFromID(AItem->EntryID()));
  }

  TTempStore Store;
  IRDOSessionPtr Session;
};

// The single default store has an upper-case hex ID, and UnwrapStore answers the same store.
TEST_F(StoreTest, DefaultStoreFoldersAndTree) {
  IRDOStoresPtr stores = Session->Stores();
  ASSERT_EQ(stores->Count(), 1);
  IRDOStorePtr store = stores->Item(1);
  const QRegularExpression hex(QStringLiteral("^[0-9A-F]+$"));
  EXPECT_TRUE(hex.match(store->EntryID()).hasMatch());
  EXPECT_NE(store->StoreKind(), 7);
  EXPECT_EQ(stores->UnwrapStore(store.get())->EntryID(), store->EntryID());

  struct {
    int Kind, Type;
    const char* Name;
  } defaults[] = {{olFolderCalendar, olAppointmentItem, "Calendar"},
                  {olFolderContacts, olContactItem, "Contacts"},
                  {olFolderTasks, olTaskItem, "Tasks"},
                  {olFolderDeletedItems, olMailItem, "Deleted Items"}};
  // Each default folder has its expected name and item type, belongs to the store, and has a hex
  // ID. It is found again by its ID pair and hangs under the store's IPM root.
  for (const auto& d : defaults) {
    IRDOFolderPtr folder = Folder(d.Kind);
    EXPECT_EQ(folder->Name(), QLatin1String(d.Name));
    EXPECT_EQ(folder->DefaultItemType(), d.Type);
    EXPECT_EQ(folder->StoreID(), store->EntryID());
    EXPECT_TRUE(hex.match(folder->EntryID()).hasMatch());
    EXPECT_EQ(Session->GetFolderFromID(folder->EntryID(), store->EntryID())->Name(),
              folder->Name());
    EXPECT_EQ(folder->Parent()->EntryID(), store->IPMRootFolder()->EntryID());
  }
  // IDs are the store's ID, the kind (folder 1, item 2) in two and a running
  // number in sixteen hexadecimal digits.
  const QRegularExpression form(QRegularExpression::anchoredPattern(
      QRegularExpression::escape(store->EntryID()) + QStringLiteral("(0[12])([0-9A-F]{16})")));
  const auto match = [&](const QString& AID) { return form.match(AID); };
  auto first = Add<IRDOContactItem>(olFolderContacts, olContactItem);
  first->Save();
  auto next = Add<IRDOContactItem>(olFolderContacts, olContactItem);
  next->Save();
  const QRegularExpressionMatch folderID = match(Folder(olFolderContacts)->EntryID());
  const QRegularExpressionMatch firstID = match(first->EntryID()), nextID = match(next->EntryID());
  ASSERT_TRUE(folderID.hasMatch() && firstID.hasMatch() && nextID.hasMatch())
      << first->EntryID().toStdString();
  EXPECT_EQ(folderID.captured(1), "01");
  EXPECT_EQ(firstID.captured(1), "02");
  // Two contacts saved one after the other get numbers exactly 1 apart.
  EXPECT_EQ(nextID.captured(2).toULongLong(nullptr, 16),
            firstID.captured(2).toULongLong(nullptr, 16) + 1);
  // Until a number ends in a letter, which is written in upper case.
  QString lettered;
  // Numbers rise by one, so sixteen saves cover every last hex digit and at least one ends in A to
  // F. The upper-case-only pattern must then still match.
  for (int i = 0; i < 16 && (lettered.isEmpty() ||
                             !QStringLiteral("ABCDEF").contains(lettered.back().toUpper()));
       ++i) {
    auto more = Add<IRDOContactItem>(olFolderContacts, olContactItem);
    more->Save();
    lettered = more->EntryID();
  }
  EXPECT_TRUE(match(lettered).hasMatch()) << lettered.toStdString();

  // A second store "Archive" gets a Team folder under its calendar. FolderTree lists both stores
  // as "store:path", with the default store named "Personal Folders".
  IRDOStorePtr second = stores->AddStore(QStringLiteral("Archive"));
  IRDOFolderPtr team = second->GetDefaultFolder(olFolderCalendar)
                           ->Folders()
                           ->Add(QStringLiteral("Team"), olAppointmentItem);
  QStringList paths;
  for (const TFolderTreeEntry& entry : FolderTree(Session.get())) {
    paths << entry.StoreName + QLatin1Char(':') + entry.Path;
  }
  EXPECT_TRUE(paths.contains(QStringLiteral("Archive:Calendar/Team")))
      << paths.join(' ').toStdString();
  EXPECT_TRUE(paths.contains(QStringLiteral("Personal Folders:Tasks")));
  // Looking up Team with the first store's ID throws instead of finding it.
  EXPECT_THROW(Session->GetFolderFromID(team->EntryID(), store->EntryID()), ECalveroError);
  EXPECT_EQ(Session->Stores()->Count(), 2);
}

TEST_F(StoreTest, AppointmentRoundTrip) {
  auto item = Add<IRDOAppointmentItem>(olFolderCalendar, olAppointmentItem);
  const QString goid = QStringLiteral(
      "040000008200E00074C5B7101A82E00800000000000000000000000000000000000000000D0000007643616C2D55"
      "696401000000616263");
  // The ID is written in lower case and read back in upper case.
  item->SetGlobalAppointmentID(goid.toLower());
  item->SetFlagStatus(0);
  item->SetSubject(QStringLiteral("Review | = [x]"));
  item->SetBody(QStringLiteral("line 1\r\nline 2"));
  item->SetLocation(QStringLiteral("Room 4"));
  item->SetCategories(QStringLiteral("Work; Sync"));
  item->SetSensitivity(2);
  item->SetBusyStatus(3);
  item->SetAllDayEvent(false);
  IRDOTimezonesPtr zones = Session->Timezones();
  IRDOTimezonePtr tokyo = zones->ItemByName(QStringLiteral("Tokyo Standard Time"));
  ASSERT_TRUE(tokyo);
  EXPECT_FALSE(zones->ItemByName(QStringLiteral("Nowhere Standard Time")));
  item->SetStartTimeZone(tokyo.get());
  // The end zone is taken from the start zone getter, so the getter must return the zone just set.
  item->SetEndTimeZone(item->StartTimeZone().get());
  item->SetStartInStartTimeZone(At(2012, 3, 5, 14, 0));
  item->SetEndInEndTimeZone(At(2012, 3, 5, 15, 30));
  IRDORecipientsPtr recipients = item->Recipients();
  // Ann is added without text and named afterwards. The room is parsed from "Name <address>" and
  // resolves, while "Boss" has no address and is flagged as organizer but does not resolve.
  IRDORecipientPtr ann = recipients->Add(QString());
  ann->SetType(olRequired);
  ann->SetName(QStringLiteral("Ann Lee (ann@example.com)"));
  ann->SetAddress(QStringLiteral("ann@example.com"));
  ann->Resolve();
  IRDORecipientPtr room = recipients->Add(QStringLiteral("Room 4 <room4@example.com>"));
  room->SetType(olResource);
  EXPECT_TRUE(room->Resolve());
  IRDORecipientPtr boss = recipients->Add(QStringLiteral("Boss"));
  boss->SetFields(PR_RECIPIENT_FLAGS, recipOrganizer);
  EXPECT_FALSE(boss->Resolve());
  item->Save();

  auto back = Reopen<IRDOAppointmentItem>(item.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GlobalAppointmentID(), goid);
  EXPECT_EQ(back->Subject(), QStringLiteral("Review | = [x]"));
  EXPECT_EQ(back->Body(), QStringLiteral("line 1\r\nline 2"));
  EXPECT_EQ(back->Location(), QStringLiteral("Room 4"));
  EXPECT_EQ(back->Categories(), QStringLiteral("Work; Sync"));
  EXPECT_EQ(back->Sensitivity(), 2);
  EXPECT_EQ(back->BusyStatus(), 3);
  EXPECT_EQ(back->FlagStatus(), 0);
  EXPECT_FALSE(back->AllDayEvent());
  EXPECT_EQ(back->StartTimeZone()->Name(), QStringLiteral("Tokyo Standard Time"));
  EXPECT_EQ(back->EndTimeZone()->Name(), QStringLiteral("Tokyo Standard Time"));
  EXPECT_EQ(back->StartInStartTimeZone(), At(2012, 3, 5, 14, 0));
  EXPECT_EQ(back->EndInEndTimeZone(), At(2012, 3, 5, 15, 30));
  EXPECT_EQ(back->StartUTC(), At(2012, 3, 5, 5, 0));  // Tokyo is UTC+9
  // The clip start equals StartUTC. The named property read next holds 06:30, the 15:30 end less
  // the same nine hours.
  EXPECT_EQ(back->Fields(DaslClipStart).toDouble(), At(2012, 3, 5, 5, 0));
  EXPECT_EQ(back->Fields(QStringLiteral("/mapi/id/{00062002-0000-0000-C000-000000000046}/82360040"))
                .toDouble(),
            At(2012, 3, 5, 6, 30));
  // Start is StartUTC converted into the current local zone.
  EXPECT_EQ(Session->Timezones()->CurrentTimeZone()->UtcToLocalTime(back->StartUTC()),
            back->Start());
  EXPECT_FALSE(back->IsRecurring());
  EXPECT_EQ(back->RecurrenceState(), olApptNotRecurring);

  // Recipients keep their order. Ann's SMTP address is readable by both the DASL name and the tag.
  // The organizer has no SMTP address at all, and Ann's flags read 1.
  IRDORecipientsPtr list = back->Recipients();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Item(1)->Name(), QStringLiteral("Ann Lee (ann@example.com)"));
  EXPECT_EQ(list->Item(1)->Fields(DaslSmtpAddress).toString(), QStringLiteral("ann@example.com"));
  EXPECT_EQ(list->Item(1)->Fields(PR_SMTP_ADDRESS).toString(), QStringLiteral("ann@example.com"));
  EXPECT_EQ(list->Item(1)->Type(), olRequired);
  EXPECT_EQ(list->Item(2)->Type(), olResource);
  EXPECT_EQ(list->Item(2)->Address(), QStringLiteral("room4@example.com"));
  EXPECT_EQ(list->Item(3)->Fields(PR_RECIPIENT_FLAGS).toInt(), recipOrganizer);
  EXPECT_FALSE(list->Item(3)->Fields(PR_SMTP_ADDRESS).isValid());
  EXPECT_EQ(list->Item(1)->Fields(PR_RECIPIENT_FLAGS).toInt(), 1);

  // Clearing the list and saving must leave no recipients in the store, not just in memory.
  list->Clear();
  back->Save();
  EXPECT_EQ(Reopen<IRDOAppointmentItem>(back.get())->Recipients()->Count(), 0);
}

TEST_F(StoreTest, AllDayAppointmentAndNewItemDefaults) {
  auto item = Add<IRDOAppointmentItem>(olFolderCalendar, olAppointmentItem);
  // An unsaved item has no entry ID and no start zone.
  EXPECT_TRUE(item->EntryID().isEmpty());
  EXPECT_FALSE(item->StartTimeZone());
  item->SetAllDayEvent(true);
  IRDOTimezonePtr local = Session->Timezones()->CurrentTimeZone();
  item->SetStartTimeZone(local.get());
  item->SetEndTimeZone(item->StartTimeZone().get());
  // An all-day event from 5 to 7 March comes back with the same midnight start and end.
  item->SetStart(At(2012, 3, 5));
  item->SetEnd(At(2012, 3, 7));
  item->Save();
  auto back = Reopen<IRDOAppointmentItem>(item.get());
  EXPECT_TRUE(back->AllDayEvent());
  EXPECT_EQ(back->Start(), At(2012, 3, 5));
  EXPECT_EQ(back->End(), At(2012, 3, 7));
  // A global object id is generated for a new appointment without one.
  EXPECT_TRUE(
      back->GlobalAppointmentID().startsWith(QStringLiteral("040000008200E00074C5B7101A82E008")));
  EXPECT_EQ(back->GlobalAppointmentID().size(), 112);

  // An end before the start makes Save throw. "XYZ" is refused as an ID, and Fields refuses a bare
  // name like "Subject".
  item->SetEnd(At(2012, 3, 4));
  EXPECT_THROW(item->Save(), ECalveroError);
  EXPECT_THROW(item->SetGlobalAppointmentID(QStringLiteral("XYZ")), ECalveroError);
  EXPECT_THROW(item->Fields(QStringLiteral("Subject")), ECalveroError);
}

TEST_F(StoreTest, ContactRoundTrip) {
  auto contact = Add<IRDOContactItem>(olFolderContacts, olContactItem);
  int n = 0;
  QHash<QString, QString> written;
// Each text property gets its name plus a running number, so no two properties share a value. A
// swapped property would then fail its check.
#define SET_TEXT(Name)                                                         \
  written.insert(QStringLiteral(#Name), QStringLiteral(#Name "-%1").arg(++n)); \
  contact->Set##Name(written.value(QStringLiteral(#Name)));
  CALVERO_CONTACT_TEXT_PROPERTIES(SET_TEXT)
#undef SET_TEXT
  contact->SetBirthday(At(1980, 2, 29));
  contact->SetBody(QStringLiteral("Remark"));
  contact->SetSensitivity(1);
  contact->SetFields(DaslEmail1EX, QStringLiteral("ann@exchange.example"));
  // Selector 3 comes back as such and picks the Other address parts: country and street are read
  // from the OtherAddress values written above.
  contact->SetSelectedMailingAddress(3);
  contact->Save();

  auto back = Reopen<IRDOContactItem>(contact.get());
  ASSERT_TRUE(back);
#define CHECK_TEXT(Name) EXPECT_EQ(back->Name(), written.value(QStringLiteral(#Name))) << #Name;
  CALVERO_CONTACT_TEXT_PROPERTIES(CHECK_TEXT)
#undef CHECK_TEXT
  EXPECT_EQ(back->Birthday(), At(1980, 2, 29));
  EXPECT_EQ(back->Body(), QStringLiteral("Remark"));
  EXPECT_EQ(back->Sensitivity(), 1);
  EXPECT_EQ(back->Fields(DaslEmail1EX).toString(), QStringLiteral("ann@exchange.example"));
  EXPECT_FALSE(back->Fields(DaslEmail2EX).isValid());
  EXPECT_EQ(back->SelectedMailingAddress(), 3);
  EXPECT_EQ(back->MailingAddressCountry(), written.value(QStringLiteral("OtherAddressCountry")));
  EXPECT_TRUE(
      back->MailingAddress().startsWith(written.value(QStringLiteral("OtherAddressStreet"))));

  // An address written as one text is read as written until a part changes.
  back->SetSelectedMailingAddress(2);
  back->SetMailingAddress(QStringLiteral("Main Street 1\r\n12345 Town"));
  back->SetBirthday(0);
  back->Save();
  auto again = Reopen<IRDOContactItem>(back.get());
  EXPECT_EQ(again->BusinessAddress(), QStringLiteral("Main Street 1\r\n12345 Town"));
  EXPECT_EQ(again->Birthday(), NoDateValue);
  // Changing one part rebuilds the address from its parts, so the new city shows up in it.
  again->SetBusinessAddressCity(QStringLiteral("City"));
  EXPECT_TRUE(again->BusinessAddress().contains(QStringLiteral("City")));
}

TEST_F(StoreTest, TaskRoundTripAndCompletion) {
  auto task = Add<IRDOTaskItem>(olFolderTasks, olTaskItem);
  task->SetSubject(QStringLiteral("Report"));
  task->SetDueDate(At(2012, 3, 5));
  task->SetImportance(2);
  task->SetStatus(3);
  task->SetPercentComplete(50);
  task->Save();
  auto back = Reopen<IRDOTaskItem>(task.get());
  EXPECT_EQ(back->Subject(), QStringLiteral("Report"));
  EXPECT_EQ(back->DueDate(), At(2012, 3, 5));
  // A task never completed reads its completion date as NoDateValue.
  EXPECT_EQ(back->DateCompleted(), NoDateValue);
  EXPECT_EQ(back->Importance(), 2);
  EXPECT_EQ(back->Status(), 3);
  EXPECT_EQ(back->PercentComplete(), 50);
  EXPECT_FALSE(back->Complete());

  // MarkComplete sets status 2 and 100 percent. The completion date set after it is kept, and a
  // due date of 0 reads back as NoDateValue.
  back->MarkComplete();
  back->SetDateCompleted(At(2012, 3, 6));
  back->SetDueDate(0);
  back->Save();
  auto done = Reopen<IRDOTaskItem>(back.get());
  EXPECT_TRUE(done->Complete());
  EXPECT_EQ(done->Status(), 2);
  EXPECT_EQ(done->PercentComplete(), 100);
  EXPECT_EQ(done->DateCompleted(), At(2012, 3, 6));
  EXPECT_EQ(done->DueDate(), NoDateValue);
  // Percentages above 100 are refused when set.
  EXPECT_THROW(done->SetPercentComplete(101), ECalveroError);
}

TEST_F(StoreTest, EntryIdsAndModificationTimesStrictlyIncrease) {
  IRDOItemsPtr items = Folder(olFolderTasks)->Items();
  QSet<QString> ids;
  TDateTime last = 0;
  // The task is created before the loop but first saved in iteration 0. Each save of a new item
  // and each resave must give a later time than the save before it.
  auto task = QueryAs<IRDOTaskItem>(items->Add(olTaskItem));
  for (int i = 0; i < 50; ++i) {
    auto other = QueryAs<IRDOTaskItem>(items->Add(olTaskItem));
    other->Save();
    ids.insert(other->EntryID());
    EXPECT_GT(other->LastModificationTime(), last);
    last = other->LastModificationTime();
    task->SetSubject(QString::number(i));
    task->Save();
    EXPECT_GT(task->LastModificationTime(), last);
    last = task->LastModificationTime();
  }
  // There are 50 distinct IDs, and the folder's 51 items are those 50 plus the repeatedly saved
  // task.
  EXPECT_EQ(ids.size(), 50);
  const QRegularExpression hex(QStringLiteral("^[0-9A-F]+$"));
  EXPECT_TRUE(hex.match(task->EntryID()).hasMatch());
  EXPECT_TRUE(task->EntryID().startsWith(Session->Stores()->DefaultStore()->EntryID()));
  EXPECT_EQ(Folder(olFolderTasks)->Items()->Count(), 51);
}

TEST_F(StoreTest, DeleteFlags) {
  IRDOFolderPtr calendar = Folder(olFolderCalendar);
  IRDOFolderPtr deleted = Folder(olFolderDeletedItems);
  auto moved = QueryAs<IRDOAppointmentItem>(calendar->Items()->Add(olAppointmentItem));
  moved->Save();
  auto removed = QueryAs<IRDOAppointmentItem>(calendar->Items()->Add(olAppointmentItem));
  removed->Save();
  const QString movedId = moved->EntryID(), removedId = removed->EntryID();

  // Moving puts the item in Deleted Items, while dfRemove erases it so its ID no longer resolves.
  moved->Delete(dfMoveToDeletedItems);
  removed->Delete(dfRemove);
  EXPECT_EQ(calendar->Items()->Count(), 0);
  IRDOMailPtr inBin = Session->GetMessageFromID(movedId);
  EXPECT_EQ(inBin->Parent()->EntryID(), deleted->EntryID());
  EXPECT_THROW(Session->GetMessageFromID(removedId), ECalveroError);

  // Deleting from Deleted Items removes the item.
  inBin->Delete(dfMoveToDeletedItems);
  EXPECT_THROW(Session->GetMessageFromID(movedId), ECalveroError);
  EXPECT_THROW(inBin->Delete(7), ECalveroError);
}

TEST_F(StoreTest, FolderPoliciesShowEachFailure) {
  IRDOFolder2Ptr tasks = QueryAs<IRDOFolder2>(Folder(olFolderTasks));
  auto task = QueryAs<IRDOTaskItem>(tasks->Items()->Add(olTaskItem));
  task->SetSubject(QStringLiteral("Calvero"));
  task->Save();

  // Policies are set one at a time, each replacing the one before.
  tasks->SetPolicies(fpRefuseCreate);
  EXPECT_THROW(QueryAs<IRDOTaskItem>(tasks->Items()->Add(olTaskItem))->Save(), ECalveroError);

  // The save succeeds, but the subject goes back to the stored one both in memory and in the
  // store.
  tasks->SetPolicies(fpIgnoreSubjectChange);
  task->SetSubject(QStringLiteral("Changed"));
  EXPECT_NO_THROW(task->Save());
  EXPECT_EQ(task->Subject(), QStringLiteral("Calvero"));
  EXPECT_EQ(Reopen<IRDOTaskItem>(task.get())->Subject(), QStringLiteral("Calvero"));

  tasks->SetPolicies(fpRefuseDelete);
  EXPECT_THROW(task->Delete(dfRemove), ECalveroError);
  EXPECT_NO_THROW(Session->GetMessageFromID(task->EntryID()));

  // This policy turns dfRemove into a move to Deleted Items.
  tasks->SetPolicies(fpMoveOnDelete);
  auto moved = QueryAs<IRDOTaskItem>(tasks->Items()->Add(olTaskItem));
  moved->Save();
  moved->Delete(dfRemove);
  IRDOMailPtr inBin = Session->GetMessageFromID(moved->EntryID());
  EXPECT_EQ(inBin->Parent()->EntryID(), Folder(olFolderDeletedItems)->EntryID());

  tasks->SetPolicies(fpNone);
  // The task has been saved twice, once at the start and once under the subject policy, so a third
  // save exceeds the limit of 2. After the limit is set to 0 a save succeeds again.
  tasks->SetSaveLimit(2);  // the item was saved twice already
  EXPECT_THROW(task->Save(), ECalveroError);
  tasks->SetSaveLimit(0);

  // With a lookup limit of 1, the first lookup of the fresh item succeeds and the second throws.
  // The policy value 64 is refused.
  tasks->SetLookupLimit(1);
  auto fresh = QueryAs<IRDOTaskItem>(tasks->Items()->Add(olTaskItem));
  fresh->Save();
  EXPECT_NO_THROW(Session->GetMessageFromID(fresh->EntryID()));
  EXPECT_THROW(Session->GetMessageFromID(fresh->EntryID()), ECalveroError);
  EXPECT_THROW(tasks->SetPolicies(64), ECalveroError);
}

// CALVERO_STORE_FAIL makes the N-th save or deletion of a session fail, before
// or after it took effect; sessions logged on without it are not touched.
// CALVERO_STORE_LOG lists the writes of such sessions.
TEST_F(StoreTest, InjectedFailuresOfSavesAndDeletions) {
  struct Case {
    const char* rule;
    bool saveFails, saveWritten;      // the second save of an item
    bool deleteFails, deleteRemoved;  // the first deletion
    const char* log;                  // the outcomes of the three saves and the deletion
  } cases[] = {
      {"save:2", true, false, false, true, "ok failed ok ok"},
      {"save:2:after", true, true, false, true, "ok failed-after ok ok"},
      {"delete:1", false, true, true, false, "ok ok ok failed"},
      {"delete:1:after", false, true, true, true, "ok ok ok failed-after"},
      {"save:2,delete:1", true, false, true, false, "ok failed ok failed"},
      {"", false, true, false, true, "ok ok ok ok"},
  };
  // The log file is removed before each case, so each case reads only its own four lines.
  const QString logFile = Store.Folder() + QStringLiteral("/writes.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    QFile::remove(logFile);
    qputenv("CALVERO_STORE_FAIL", c.rule);
    qputenv("CALVERO_STORE_LOG", logFile.toUtf8());
    // Both variables are set only around creating and logging on this session, then unset. Only
    // this session is affected.
    IRDOSessionPtr failing = TTempStore::Loader().new_RDOSession();
    // The failing session shares the logon of the test's own session.
    failing->SetMAPIOBJECT(Session->MAPIOBJECT().get());
    qunsetenv("CALVERO_STORE_FAIL");
    qunsetenv("CALVERO_STORE_LOG");
    auto task =
        QueryAs<IRDOTaskItem>(failing->GetDefaultFolder(olFolderTasks)->Items()->Add(olTaskItem));
    task->SetSubject(QStringLiteral("First"));
    task->Save();
    task->SetSubject(QStringLiteral("Second"));
    if (c.saveFails) {
      EXPECT_THROW(task->Save(), ECalveroError);
    } else {
      EXPECT_NO_THROW(task->Save());
    }
    // The reopened subject shows whether a failed second save still reached the store, as the
    // ":after" rules do.
    EXPECT_EQ(Reopen<IRDOTaskItem>(task.get())->Subject(),
              QLatin1String(c.saveWritten ? "Second" : "First"));
    EXPECT_NO_THROW(task->Save()) << "only the N-th save fails";
    const QString id = task->EntryID();
    if (c.deleteFails) {
      EXPECT_THROW(task->Delete(dfRemove), ECalveroError);
    } else {
      EXPECT_NO_THROW(task->Delete(dfRemove));
    }
    // The item is counted through the test's own session, which the rule does not touch.
    EXPECT_EQ(Session->GetDefaultFolder(olFolderTasks)->Items()->Count(), c.deleteRemoved ? 0 : 1);
    // This test's own session, logged on before, saves and deletes freely and unlogged.
    if (!c.deleteRemoved) {
      EXPECT_NO_THROW(Session->GetMessageFromID(id)->Delete(dfRemove));
    }
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Each log line holds kind, number, outcome and subject. Saves are numbered 1 to 3 and the
    // deletion 1, and every line after the first carries "Second".
    const QStringList outcomes = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(outcomes.size(), 4) << outcomes.join(" / ").toStdString();
    const QStringList expected = QString::fromLatin1(c.log).split(' ');
    for (int i = 0; i < 4; ++i) {
      const QStringList words = outcomes[i].split(' ');
      EXPECT_EQ(words.value(0), i < 3 ? "save" : "delete");
      EXPECT_EQ(words.value(1), QString::number(i < 3 ? i + 1 : 1));
      EXPECT_EQ(words.value(2), expected[i]);
      EXPECT_EQ(words.value(3), i == 0 ? "First" : "Second");
    }
  }
  // A rule for save number 0 is refused when the session logs on.
  qputenv("CALVERO_STORE_FAIL", "save:0");
  IRDOSessionPtr invalid = TTempStore::Loader().new_RDOSession();
  EXPECT_THROW(invalid->SetMAPIOBJECT(Session->MAPIOBJECT().get()), ECalveroError);
  qunsetenv("CALVERO_STORE_FAIL");
}

// Saves gathered into one transaction of a session: other sessions see them
// only after the commit, a rollback drops them, and a save that fails half-way
// through (here after the exceptions of its series were dropped) leaves
// nothing of itself while the saves around it are kept.
TEST_F(StoreTest, TransactionKeepsWholeSavesOnly) {
  IRDOSession2Ptr batch = QueryAs<IRDOSession2>(Session);
  ASSERT_TRUE(batch);
  IRDOItemsPtr items = Folder(olFolderCalendar)->Items();
  auto newItem = [&](const QString& ASubject) {
    auto item = QueryAs<IRDOAppointmentItem>(items->Add(olAppointmentItem));
    item->SetSubject(ASubject);
    item->SetStart(At(2012, 3, 5, 14));
    item->SetEnd(At(2012, 3, 5, 15));
    return item;
  };
  auto series = newItem(QStringLiteral("Series"));
  IRDORecurrencePatternPtr pattern = series->GetRecurrencePattern();
  pattern->SetRecurrenceType(olRecursWeekly);
  pattern->SetPatternStartDate(At(2012, 3, 5));
  pattern->SetOccurrences(4);
  pattern->SetDayOfWeekMask(2);
  series->Save();
  // Deleting the 12 March occurrence leaves the saved series with one deleted exception, which the
  // failing save below will try to drop.
  pattern->GetOccurrence(At(2012, 3, 12))->Delete(dfRemove);

  // The database refuses the subject "Refused", after the save has begun to write.
  sqlite3* db = nullptr;
  // The trigger is added on the store's file from outside, and the busy timeout waits out locks
  // held by the store's own connection.
  ASSERT_EQ(sqlite3_open(Store.ProfilePath().toUtf8().constData(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE UPDATE ON items "
                         "WHEN NEW.subject = 'Refused' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  batch->BeginTransaction();
  // Transactions do not nest, and the rollback removes the "Dropped" save.
  EXPECT_THROW(batch->BeginTransaction(), ECalveroError);
  auto dropped = newItem(QStringLiteral("Dropped"));
  dropped->Save();
  batch->RollbackTransaction();
  EXPECT_THROW(Store.NewSession()->GetMessageFromID(dropped->EntryID()), ECalveroError);

  batch->BeginTransaction();
  auto first = newItem(QStringLiteral("First"));
  first->Save();
  // The series is fetched anew, so the in-memory series object keeps its own data. Clearing the
  // pattern makes the save drop the exceptions before the trigger refuses the update.
  auto refused = QueryAs<IRDOAppointmentItem>(Session->GetMessageFromID(series->EntryID()));
  refused->SetSubject(QStringLiteral("Refused"));
  refused->ClearRecurrencePattern();
  EXPECT_THROW(refused->Save(), ECalveroError);
  auto second = newItem(QStringLiteral("Second"));
  second->Save();
  // Until the commit, another session cannot see the first save. A second commit with no open
  // transaction throws.
  EXPECT_THROW(Store.NewSession()->GetMessageFromID(first->EntryID()), ECalveroError);
  batch->CommitTransaction();
  EXPECT_THROW(batch->CommitTransaction(), ECalveroError);

  EXPECT_EQ(Reopen<IRDOAppointmentItem>(first.get())->Subject(), QStringLiteral("First"));
  EXPECT_EQ(Reopen<IRDOAppointmentItem>(second.get())->Subject(), QStringLiteral("Second"));
  // The refused save left nothing: the series keeps its subject, its recurrence and its one
  // deleted exception.
  auto kept = Reopen<IRDOAppointmentItem>(series.get());
  EXPECT_EQ(kept->Subject(), QStringLiteral("Series"));
  ASSERT_TRUE(kept->IsRecurring());
  IRDOExceptionsPtr exceptions = kept->GetRecurrencePattern()->Exceptions();
  ASSERT_EQ(exceptions->Count(), 1);
  EXPECT_TRUE(exceptions->Item(1)->Deleted());
}

TEST_F(StoreTest, SharedLogonAndLogoff) {
  // A new session is not logged on until it takes over the logon of another through MAPIOBJECT.
  // Its profile is then the store's path.
  IRDOSessionPtr worker = TTempStore::Loader().new_RDOSession();
  EXPECT_FALSE(worker->LoggedOn());
  worker->SetMAPIOBJECT(Session->MAPIOBJECT().get());
  EXPECT_TRUE(worker->LoggedOn());
  EXPECT_EQ(worker->ProfileName(), Store.ProfilePath());
  auto item =
      QueryAs<IRDOTaskItem>(worker->GetDefaultFolder(olFolderTasks)->Items()->Add(olTaskItem));
  item->Save();
  EXPECT_EQ(Session->GetMessageFromID(item->EntryID())->EntryID(), item->EntryID());

  IRDOFolderPtr folder = Session->GetDefaultFolder(olFolderTasks);
  // After Logoff, objects of the session fail, and a folder is refused as a logon to share.
  Session->Logoff();
  EXPECT_FALSE(Session->LoggedOn());
  EXPECT_THROW(folder->Items(), ECalveroError);
  EXPECT_THROW(worker->SetMAPIOBJECT(folder.get()), ECalveroError);
  // The default profile comes from $CALVERO_STORE; a bare name is a profile in
  // $HOME/.CalveroEx and cannot name a path.
  IRDOSessionPtr plain = TTempStore::Loader().new_RDOSession();
  plain->Logon();
  EXPECT_EQ(plain->ProfileName(), Store.ProfilePath());
  const QByteArray home = qgetenv("HOME");
  // HOME is pointed at the store folder, so the named profile resolves inside it and ".." is
  // refused. HOME is restored afterwards.
  qputenv("HOME", Store.Folder().toUtf8());
  IRDOSessionPtr named = TTempStore::Loader().new_RDOSession();
  named->Logon(QStringLiteral("Work"));
  EXPECT_EQ(named->ProfileName(), Store.Folder() + QStringLiteral("/.CalveroEx/Work.sqlite"));
  EXPECT_THROW(named->Logon(QStringLiteral("..")), ECalveroError);
  qputenv("HOME", home);
}

}  // namespace
