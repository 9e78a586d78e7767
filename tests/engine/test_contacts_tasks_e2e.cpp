// Contact and task connections end to end: the real server with the demo
// team, the embedded store in a temporary folder, runs through the manager.
#include "E2EFixture.h"
#include "FieldCodec.h"
#include "SynchContact.h"

namespace {

// What differs between the two kinds in these tests.
struct TKind {
  // Label used in trace messages.
  const char* Name;
  // Folder type passed to AddConnection.
  int FolderType;
  // Outlook default-folder constant used by Folder().
  int DefaultFolder;
  QString Prefix;     // of the server's write actions
  QString NameField;  // the server field that names an entry
  QString TextField;  // the server field of the Outlook body
};
// Contacts are named on the server by LastName, and their Outlook body maps to Remark.
const TKind kContacts{"contacts",
                      FolderTypeContacts,
                      olFolderContacts,
                      QStringLiteral("Con"),
                      QStringLiteral("LastName"),
                      QStringLiteral("Remark")};
// Tasks are named on the server by Title, and their Outlook body maps to Description.
const TKind kTasks{"tasks",
                   FolderTypeTasks,
                   olFolderTasks,
                   QStringLiteral("Task"),
                   QStringLiteral("Title"),
                   QStringLiteral("Description")};
// Tests that hold for both kinds loop over this pair.
const TKind* const kKinds[] = {&kContacts, &kTasks};

// Reuses the calendar fixture's server, store and calendar connection, and adds contact and task
// connections, by default on the kind's default folder.
class FolderE2E : public CalendarE2E {
 protected:
  void SetUp() override {
    CalendarE2E::SetUp();
    // Mode 1 links pairs found during a run without asking, as the calendar duplicate tests show.
    Settings().Duplicates = 1;
    fApp.Touch("log.txt");  // the connections' logs
  }

  IRDOFolderPtr Folder(const TKind& AKind) {
    return fSession->GetDefaultFolder(AKind.DefaultFolder);
  }

  // Adds a connection for the kind on AFolder or, when that is null, on the kind's default folder,
  // and returns the new config ID. The category defaults to "Demo Team"; an empty one takes every
  // new item.
  QString Connect(const TKind& AKind, int ASynchType = SynchTypeTwoWay, bool AAllowDelete = true,
                  IRDOFolder* AFolder = nullptr, const QString& ACategory = "Demo Team") {
    IRDOFolderPtr folder = AFolder ? IRDOFolderPtr(AFolder) : Folder(AKind);
    return AddConnection(ASynchType, ACategory, AAllowDelete, folder.get(), AKind.FolderType);
  }

  // Loads the given connection's config file, applies AChange and saves it again.
  void EditConnectionOf(const QString& AConfigID,
                        const std::function<void(TSynchFolder&)>& AChange) {
    TSynchFolder f(AConfigID, ConfigFileName(AppFolder(), AConfigID));
    AChange(f);
    f.Save();
  }

  // EXPECT rather than ASSERT, so the caller still gets the run back to inspect.
  TRun RunID(const QString& AConfigID, bool IsDryRun = false) {
    TRun run = RunConnection(AConfigID, IsDryRun);
    EXPECT_TRUE(run.Ended) << "the run did not end";
    return run;
  }

  // Every entry of the kind on the server, by ID.
  QMap<QString, TNameValueList> ServerList(const TKind& AKind) {
    // Lists contacts or tasks depending on FolderType. Entries without data are skipped, and the
    // rest are keyed by SynchID.
    TVandoraEntryList entries;
    QString error;
    const bool ok = AKind.FolderType == FolderTypeContacts
                        ? GetContactEntries(fServer.Host(), ServerTypeVandora, false, fTeamID,
                                            fToken, entries, error)
                        : GetTaskEntries(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                                         entries, error);
    EXPECT_TRUE(ok) << error.toStdString();
    QMap<QString, TNameValueList> result;
    for (int i = 0; i < entries.Count(); ++i)
      if (entries.Get(i)->HasData())
        result.insert(entries.Get(i)->SynchID, *entries.Get(i)->SynchData());
    return result;
  }

  // Returns the ID of the first entry, in ID order, whose NameField equals AName, or an empty
  // string when none does.
  QString ServerID(const TKind& AKind, const QString& AName) {
    const auto entries = ServerList(AKind);
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->Value(AKind.NameField) == AName) return it.key();
    return {};
  }

  // Posts the fields under the kind's Insert action and returns the new ID, which is empty if the
  // insert failed.
  QString InsertServer(const TKind& AKind, const TNameValueList& AFields) {
    QString id, checksum;
    EXPECT_TRUE(InsertEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                            AKind.Prefix + "Insert", BuildEntry(AFields), {}, 0, 0, id, checksum));
    return id;
  }

  // Reads the entry's current fields, changes one and posts them back under the kind's Update
  // action.
  void SetServer(const TKind& AKind, const QString& AID, const QString& AName,
                 const QString& AValue) {
    TNameValueList fields = ServerList(AKind).value(AID);
    ASSERT_FALSE(fields.IsEmpty()) << AID.toStdString();
    fields.SetValue(AName, AValue);
    // ID, MD5Checksum and Capabilities come back with the listing but are left out of the update
    // body.
    fields.Remove(QStringLiteral("ID"));
    fields.Remove(QStringLiteral("MD5Checksum"));
    fields.Remove(QStringLiteral("Capabilities"));
    QString checksum;
    ASSERT_TRUE(UpdateEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                            AKind.Prefix + "Update", AID, BuildEntry(fields), {}, 0, 0, checksum));
  }

  bool DeleteServer(const TKind& AKind, const QString& AID) {
    return DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                       AKind.Prefix + "Delete", AID);
  }

  // The Outlook name of an item: a contact's last name, a task's subject.
  static QString NameOf(IRDOMail* AItem) {
    // Contacts are named by last name; every other item falls back to its subject.
    if (auto c = QueryAs<IRDOContactItem>(AItem)) return c->LastName();
    return AItem->Subject();
  }
  // Maps each item in the folder by NameOf. When two items share a name, the later one replaces
  // the earlier.
  QMap<QString, IRDOMailPtr> OutlookItemsOf(IRDOFolder* AFolder) {
    QMap<QString, IRDOMailPtr> result;
    IRDOItemsPtr items = AFolder->Items();
    for (int i = 1; i <= items->Count(); ++i) {
      IRDOMailPtr item = items->Item(i);
      result.insert(NameOf(item.get()), item);
    }
    return result;
  }
  QMap<QString, IRDOMailPtr> OutlookItemsOf(const TKind& AKind) {
    return OutlookItemsOf(Folder(AKind).get());
  }

  // Tasks carry the connection's marker in Outlook, contacts do not.
  static QString OutlookName(const TKind& AKind, const QString& AName) {
    return AKind.FolderType == FolderTypeTasks ? "[Demo] " + AName : AName;
  }

  // Adds a contact or a task depending on the kind. A contact gets last name, first name and
  // e-mail, a task only its subject.
  IRDOMailPtr NewOutlookItem(const TKind& AKind, const QString& AName,
                             const QString& ACategories = "Demo Team",
                             const QString& AFirstName = {}, const QString& AEMail = {}) {
    IRDOMailPtr item = Folder(AKind)->Items()->Add(
        AKind.DefaultFolder == olFolderContacts ? olContactItem : olTaskItem);
    if (auto c = QueryAs<IRDOContactItem>(item)) {
      c->SetLastName(AName);
      c->SetFirstName(AFirstName);
      c->SetEmail1Address(AEMail);
    } else {
      item->SetSubject(AName);
    }
    item->SetCategories(ACategories);
    item->Save();
    return item;
  }

  // Reads the connection's own log file as UTF-8.
  QString FolderLog(const QString& AConfigID) const {
    return QString::fromUtf8(fApp.Read(AConfigID + ".log"));
  }
};

TEST_F(FolderE2E, ContactsFirstRunWritesEveryAddressFormThenNothingChanges) {
  const QString id = Connect(kContacts);
  const auto server = ServerList(kContacts);
  // The demo team holds six contacts.
  ASSERT_EQ(server.size(), 6);
  TRun first = RunID(id);
  ASSERT_EQ(first.Status, ssOk) << first.Error.toStdString();
  EXPECT_EQ(first.Results.OLAdded, 6);
  EXPECT_EQ(first.Results.VDAdded + first.Results.VDChanged, 0);

  auto outlook = OutlookItemsOf(kContacts);
  ASSERT_EQ(outlook.size(), 6);
  // Each contact carries exactly the connection's category, with nothing else added.
  for (const auto& item : outlook) EXPECT_EQ(item->Categories(), "Demo Team");
  auto contact = [&](const char* ALastName) {
    return QueryAs<IRDOContactItem>(outlook.value(ALastName));
  };
  ASSERT_TRUE(contact("Lee") && contact("Weiss") && contact("Braun") && contact("Lang"));
  // The first name arrives unchanged: contacts receive no marker.
  EXPECT_EQ(contact("Lee")->FirstName(), "Ann") << "contacts carry no marker";
  EXPECT_EQ(contact("Lee")->BusinessAddressCity(), "Berlin");
  EXPECT_EQ(contact("Lee")->SelectedMailingAddress(), 2);
  // Multi-line server addresses arrive joined by CRLF.
  EXPECT_EQ(contact("Weiss")->BusinessAddress(), "Harbour Road 7\r\n20457 Hamburg");
  EXPECT_EQ(contact("Weiss")->SelectedMailingAddress(), 2);
  EXPECT_EQ(contact("Weiss")->Email2Address(), "d.weiss@home.example");
  EXPECT_EQ(contact("Braun")->SelectedMailingAddress(), 1);
  EXPECT_EQ(contact("Braun")->HomeAddressState(), "Bavaria") << "capabilities 1";
  EXPECT_EQ(contact("Braun")->Home2TelephoneNumber(), "+49 89 555124");
  EXPECT_EQ(contact("Braun")->Sensitivity(), 2);
  EXPECT_EQ(contact("Lang")->OtherAddressPostOfficeBox(), "PO 44");
  EXPECT_EQ(contact("Lang")->OtherFaxNumber(), "+43 1 4001");
  EXPECT_EQ(contact("Schmidt")->Birthday(), EncodeDate(1980, 4, 15));

  const int requestsBefore = RequestLog().size();
  TRun second = RunID(id);
  EXPECT_EQ(second.Status, ssOk);
  EXPECT_EQ(Total(second.Results), 0);
  const QStringList requests = RequestLog().mid(requestsBefore);
  // The second run sends one contact listing and nothing else.
  const QStringList listings = requests.filter("\"Action\":\"Contacts\"");
  ASSERT_EQ(listings.size(), 1) << requests.join('\n').toStdString();
  EXPECT_EQ(listings[0].count("\\r\\n"), 6) << "every known entry is sent";
  // The contact listing carries none of the calendar window or participant options.
  EXPECT_FALSE(listings[0].contains("DaysBefore"));
  EXPECT_FALSE(listings[0].contains("ParticipantOnly"));
  EXPECT_EQ(requests.filter("Insert").size() + requests.filter("Update").size(), 0);
}

TEST_F(FolderE2E, TasksFirstRunCarriesTheMarkerAndTheStatus) {
  const QString id = Connect(kTasks);
  TRun first = RunID(id);
  ASSERT_EQ(first.Status, ssOk) << first.Error.toStdString();
  // The demo team holds four tasks.
  EXPECT_EQ(first.Results.OLAdded, 4);
  const auto outlook = OutlookItemsOf(kTasks);
  ASSERT_EQ(outlook.size(), 4) << outlook.keys().join(", ").toStdString();
  auto task = [&](const char* ATitle) {
    // Task subjects carry the marker, so lookups go through OutlookName.
    return QueryAs<IRDOTaskItem>(outlook.value(OutlookName(kTasks, ATitle)));
  };
  ASSERT_TRUE(task("Book travel") && task("Prepare quarterly report") &&
              task("Renew certificates"));
  EXPECT_TRUE(task("Book travel")->Complete());
  // A completed server task arrives both marked complete and with the matching status.
  EXPECT_EQ(task("Book travel")->Status(), 2);
  EXPECT_EQ(task("Prepare quarterly report")->Status(), 1);
  EXPECT_EQ(task("Prepare quarterly report")->PercentComplete(), 50);
  EXPECT_EQ(task("Prepare quarterly report")->Importance(), 2);
  EXPECT_EQ(task("Order office supplies")->Status(), 0);
  // A second run finds nothing to do.
  EXPECT_EQ(Total(RunID(id).Results), 0);
  // The marker stays in Outlook: the server keeps the plain title.
  IRDOTaskItemPtr report = task("Prepare quarterly report");
  report->SetPercentComplete(80);
  report->Save();
  TRun changed = RunID(id);
  // The change reaches the server, where the entry is still found by its plain title.
  EXPECT_EQ(changed.Results.VDChanged, 1);
  const auto entry = ServerList(kTasks).value(ServerID(kTasks, "Prepare quarterly report"));
  EXPECT_EQ(entry.Value("PercentComplete"), "80");
}

TEST_F(FolderE2E, ChangesAndNewItemsTravelBothWays) {
  // Each kind gets its own connection on its own default folder.
  for (const TKind* kind : kKinds) {
    SCOPED_TRACE(kind->Name);
    const QString id = Connect(*kind);
    ASSERT_EQ(RunID(id).Status, ssOk);
    // Takes the names of the first and last server entries in ID order, two different entries of
    // the kind.
    const QStringList names = ServerList(*kind).values().size() >= 2
                                  ? QStringList{ServerList(*kind).first().Value(kind->NameField),
                                                ServerList(*kind).last().Value(kind->NameField)}
                                  : QStringList();
    ASSERT_EQ(names.size(), 2);
    // One change in Outlook, one on the server, one new item on each side.
    IRDOMailPtr local = OutlookItemsOf(*kind).value(OutlookName(*kind, names[0]));
    ASSERT_TRUE(local);
    // The Outlook body maps to the kind's TextField on the server.
    local->SetBody("Changed in Outlook");
    local->Save();
    SetServer(*kind, ServerID(*kind, names[1]), kind->TextField, "Changed on the server");
    NewOutlookItem(*kind, "Made in Outlook");
    // Has the category "Other", so it stays in Outlook only.
    NewOutlookItem(*kind, "Not mine", "Other");
    TNameValueList fresh;
    fresh.SetValue(kind->NameField, "Made on the server");
    fresh.SetValue("Sensitivity", "0");
    InsertServer(*kind, fresh);

    TRun run = RunID(id);
    ASSERT_EQ(run.Status, ssOk);
    EXPECT_EQ(run.Results.VDChanged, 1);
    // Each side takes one change and one new item from the other.
    EXPECT_EQ(run.Results.OLChanged, 1);
    EXPECT_EQ(run.Results.VDAdded, 1);
    EXPECT_EQ(run.Results.OLAdded, 1);
    const auto server = ServerList(*kind);
    EXPECT_EQ(server.value(ServerID(*kind, names[0])).Value(kind->TextField), "Changed in Outlook");
    EXPECT_FALSE(ServerID(*kind, "Made in Outlook").isEmpty());
    EXPECT_TRUE(ServerID(*kind, "Not mine").isEmpty());
    const auto outlook = OutlookItemsOf(*kind);
    EXPECT_EQ(outlook.value(OutlookName(*kind, names[1]))->Body(), "Changed on the server");
    EXPECT_TRUE(outlook.contains(OutlookName(*kind, "Made on the server")));
    EXPECT_TRUE(outlook.contains(OutlookName(*kind, "Made in Outlook")));
    // The unrelated item keeps its plain name, with no marker added.
    EXPECT_TRUE(outlook.contains("Not mine"));
    EXPECT_EQ(Total(RunID(id).Results), 0);
  }
}

TEST_F(FolderE2E, DeletionsTravelBothWaysAndItemsMovedAwayCountAsDeleted) {
  for (const TKind* kind : kKinds) {
    for (bool allowDelete : {true, false}) {
      SCOPED_TRACE(testing::Message() << kind->Name << (allowDelete ? " AllowDelete" : ""));
      // A fresh start for each round.
      IRDOFolderPtr folder = Folder(*kind);
      while (folder->Items()->Count() > 0) folder->Items()->Item(1)->Delete(dfRemove);
      // Three fresh server entries whose names carry the round, so rounds don't share names.
      for (int i = 0; i < 3; ++i) {
        TNameValueList fields;
        fields.SetValue(kind->NameField, QStringLiteral("Round %1 %2").arg(allowDelete).arg(i));
        fields.SetValue("Sensitivity", "0");
        InsertServer(*kind, fields);
      }
      // A new connection for each round, set to this round's AllowDelete.
      const QString id = Connect(*kind, SynchTypeTwoWay, allowDelete);
      TRun first = RunID(id);
      ASSERT_EQ(first.Status, ssOk);
      auto outlook = OutlookItemsOf(*kind);
      // Outlook also holds the kind's other server entries, so at least three items. On failure,
      // the counters and the connection log are printed.
      ASSERT_GE(outlook.size(), 3) << first.Results.OLAdded << " " << first.Results.OLDuplicated
                                   << " " << FolderLog(id).toStdString();
      // QMap keys come back sorted, so the three items picked below are the first three names.
      const QStringList names = outlook.keys();
      // Removed for good, moved away into Deleted Items, and deleted on the server.
      outlook.value(names[0])->Delete(dfRemove);
      outlook.value(names[1])->Delete(dfMoveToDeletedItems);
      ASSERT_TRUE(DeleteServer(*kind, ServerID(*kind, QString(names[2]).remove("[Demo] "))));
      TRun run = RunID(id);
      ASSERT_EQ(run.Status, ssOk);
      // Only the server deletion removes an Outlook item.
      EXPECT_EQ(run.Results.OLDeleted, 1);
      // Removing an item and moving it to Deleted Items both count as Outlook deletions. Both
      // reach the server only with AllowDelete.
      EXPECT_EQ(run.Results.VDDeleted, allowDelete ? 2 : 0);
      for (int i : {0, 1})
        EXPECT_EQ(ServerID(*kind, QString(names[i]).remove("[Demo] ")).isEmpty(), allowDelete);
      EXPECT_FALSE(OutlookItemsOf(*kind).contains(names[2]));
      EXPECT_EQ(Total(RunID(id).Results), 0);
    }
  }
}

TEST_F(FolderE2E, OneWayAndLostCategory) {
  for (const TKind* kind : kKinds) {
    SCOPED_TRACE(kind->Name);
    IRDOFolderPtr folder = Folder(*kind);
    // One-way and without AllowDelete, so nothing is sent from Outlook.
    const QString oneWay = Connect(*kind, SynchTypeOneWay, false);
    ASSERT_EQ(RunID(oneWay).Status, ssOk);
    // A new item that a one-way connection must neither send nor mark.
    NewOutlookItem(*kind, "Private");
    IRDOMailPtr changed = OutlookItemsOf(*kind).first();
    // A local change to a synchronised item, which also stays in Outlook.
    changed->SetBody("Local only");
    changed->Save();
    TRun run = RunID(oneWay);
    EXPECT_EQ(Total(run.Results), 0);
    EXPECT_TRUE(ServerID(*kind, "Private").isEmpty());
    EXPECT_TRUE(OutlookItemsOf(*kind).contains("Private")) << "not even marked";

    // A two-way connection on a fresh folder: an item that loses the category
    // is deleted on the server and not written again by later server changes.
    while (folder->Items()->Count() > 0) folder->Items()->Item(1)->Delete(dfRemove);
    const QString twoWay = Connect(*kind);
    ASSERT_EQ(RunID(twoWay).Status, ssOk);
    auto outlook = OutlookItemsOf(*kind);
    IRDOMailPtr item = outlook.first();
    const QString name = QString(outlook.firstKey()).remove("[Demo] ");
    const QString serverID = ServerID(*kind, name);
    item->SetCategories("");
    item->Save();
    // AllowDelete is switched off before the run that sees the lost category.
    EditConnectionOf(twoWay, [](TSynchFolder& f) { f.AllowDelete = false; });
    ASSERT_EQ(RunID(twoWay).Status, ssOk);
    // The log line names the item by its Outlook name, marker included for tasks.
    EXPECT_TRUE(FolderLog(twoWay).contains(
        (kind->FolderType == FolderTypeContacts ? "Contact \"" : "Task \"") +
        OutlookName(*kind, name) + "\" lost Category"));
    // The item loses the marker and keeps only its plain name.
    EXPECT_TRUE(OutlookItemsOf(*kind).contains(name)) << "the marks are gone";
    // Uses the server ID taken before the category was cleared.
    SetServer(*kind, serverID, kind->TextField, "Changed on the server");
    ASSERT_EQ(RunID(twoWay).Status, ssOk);
    // The server change is no longer written to the item that left the connection.
    EXPECT_NE(OutlookItemsOf(*kind).value(name)->Body(), "Changed on the server");
    while (folder->Items()->Count() > 0) folder->Items()->Item(1)->Delete(dfRemove);
  }
}

TEST_F(FolderE2E, NewContactsWithTheSameAddressAreMerged) {
  const QString contacts = Connect(kContacts);
  ASSERT_EQ(RunID(contacts).Status, ssOk);
  const int contactsBefore = ServerList(kContacts).size();

  // The Outlook address differs from the server copy's only in letter case, yet the two are
  // merged.
  NewOutlookItem(kContacts, "Nowak", "Demo Team", "Jan", "Jan.Nowak@example.com");
  TNameValueList contact;
  contact.SetValue("FirstName", "Jan");
  contact.SetValue("LastName", "Nowak");
  contact.SetValue("EMail", "jan.nowak@example.com");
  contact.SetValue("PhoneMobile", "+48 600 100 200");
  contact.SetValue("Sensitivity", "0");
  InsertServer(kContacts, contact);

  // One pairing and no additions on either side.
  TRun mergedRun = RunID(contacts);
  ASSERT_EQ(mergedRun.Status, ssOk);
  EXPECT_EQ(mergedRun.Results.OLDuplicated, 1);
  EXPECT_EQ(mergedRun.Results.OLAdded + mergedRun.Results.VDAdded, 0);
  // The server grew only by the entry inserted above.
  EXPECT_EQ(ServerList(kContacts).size(), contactsBefore + 1);
  // Outlook holds a single Nowak.
  EXPECT_EQ(OutlookItemsOf(kContacts).count("Nowak"), 1);
  EXPECT_EQ(Total(RunID(contacts).Results), 0);
}

// Items made on both sides that share no identity key (a task has none, a
// contact of the same name with other addresses has other keys) are paired by
// their content only on a fresh start, where every item is new on both sides:
// the first run, and a run after the state list was deleted. A connection that
// has synchronised before keeps them as two items and sends each to the other
// side.
TEST_F(FolderE2E, SameItemsMadeOnBothSidesArePairedByContentOnlyOnAFreshStart) {
  const TDateTime due = Today() + 3;
  // The same item made in Outlook and by a colleague on the server.
  const auto makeOnBothSides = [&](const TKind& AKind, const QString& AName,
                                   const QString& AOwnAddress, const QString& AOtherAddress) {
    TNameValueList fields;
    if (AKind.FolderType == FolderTypeContacts) {
      NewOutlookItem(AKind, AName, "Demo Team", "Fay", AOwnAddress);
      fields.SetValue("FirstName", "Fay");
      fields.SetValue("LastName", AName);
      fields.SetValue("EMail", AOtherAddress);
      fields.SetValue("Sensitivity", "0");
    } else {
      IRDOTaskItemPtr task = QueryAs<IRDOTaskItem>(NewOutlookItem(AKind, AName));
      task->SetDueDate(due);
      task->SetBody("My own notes");
      task->Save();
      fields.SetValue("Title", AName);
      // DueDate is sent as the first eight characters of the time string, the same form the state
      // file uses.
      fields.SetValue("DueDate", TSynchTime::ToString(due).left(8));
    }
    fields.SetValue(AKind.TextField, "The colleague's notes");
    InsertServer(AKind, fields);
  };
  // Counts items named AName in Outlook and on the server, returned as (Outlook, server).
  const auto countNamed = [&](const TKind& AKind, const QString& AName) {
    int outlook = 0, server = 0;
    IRDOItemsPtr items = Folder(AKind)->Items();
    for (int i = 1; i <= items->Count(); ++i)
      if (NameOf(items->Item(i).get()) == OutlookName(AKind, AName)) ++outlook;
    for (const auto& fields : ServerList(AKind))
      if (fields.Value(AKind.NameField) == AName) ++server;
    return std::pair(outlook, server);
  };
  for (const TKind* kind : kKinds) {
    SCOPED_TRACE(kind->Name);
    const bool contacts = kind->FolderType == FolderTypeContacts;
    const QString first = contacts ? "Gold" : "Report";
    makeOnBothSides(*kind, first, "fay@home.example", "fay.gold@work.example");
    // The kind's other entries, all but the one just planted.
    const int demo = ServerList(*kind).size() - 1;
    const QString id = Connect(*kind);
    TRun fresh = RunID(id);
    ASSERT_EQ(fresh.Status, ssOk) << fresh.Error.toStdString();
    // On a first run the planted pair is joined, and only the other entries are added to Outlook.
    EXPECT_EQ(fresh.Results.OLDuplicated, 1) << "the first run pairs them";
    EXPECT_EQ(fresh.Results.OLAdded, demo);
    EXPECT_EQ(fresh.Results.VDAdded, 0);
    EXPECT_EQ(countNamed(*kind, first), std::pair(1, 1));

    const QString second = contacts ? "King" : "Review";
    // A second pair, made after the connection has synchronised once.
    makeOnBothSides(*kind, second, "fay@king.example", "fay.king@work.example");
    const int requests = RequestLog().size();
    TRun normal = RunID(id);
    ASSERT_EQ(normal.Status, ssOk) << normal.Error.toStdString();
    EXPECT_EQ(normal.Results.OLDuplicated, 0) << "a later run does not pair them";
    // Now each copy is sent to the other side, so both sides end with two of this name.
    EXPECT_EQ(normal.Results.OLAdded, 1);
    EXPECT_EQ(normal.Results.VDAdded, 1);
    // Exactly one insert request reaches the server for the Outlook copy.
    EXPECT_EQ(RequestLog().mid(requests).filter(kind->Prefix + "Insert").size(), 1);
    EXPECT_EQ(countNamed(*kind, second), std::pair(2, 2));
    // For tasks, the Outlook copy keeps its own notes and the server copy arrives with the
    // colleague's.
    if (!contacts) {
      QStringList bodies;
      IRDOItemsPtr items = Folder(*kind)->Items();
      for (int i = 1; i <= items->Count(); ++i)
        if (NameOf(items->Item(i).get()) == OutlookName(*kind, second))
          bodies << items->Item(i)->Body();
      bodies.sort();
      EXPECT_EQ(bodies, QStringList({"My own notes", "The colleague's notes"}))
          << "the user's notes are kept";
    }
    EXPECT_EQ(Total(RunID(id).Results), 0);

    // Started afresh: every item is new on both sides and finds its partner.
    const int items = Folder(*kind)->Items()->Count();
    const int entries = ServerList(*kind).size();
    // Deleting the .dat file makes the next run start as a first run.
    ASSERT_TRUE(QFile::remove(AppFolder() + id + ".dat"));
    TRun again = RunID(id);
    ASSERT_EQ(again.Status, ssOk) << again.Error.toStdString();
    // Every Outlook item finds a partner. For example, six team contacts plus Gold and the two
    // King items make nine items, so nine pairings.
    EXPECT_EQ(again.Results.OLDuplicated, items);
    EXPECT_EQ(again.Results.OLAdded + again.Results.VDAdded, 0);
    EXPECT_EQ(Folder(*kind)->Items()->Count(), items);
    EXPECT_EQ(ServerList(*kind).size(), entries);
    EXPECT_EQ(Total(RunID(id).Results), 0);
  }
}

TEST_F(FolderE2E, ContactCapabilitiesDecideWhichFieldsAreWritten) {
  const QString id = Connect(kContacts);
  ASSERT_EQ(RunID(id).Status, ssOk);
  // Restarts the server with the given contact capabilities and points the connection at it again.
  auto restart = [&](const QString& ACapabilities) {
    fServer.Stop();
    fServer.Start({"--request-log", RequestLogPath(), "--contact-capabilities", ACapabilities});
    EditConnectionOf(id, [this](TSynchFolder& f) { f.Server = fServer.Host(); });
  };
  const QString braun = ServerID(kContacts, "Braun");
  auto outlookBraun = [&] {
    return QueryAs<IRDOContactItem>(OutlookItemsOf(kContacts).value("Braun"));
  };
  // Under capabilities 0, five fields change on the server: two phones, the state, the city and
  // the country.
  restart("0");
  SetServer(kContacts, braun, "PhonePrivate", "+49 89 1");
  SetServer(kContacts, braun, "PhonePrivate2", "+49 89 2");
  SetServer(kContacts, braun, "HomeAddressState", "Hesse");
  SetServer(kContacts, braun, "HomeAddressCity", "Frankfurt");
  SetServer(kContacts, braun, "Country", "Nowhere");
  TRun basic = RunID(id);
  ASSERT_EQ(basic.Status, ssOk);
  // One contact changes in Outlook.
  EXPECT_EQ(basic.Results.OLChanged, 1);
  EXPECT_EQ(outlookBraun()->HomeTelephoneNumber(), "+49 89 1");
  EXPECT_EQ(outlookBraun()->HomeAddressCity(), "Frankfurt");
  // Under capabilities 0 the second home phone and the state are not written.
  EXPECT_EQ(outlookBraun()->Home2TelephoneNumber(), "+49 89 555124") << "kept with capabilities 0";
  EXPECT_EQ(outlookBraun()->HomeAddressState(), "Bavaria");
  // The country is not written even though the server changed it.
  EXPECT_EQ(outlookBraun()->MailingAddressCountry(), "Germany") << "the country is never written";

  restart("1");
  // Under capabilities 1, a further server change makes the run write the entry again.
  SetServer(kContacts, braun, "PhonePrivate2", "+49 89 3");
  ASSERT_EQ(RunID(id).Status, ssOk);
  EXPECT_EQ(outlookBraun()->Home2TelephoneNumber(), "+49 89 3");
  // The state set on the server under capabilities 0 reaches Outlook now.
  EXPECT_EQ(outlookBraun()->HomeAddressState(), "Hesse");
}

// Each stage of the access checks fails with its status and log line; a check
// that passes leaves no test item behind.
TEST_F(FolderE2E, AccessChecksFailAtEachStage) {
  // Each stage sets the folder's policies and limits, then names the status and log line it
  // expects. A nonzero SaveLimit or LookupLimit makes the access check's Redemption write or
  // search fail; zero turns the limit off.
  struct TStage {
    int Policies, SaveLimit, LookupLimit;
    TSynchStatus Status;
    const char* Line;
  } stages[] = {
      {fpRefuseCreate, 0, 0, ssOutlookReadFailed, ": Creation of item failed."},
      {fpIgnoreSubjectChange, 0, 0, ssOutlookWriteFailed, ": Direct write access failed."},
      {fpNone, 2, 0, ssOutlookRedemptionFailed, ": Redemption write access failed."},
      {fpNone, 0, 1, ssOutlookSearchFailed, ": Search of item failed."},
      {fpRefuseDelete, 0, 0, ssOutlookDeleteFailed, ": Deletion of an item failed."},
  };
  for (const TKind* kind : kKinds) {
    IRDOFolderPtr folder = Folder(*kind);
    const QString id = Connect(*kind);
    IRDOFolder2Ptr folder2 = QueryAs<IRDOFolder2>(folder);
    ASSERT_TRUE(folder2);
    // After each stage the folder is reset and emptied, so the next stage starts with no leftover
    // test item.
    for (const TStage& stage : stages) {
      SCOPED_TRACE(testing::Message() << kind->Name << stage.Line);
      folder2->SetPolicies(stage.Policies);
      folder2->SetSaveLimit(stage.SaveLimit);
      folder2->SetLookupLimit(stage.LookupLimit);
      TRun run = RunID(id);
      EXPECT_EQ(run.Status, stage.Status);
      // The log line starts with the folder's EntryID.
      EXPECT_TRUE(FolderLog(id).contains("Outlook Folder " + folder->EntryID() + stage.Line));
      folder2->SetPolicies(fpNone);
      folder2->SetSaveLimit(0);
      folder2->SetLookupLimit(0);
      while (folder->Items()->Count() > 0) folder->Items()->Item(1)->Delete(dfRemove);
    }
    // Passing: the run works and no test item is left in the folder.
    ASSERT_EQ(RunID(id).Status, ssOk);
    for (const auto& item : OutlookItemsOf(*kind)) {
      // The check's test items must be gone, looked for here by these two texts in their names.
      EXPECT_FALSE(NameOf(item.get()).contains("Calvero")) << NameOf(item.get()).toStdString();
      EXPECT_FALSE(NameOf(item.get()).contains("Deleted")) << NameOf(item.get()).toStdString();
    }
    // Outlook holds exactly the server's entries of the kind.
    EXPECT_EQ(OutlookItemsOf(*kind).size(), ServerList(*kind).size());
  }
}

// A manager that notes when each connection reported first and ended.
class TOrderManager : public TSynchManagerCore {
 public:
  // One event is recorded for each connection's first report and one for its end. Each records the
  // LastSynch value read at that moment.
  struct TEvent {
    QString ConfigID;
    bool End;
    TDateTime LastSynch;
  };
  QList<TEvent> Events;

 protected:
  // Any progress title counts as a report; Note keeps only the first one.
  void ShowProgressTitle(int AIndex, const QString&) override { Note(AIndex, false); }
  void ShowProgress(int AIndex, int AProgress) override {
    // Progress 101 marks the end of a connection.
    if (AProgress == 101) Note(AIndex, true);
  }

 private:
  // Finds the connection through the manager's folder list at AIndex.
  void Note(int AIndex, bool AEnd) {
    const QString id = Folders()[static_cast<size_t>(AIndex)]->Folder->ConfigID;
    for (const TEvent& e : Events)
      if (e.ConfigID == id && !e.End && !AEnd) return;  // only the first report
    Events.append({id, AEnd, Settings().LastSynch.DTValue()});
  }
};

TEST_F(FolderE2E, FullRunStartsTheContactPassFirstAndSetsLastSynchOnce) {
  // A second contact folder, "Team B", is added under the default one.
  IRDOFolderPtr second = Folder(kContacts)->Folders()->Add("Team B", olContactItem);
  const QStringList contacts = {Connect(kContacts),
                                Connect(kContacts, SynchTypeTwoWay, true, second.get())};
  // Together with the fixture's calendar connection, four connections run.
  const QString tasks = Connect(kTasks);
  const QString calendar = fConfigID;
  // Zeroed so the checks can see when LastSynch is first set.
  Settings().LastSynch.SetDTValue(0);

  TOrderManager manager;
  manager.LogOnOutlook();
  QEventLoop loop;
  // A queued connection quits the loop after RunFinished has returned.
  QObject::connect(&manager, &TSynchManagerCore::RunFinished, &loop, &QEventLoop::quit,
                   Qt::QueuedConnection);
  // The run starts from inside the event loop; a 120-second timer ends the loop if the run never
  // finishes.
  QTimer::singleShot(0, &manager, [&] { manager.StartSynch(true); });
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_EQ(manager.RunningThreads(), 0) << "the run did not end";

  int contactEnds = 0;
  bool secondPassStarted = false;
  // Events are walked in the order they happened.
  for (const auto& e : manager.Events) {
    const bool isContact = contacts.contains(e.ConfigID);
    // A calendar or task connection may only start once both contact connections have ended.
    if (!isContact && !e.End) {
      EXPECT_EQ(contactEnds, 2)
          << "a calendar or task worker started before the contact pass ended";
      secondPassStarted = true;
    }
    if (isContact && e.End) {
      ++contactEnds;
      EXPECT_FALSE(secondPassStarted);
    }
    if (e.End) {
      // LastSynch stays 0 at every connection's end and is set once, after the whole run.
      EXPECT_EQ(e.LastSynch, 0) << "LastSynch is set only when the whole run has ended";
    }
  }
  EXPECT_TRUE(secondPassStarted);
  // Four connections, each with a start event and an end event.
  EXPECT_EQ(manager.Events.size(), 8);
  for (const auto& info : manager.Folders()) {
    EXPECT_TRUE(info->Started) << info->Folder->ConfigID.toStdString();
    EXPECT_EQ(info->Status, ssOk) << info->Error.toStdString();
  }
  EXPECT_GT(Settings().LastSynch.DTValue(), 0);
  // The second contact folder receives all six team contacts.
  EXPECT_EQ(OutlookItemsOf(second.get()).size(), 6);
  EXPECT_EQ(OutlookItemsOf(kTasks).size(), 4);
  Q_UNUSED(tasks);
  Q_UNUSED(calendar);
}

}  // namespace

namespace {

// A server write that fails keeps the change pending: the next run sends it
// again instead of losing it.
TEST_F(FolderE2E, FailedServerWritesAreRetriedByTheNextRun) {
  // Each kind gets its own connection and server restarts.
  for (const TKind* kind : kKinds) {
    SCOPED_TRACE(kind->Name);
    const QString id = Connect(*kind);
    ASSERT_EQ(RunID(id).Status, ssOk);
    // Restarts the server with extra arguments, keeps the request log and points this connection
    // at the new host.
    auto restart = [&](const QStringList& AArgs) {
      fServer.Stop();
      fServer.Start(QStringList{"--request-log", RequestLogPath()} + AArgs);
      EditConnectionOf(id, [this](TSynchFolder& f) { f.Server = fServer.Host(); });
    };
    IRDOMailPtr item = OutlookItemsOf(*kind).first();
    const QString name = QString(NameOf(item.get())).remove("[Demo] ");
    item->SetBody("Changed while the server fails");
    item->Save();
    NewOutlookItem(*kind, "Created while the server fails");
    // Updates and inserts of this kind fail with HTTP 500.
    restart({"--fail", "http500,action=" + kind->Prefix + "Update", "--fail",
             "http500,action=" + kind->Prefix + "Insert"});
    TRun failed = RunID(id);
    // The failed writes are not counted as done.
    EXPECT_EQ(failed.Results.VDChanged + failed.Results.VDAdded, 0);
    restart({});
    TRun retried = RunID(id);
    EXPECT_EQ(retried.Status, ssOk);
    // The next run sends both pending writes.
    EXPECT_EQ(retried.Results.VDChanged, 1);
    EXPECT_EQ(retried.Results.VDAdded, 1);
    EXPECT_EQ(ServerList(*kind).value(ServerID(*kind, name)).Value(kind->TextField),
              "Changed while the server fails");
    EXPECT_FALSE(ServerID(*kind, "Created while the server fails").isEmpty());
    EXPECT_EQ(Total(RunID(id).Results), 0);
  }
}

}  // namespace

namespace {

// Two connections without a category (each takes every new item of the
// folder) on one folder of each kind, the team's entries of that kind
// removed: nothing of theirs may ever reach the server, and the test item of
// one connection's access check least of all. First a check whose deletion
// is refused leaves its item behind, and the other connection runs; then both
// run at once, again and again, each one's check beside the other's walk.
TEST_F(FolderE2E, NoRunSendsTheTestItemOfAnAccessCheck) {
  // A calendar kind built locally, named and written through the calendar actions.
  const TKind kCalendar{"calendar",
                        FolderTypeCalendar,
                        olFolderCalendar,
                        QStringLiteral("Cal"),
                        QStringLiteral("Title"),
                        QStringLiteral("Description")};
  // The test appointment's day, 100 days back, lies inside the calendar's window.
  Settings().CalendarDaysBefore = 120;
  // Stores the wider window before any connection reads the settings.
  SaveSettings();
  // Removes the fixture's calendar connection, so each manager run below sees only the two
  // connections of one kind.
  QFile::remove(ConfigFileName(AppFolder(), fConfigID));
  auto serverEntries = [&](const TKind& AKind) {
    return AKind.FolderType == FolderTypeCalendar ? ServerEntries() : ServerList(AKind);
  };
  // What the server holds of the kind, and what the folder holds, by name.
  auto serverNames = [&](const TKind& AKind) {
    QStringList names;
    for (const TNameValueList& entry : serverEntries(AKind))
      names << QLatin1Char('"') + entry.Value(AKind.NameField) + QLatin1Char('"');
    return names.join(QLatin1Char(' ')).toStdString();
  };
  auto folderNames = [&](const TKind& AKind) {
    QStringList names;
    IRDOItemsPtr items = Folder(AKind)->Items();
    for (int i = 1; i <= items->Count(); ++i)
      names << QLatin1Char('"') + NameOf(items->Item(i).get()) + QLatin1Char('"');
    return names.join(QLatin1Char(' ')).toStdString();
  };
  for (const TKind* kind : {&kCalendar, &kContacts, &kTasks}) {
    SCOPED_TRACE(kind->Name);
    // Clears the team's entries of the kind, so anything found on the server afterwards came from
    // these runs.
    for (const QString& id : serverEntries(*kind).keys()) ASSERT_TRUE(DeleteServer(*kind, id));
    ASSERT_EQ(serverNames(*kind), "");
    // Two connections with no category, so each takes every new item of the folder.
    const QString first = Connect(*kind, SynchTypeTwoWay, true, nullptr, QString());
    const QString second = Connect(*kind, SynchTypeTwoWay, true, nullptr, QString());

    IRDOFolder2Ptr folder = QueryAs<IRDOFolder2>(Folder(*kind));
    // With deletes refused, the first connection's check leaves its test item behind.
    folder->SetPolicies(fpRefuseDelete);
    EXPECT_EQ(RunID(first).Status, ssOutlookDeleteFailed);
    folder->SetPolicies(fpNone);
    ASSERT_EQ(Folder(*kind)->Items()->Count(), 1) << "the check left its item";
    // The other connection runs while that item sits in the folder and must not send it.
    EXPECT_EQ(RunID(second).Status, ssOk);
    EXPECT_EQ(serverNames(*kind), "") << "the test item left behind went to the server";
    // The next run of the first connection removes its own leftover item.
    EXPECT_EQ(RunID(first).Status, ssOk);
    EXPECT_EQ(folderNames(*kind), "") << "the next run takes its test item away";

    // Eight rounds of both connections running at once through one manager.
    for (int round = 1; round <= 8; ++round) {
      SCOPED_TRACE(round);
      TSynchManagerCore manager;
      manager.LogOnOutlook();
      QEventLoop loop;
      QObject::connect(&manager, &TSynchManagerCore::RunFinished, &loop, &QEventLoop::quit,
                       Qt::QueuedConnection);
      QTimer::singleShot(0, &manager, [&] { manager.StartSynch(true); });
      QTimer::singleShot(120000, &loop, &QEventLoop::quit);
      loop.exec();
      ASSERT_EQ(manager.RunningThreads(), 0) << "the run did not end";
      // Only this kind's two connections exist at this point.
      ASSERT_EQ(manager.Folders().size(), 2u);
      for (const auto& info : manager.Folders())
        EXPECT_EQ(info->Status, ssOk) << info->Error.toStdString();
      EXPECT_EQ(serverNames(*kind), "") << "a test item went to the server";
      EXPECT_EQ(folderNames(*kind), "");
    }
    // Removes this kind's configs, so the next kind's manager runs only its own two connections.
    QFile::remove(ConfigFileName(AppFolder(), first));
    QFile::remove(ConfigFileName(AppFolder(), second));
  }
}

}  // namespace
