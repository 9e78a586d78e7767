// Items read through a column list: whatever is asked of them, they answer as
// items read whole, and saving them keeps every property.

#include <gtest/gtest.h>

#include <functional>

#include "CalendarFilter.h"
#include "StoreFixture.h"

namespace {

// Seconds and milliseconds are always zero, and hour and minute default to midnight.
TDateTime At(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0) {
  return EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, 0, 0);
}

// SetUp writes "kept" to this named property on the series only, so contacts and tasks read it as
// an unset field.
const QString CustomField =
    MapiSchemaNamespace + QStringLiteral("/string/{00020329-0000-0000-C000-000000000046}/Note");

// A label for failure messages and a getter that turns one property into a QVariant, so values of
// any type compare with ==.
struct TProperty {
  const char* Name;
  std::function<QVariant(IRDOMail*)> Get;
};

template <class T>
std::function<QVariant(IRDOMail*)> As(std::function<QVariant(T*)> AGet) {
  // Items that do not query as T answer the fixed text, so every property can be asked of every
  // item and each list of values keeps the same length and order.
  return [AGet](IRDOMail* AItem) {
    const TComPtr<T> item = QueryAs<T>(AItem);
    return item ? AGet(item.get()) : QVariant(QStringLiteral("(other kind)"));
  };
}

// Every property of every kind of item; those of another kind answer a fixed text.
const std::vector<TProperty>& Properties() {
  using A = IRDOAppointmentItem;
  using C = IRDOContactItem;
  using T = IRDOTaskItem;
  // Built once. Tests index this list by position; index 3, Body, is read as expected[3] after a
  // deletion.
  static const std::vector<TProperty> list = {
      {"EntryID", [](IRDOMail* i) { return QVariant(i->EntryID()); }},
      {"ItemType", [](IRDOMail* i) { return QVariant(i->ItemType()); }},
      {"Subject", [](IRDOMail* i) { return QVariant(i->Subject()); }},
      {"Body", [](IRDOMail* i) { return QVariant(i->Body()); }},
      {"Categories", [](IRDOMail* i) { return QVariant(i->Categories()); }},
      {"Sensitivity", [](IRDOMail* i) { return QVariant(i->Sensitivity()); }},
      {"Importance", [](IRDOMail* i) { return QVariant(i->Importance()); }},
      {"FlagStatus", [](IRDOMail* i) { return QVariant(i->FlagStatus()); }},
      {"LastModificationTime", [](IRDOMail* i) { return QVariant(i->LastModificationTime()); }},
      {"CreationTime", [](IRDOMail* i) { return QVariant(i->CreationTime()); }},
      {"custom field", [](IRDOMail* i) { return i->Fields(CustomField); }},
      {"FieldNames", [](IRDOMail* i) { return QVariant(i->FieldNames()); }},
      {"Parent", [](IRDOMail* i) { return QVariant(i->Parent()->Name()); }},
      {"clip start", [](IRDOMail* i) { return i->Fields(DaslClipStart); }},
      {"clip end", [](IRDOMail* i) { return i->Fields(DaslClipEnd); }},
      {"GlobalAppointmentID", As<A>([](A* a) { return QVariant(a->GlobalAppointmentID()); })},
      {"BusyStatus", As<A>([](A* a) { return QVariant(a->BusyStatus()); })},
      {"Location", As<A>([](A* a) { return QVariant(a->Location()); })},
      {"AllDayEvent", As<A>([](A* a) { return QVariant(a->AllDayEvent()); })},
      {"Start", As<A>([](A* a) { return QVariant(a->Start()); })},
      {"End", As<A>([](A* a) { return QVariant(a->End()); })},
      {"StartUTC", As<A>([](A* a) { return QVariant(a->StartUTC()); })},
      {"EndUTC", As<A>([](A* a) { return QVariant(a->EndUTC()); })},
      {"StartInStartTimeZone", As<A>([](A* a) { return QVariant(a->StartInStartTimeZone()); })},
      {"EndInEndTimeZone", As<A>([](A* a) { return QVariant(a->EndInEndTimeZone()); })},
      {"StartTimeZone", As<A>([](A* a) { return QVariant(a->StartTimeZone()->Name()); })},
      {"EndTimeZone", As<A>([](A* a) { return QVariant(a->EndTimeZone()->Name()); })},
      {"IsRecurring", As<A>([](A* a) { return QVariant(a->IsRecurring()); })},
      {"RecurrenceState", As<A>([](A* a) { return QVariant(a->RecurrenceState()); })},
      {"pattern", As<A>([](A* a) {
         IRDORecurrencePatternPtr p = a->GetRecurrencePattern();
         // The pattern is summed up as type, day mask, occurrence count and exception count, so
         // the one changed occurrence shows as a count of 1.
         return QVariant(QStringList{
             QString::number(p->RecurrenceType()), QString::number(p->DayOfWeekMask()),
             QString::number(p->Occurrences()), QString::number(p->Exceptions()->Count())});
       })},
      {"Recipients", As<A>([](A* a) {
         IRDORecipientsPtr list = a->Recipients();
         QStringList names;
         // Recipient indices run from 1 to Count.
         for (int r = 1; r <= list->Count(); ++r)
           names << list->Item(r)->Name() + QLatin1Char('/') + list->Item(r)->Address();
         return QVariant(names);
       })},
      {"LastName", As<C>([](C* c) { return QVariant(c->LastName()); })},
      {"FirstName", As<C>([](C* c) { return QVariant(c->FirstName()); })},
      {"Email1Address", As<C>([](C* c) { return QVariant(c->Email1Address()); })},
      {"Birthday", As<C>([](C* c) { return QVariant(c->Birthday()); })},
      {"MailingAddress", As<C>([](C* c) { return QVariant(c->MailingAddress()); })},
      {"DueDate", As<T>([](T* t) { return QVariant(t->DueDate()); })},
      {"Status", As<T>([](T* t) { return QVariant(t->Status()); })},
      {"PercentComplete", As<T>([](T* t) { return QVariant(t->PercentComplete()); })},
      {"Complete", As<T>([](T* t) { return QVariant(t->Complete()); })},
  };
  return list;
}

// Each test gets a fresh store holding one weekly series with a changed occurrence, one contact
// and one task. The first item of each default folder is therefore known.
class ColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Session = Store.NewSession();
    IRDOTimezonePtr tokyo = Session->Timezones()->ItemByName(QStringLiteral("Tokyo Standard Time"));
    auto series = QueryAs<IRDOAppointmentItem>(Items(olFolderCalendar)->Add(olAppointmentItem));
    series->SetSubject(QStringLiteral("Series"));
    series->SetBody(QStringLiteral("Agenda"));
    series->SetCategories(QStringLiteral("Work"));
    series->SetLocation(QStringLiteral("Room 4"));
    series->SetBusyStatus(3);
    series->SetImportance(2);
    series->SetStartTimeZone(tokyo.get());
    series->SetEndTimeZone(tokyo.get());
    // Start and end are given in the Tokyo zone, so the UTC and zone-local getters all have
    // distinct values to compare.
    series->SetStartInStartTimeZone(At(2012, 3, 5, 14));
    series->SetEndInEndTimeZone(At(2012, 3, 5, 15, 30));
    series->SetFields(CustomField, QStringLiteral("kept"));
    series->Recipients()->Add(QStringLiteral("Ann <ann@example.com>"))->Resolve();
    IRDORecurrencePatternPtr pattern = series->GetRecurrencePattern();
    pattern->SetRecurrenceType(olRecursWeekly);
    pattern->SetOccurrences(5);
    // The series is saved before the occurrence on 12 March is fetched and renamed, so the stored
    // series ends up with one exception.
    series->Save();
    auto occurrence = series->GetRecurrencePattern()->GetOccurrence(At(2012, 3, 12));
    occurrence->SetSubject(QStringLiteral("Moved"));
    occurrence->Save();

    auto contact = QueryAs<IRDOContactItem>(Items(olFolderContacts)->Add(olContactItem));
    contact->SetFirstName(QStringLiteral("Ann"));
    contact->SetLastName(QStringLiteral("Lee"));
    contact->SetEmail1Address(QStringLiteral("ann@example.com"));
    contact->SetBusinessAddressStreet(QStringLiteral("Main Street 1"));
    // A 29 February birthday and a street part make the contact's date and composed address worth
    // comparing.
    contact->SetBirthday(At(1980, 2, 29));
    contact->SetCategories(QStringLiteral("Friends"));
    contact->SetSensitivity(1);
    contact->Save();

    auto task = QueryAs<IRDOTaskItem>(Items(olFolderTasks)->Add(olTaskItem));
    task->SetSubject(QStringLiteral("Report"));
    task->SetBody(QStringLiteral("Figures"));
    task->SetDueDate(At(2012, 3, 5));
    task->SetStatus(1);
    task->SetPercentComplete(40);
    // Status, percent and flag give the task values distinct from a new task's defaults.
    task->SetFlagStatus(2);
    task->Save();
  }

  IRDOItemsPtr Items(int AKind) { return Session->GetDefaultFolder(AKind)->Items(); }
  // The first item of the folder, read anew through the column list (a
  // calendar filter when it starts with SELECT).
  IRDOMailPtr ReadWith(int AKind, const QString& AColumns) {
    IRDOItemsPtr items = Items(AKind);
    // A SELECT text goes to Restrict, which returns a filtered collection. Any other text, the
    // empty one included, becomes the column list of the folder's collection.
    if (AColumns.startsWith(QLatin1String("SELECT"))) {
      items = items->Restrict(AColumns);
    } else {
      items->SetColumns(AColumns);
    }
    EXPECT_GE(items->Count(), 1);
    return items->Item(1);
  }
  // Values come in Properties() order, so two results compare index by index.
  std::vector<QVariant> AllValues(IRDOMail* AItem) {
    std::vector<QVariant> values;
    for (const TProperty& property : Properties()) values.push_back(property.Get(AItem));
    return values;
  }

  TTempStore Store;
  IRDOSessionPtr Session;
};

const int Kinds[] = {olFolderCalendar, olFolderContacts, olFolderTasks};

// The list holds two partial lists with a trailing space and the calendar window filter. It also
// holds a lone Body, and the empty text, which reads items whole.
QStringList ColumnLists() {
  return {QStringLiteral("EntryID, Subject, Categories, LastModificationTime "),
          QStringLiteral("EntryID, LastName, Categories, LastModificationTime "),
          CalendarWindowFilter(QStringLiteral("2012-01-01"), QStringLiteral("2013-01-01")),
          QStringLiteral("Body"), QString()};
}

// Reading whole gives the reference values. Every property is then asked on a freshly read item of
// its own, and all of them on one item, so neither the first nor a later access may change an
// answer. Only the calendar uses the SELECT filter.
TEST_F(ColumnsTest, EveryPropertyAsReadWhole) {
  for (int kind : Kinds) {
    const std::vector<QVariant> whole = AllValues(ReadWith(kind, QString()).get());
    for (const QString& columns : ColumnLists()) {
      if (kind != olFolderCalendar && columns.startsWith(QLatin1String("SELECT"))) continue;
      // Each property first of all on an item of its own, and all of them on one item.
      for (std::size_t p = 0; p < Properties().size(); ++p) {
        const TProperty& property = Properties()[p];
        EXPECT_EQ(property.Get(ReadWith(kind, columns).get()), whole[p])
            << property.Name << " of folder " << kind << " read with " << columns.toStdString();
      }
      EXPECT_EQ(AllValues(ReadWith(kind, columns).get()), whole) << columns.toStdString();
    }
  }
}

TEST_F(ColumnsTest, SavingAndDeletingLoseNothing) {
  const QString columns = QStringLiteral("EntryID, Subject, Categories, LastModificationTime");
  for (int kind : Kinds) {
    IRDOMailPtr whole = ReadWith(kind, QString());
    std::vector<QVariant> expected = AllValues(whole.get());

    // A changed mark, as a run sets it, on an item that holds the list only.
    IRDOMailPtr item = ReadWith(kind, columns);
    // The change is made on an item read through the column list. After saving, the modification
    // time must grow and Categories must gain "; Sync". Every other property, including those
    // outside the list, must be as it was.
    item->SetCategories(item->Categories() + QStringLiteral("; Sync"));
    item->Save();
    std::vector<QVariant> saved = AllValues(ReadWith(kind, QString()).get());
    for (std::size_t p = 0; p < Properties().size(); ++p) {
      const QString name = QLatin1String(Properties()[p].Name);
      if (name == QLatin1String("LastModificationTime")) {
        EXPECT_GT(saved[p].toDouble(), expected[p].toDouble());
      } else if (name == QLatin1String("Categories")) {
        EXPECT_EQ(saved[p], QVariant(expected[p].toString() + QStringLiteral("; Sync")));
      } else {
        EXPECT_EQ(saved[p], expected[p]) << Properties()[p].Name << " of folder " << kind;
      }
    }

    // Saved untouched, nothing but the modification time changes.
    expected = saved;
    // A save with nothing changed must still rewrite nothing but the modification time.
    ReadWith(kind, columns)->Save();
    saved = AllValues(ReadWith(kind, QString()).get());
    for (std::size_t p = 0; p < Properties().size(); ++p) {
      if (QLatin1String(Properties()[p].Name) != QLatin1String("LastModificationTime")) {
        EXPECT_EQ(saved[p], expected[p]) << Properties()[p].Name << " of folder " << kind;
      }
    }

    // Moved to Deleted Items whole.
    const QString entryID = whole->EntryID();
    ReadWith(kind, columns)->Delete(dfMoveToDeletedItems);
    IRDOMailPtr moved = Session->GetMessageFromID(entryID);
    EXPECT_EQ(moved->Parent()->Name(), QStringLiteral("Deleted Items"));
    // Index 3 is Body, which is not in the column list; the moved item must still carry it.
    EXPECT_EQ(moved->Body(), expected[3].toString());
  }
}

TEST_F(ColumnsTest, WalksOfDenseAndSparseSelections) {
  // Forty tasks with PercentComplete 0 to 39 join the SetUp task at 40, which lies outside both
  // filters below.
  for (int i = 0; i < 40; ++i) {
    auto task = QueryAs<IRDOTaskItem>(Items(olFolderTasks)->Add(olTaskItem));
    task->SetSubject(QStringLiteral("Task %1").arg(i));
    task->SetBody(QStringLiteral("Body %1").arg(i));
    task->SetPercentComplete(i);
    task->Save();
  }
  struct {
    const char* Filter;
    QList<int> Selected;
  } cases[] = {
      {"[PercentComplete] >= 37 AND [PercentComplete] <= 39", {37, 38, 39}},
      {"[PercentComplete] = 1 OR [PercentComplete] = 20 OR [PercentComplete] = 39", {1, 20, 39}},
  };
  for (const auto& c : cases) {
    IRDOItemsPtr items = Items(olFolderTasks)->Restrict(QLatin1String(c.Filter));
    items->SetColumns(QStringLiteral("Subject"));
    ASSERT_EQ(items->Count(), c.Selected.size()) << c.Filter;
    // Forwards and back again.
    for (int i : {1, 2, int(c.Selected.size()), 1}) {
      IRDOMailPtr item = items->Item(i);
      const int n = c.Selected[i - 1];
      EXPECT_EQ(item->Subject(), QStringLiteral("Task %1").arg(n)) << c.Filter;
      EXPECT_EQ(item->Body(), QStringLiteral("Body %1").arg(n)) << c.Filter;
    }
  }
}

TEST_F(ColumnsTest, ItemRemovedAfterTheWalkReadIt) {
  IRDOMailPtr item = ReadWith(olFolderTasks, QStringLiteral("Subject"));
  // The deletion goes through another session, so this item's own walk data is untouched.
  Store.NewSession()->GetMessageFromID(item->EntryID())->Delete();
  // What the walk read is still there; the rest of the row is not.
  EXPECT_EQ(item->Subject(), QStringLiteral("Report"));
  EXPECT_THROW(item->Body(), ECalveroError);
  EXPECT_THROW(item->Save(), ECalveroError);

  // A contact's name is one of the properties kept together, which the walk
  // read with it.
  auto contact = QueryAs<IRDOContactItem>(
      ReadWith(olFolderContacts, QStringLiteral("EntryID, LastName, Categories")));
  Store.NewSession()->GetMessageFromID(contact->EntryID())->Delete();
  EXPECT_EQ(contact->LastName(), QStringLiteral("Lee"));
  EXPECT_EQ(contact->FirstName(), QStringLiteral("Ann"));
  // Body is not kept with the name, so reading it needs the deleted row and throws.
  EXPECT_THROW(contact->Body(), ECalveroError);
}

}  // namespace
