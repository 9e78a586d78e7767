// The whole content of an item, kept and written back: what a journal of a
// run holds of the items it deleted or overwrote.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <functional>

#include "ItemSnapshot.h"
#include "StoreFixture.h"
#include "SynchTime.h"

namespace {

// The digits pass unchanged to TSynchTime::ToDateTime, so each time in these tests has the same
// digit form as in the synch text.
TDateTime At(const char* ADigits) {
  return TSynchTime::ToDateTime(QString::fromLatin1(ADigits));
}

// A named property under the MAPI schema namespace. The changed-item case below clears it and
// expects the restore to bring it back, so it checks that named properties survive a snapshot.
const QString kCustomField =
    MapiSchemaNamespace + QStringLiteral("/string/{00020329-0000-0000-C000-000000000046}/Project");

// Snapshots are compared as serialized text, so a failing EXPECT_EQ prints both documents in full.
// QJsonObject keeps its keys sorted, so the order in which SnapshotItem inserts them does not
// matter.
std::string Json(const QJsonObject& AObject) {
  return QJsonDocument(AObject).toJson().toStdString();
}

// Builds a weekly series with a time zone, an organizer, a resolved attendee, a resource, a named
// field and two exceptions. It returns the item reopened by entry ID, so callers see what was
// stored rather than the object that was edited.
IRDOMailPtr NewAppointment(IRDOSession* ASession) {
  auto a = QueryAs<IRDOAppointmentItem>(
      ASession->GetDefaultFolder(olFolderCalendar)->Items()->Add(olAppointmentItem));
  a->SetSubject(QStringLiteral("Planning"));
  a->SetBody(QStringLiteral("Agenda\r\n| = [ESC]"));
  a->SetCategories(QStringLiteral("Team; Private"));
  a->SetSensitivity(2);
  a->SetImportance(2);
  a->SetLocation(QStringLiteral("Room 7"));
  a->SetBusyStatus(3);
  IRDOTimezonePtr zone =
      ASession->Timezones()->ItemByName(QStringLiteral("W. Europe Standard Time"));
  a->SetStartTimeZone(zone.get());
  a->SetEndTimeZone(zone.get());
  a->SetStartInStartTimeZone(At("20270104093000000"));
  a->SetEndInEndTimeZone(At("20270104104500000"));
  IRDORecipientsPtr recipients = a->Recipients();
  IRDORecipientPtr organizer = recipients->Add(QStringLiteral("Olga Organizer"));
  organizer->SetAddress(QStringLiteral("olga@example.org"));
  organizer->SetFields(PR_RECIPIENT_FLAGS, recipOrganizer);
  recipients->Add(QStringLiteral("Anton <anton@example.org>"))->Resolve();
  recipients->Add(QStringLiteral("Beamer"))->SetType(olResource);
  a->SetFields(kCustomField, QStringLiteral("Apollo"));
  IRDORecurrencePatternPtr pattern = a->GetRecurrencePattern();
  pattern->SetRecurrenceType(olRecursWeekly);
  pattern->SetDayOfWeekMask(2 | 8);  // Monday and Wednesday
  pattern->SetOccurrences(10);
  // The series is saved before any occurrence is fetched. The two exception edits below are then
  // made on the stored pattern.
  a->Save();
  // With the Monday and Wednesday mask starting on 4 January, the Wednesday of 6 January is
  // removed and the Monday of 11 January is moved. That gives one deleted and one changed
  // exception.
  a->GetRecurrencePattern()->GetOccurrence(At("20270106000000000"))->Delete(dfRemove);
  IRDOAppointmentItemPtr moved = a->GetRecurrencePattern()->GetOccurrence(At("20270111000000000"));
  moved->SetSubject(QStringLiteral("Planning (moved)"));
  moved->SetStartInStartTimeZone(At("20270111140000000"));
  moved->SetEndInEndTimeZone(At("20270111150000000"));
  moved->SetLocation(QStringLiteral("Room 9"));
  moved->Save();
  return ASession->GetMessageFromID(a->EntryID());
}

// The first text setter, CALVERO_SET_OWN_NAME, puts each property's own name into it, so two
// fields swapped by the snapshot would show up as wrong values. A multi-line address, a leap-day
// birthday and an Exchange address field come after it.
IRDOMailPtr NewContact(IRDOSession* ASession) {
  auto c = QueryAs<IRDOContactItem>(
      ASession->GetDefaultFolder(olFolderContacts)->Items()->Add(olContactItem));
  // Every text property holds its own name.
#define CALVERO_SET_OWN_NAME(Name) c->Set##Name(QStringLiteral(#Name));
  CALVERO_CONTACT_TEXT_PROPERTIES(CALVERO_SET_OWN_NAME)
#undef CALVERO_SET_OWN_NAME
  c->SetHomeAddress(QStringLiteral("Written whole\r\n12345 Town"));
  c->SetBirthday(At("19800229000000000"));
  c->SetSelectedMailingAddress(1);
  c->SetFields(DaslEmail1EX, QStringLiteral("/o=Org/cn=first"));
  c->SetBody(QStringLiteral("Met at the fair"));
  c->Save();
  return ASession->GetMessageFromID(c->EntryID());
}

IRDOMailPtr NewTask(IRDOSession* ASession) {
  auto t =
      QueryAs<IRDOTaskItem>(ASession->GetDefaultFolder(olFolderTasks)->Items()->Add(olTaskItem));
  t->SetSubject(QStringLiteral("Report"));
  t->SetDueDate(At("20270115000000000"));
  t->SetStatus(3);
  t->SetPercentComplete(40);
  t->SetFlagStatus(2);
  t->Save();
  return ASession->GetMessageFromID(t->EntryID());
}

// For each kind, the snapshot is restored twice: into a blank item of the same type, and back over
// the original after it has changed.
TEST(ItemSnapshot, EveryKindComesBackWholeAsANewItemAndOverAChangedOne) {
  const struct {
    const char* Name;
    int FolderKind;
    std::function<IRDOMailPtr(IRDOSession*)> Make;
  } cases[] = {{"appointment series", olFolderCalendar, NewAppointment},
               {"contact", olFolderContacts, NewContact},
               {"task", olFolderTasks, NewTask}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempStore store;
    IRDOSessionPtr session = store.NewSession();
    IRDOMailPtr original = c.Make(session.get());
    const QJsonObject snapshot = SnapshotItem(original.get());

    IRDOMailPtr copy = session->GetDefaultFolder(c.FolderKind)->Items()->Add(original->ItemType());
    RestoreItem(session.get(), copy.get(), snapshot);
    IRDOMailPtr saved = session->GetMessageFromID(copy->EntryID());
    // This passes only if the snapshot holds nothing that differs between two items, such as their
    // entry IDs.
    EXPECT_EQ(Json(SnapshotItem(saved.get())), Json(snapshot));
    // The raw property is also checked directly: the Exchange address field for contacts, and the
    // named field for the other kinds.
    EXPECT_EQ(saved->Fields(c.FolderKind == olFolderContacts ? DaslEmail1EX : kCustomField),
              original->Fields(c.FolderKind == olFolderContacts ? DaslEmail1EX : kCustomField));

    // Over an item that changed since: what it gained goes, what it lost comes back.
    original->SetSubject(QStringLiteral("Changed"));
    // An empty QVariant removes the named field, so the restore has to add it again.
    original->SetFields(kCustomField, QVariant());
    // This field is absent from the snapshot. The check after the restore shows that the restore
    // deletes such properties rather than only overwriting the ones it holds.
    original->SetFields(DaslEmail2EX, QStringLiteral("gained"));
    // QueryAs gives null for contacts and tasks, so only the appointment loses its series and its
    // recipients.
    if (auto a = QueryAs<IRDOAppointmentItem>(original)) {
      a->ClearRecurrencePattern();
      a->Recipients()->Clear();
    }
    original->Save();
    RestoreItem(session.get(), original.get(), snapshot);
    IRDOMailPtr rewritten = session->GetMessageFromID(original->EntryID());
    EXPECT_EQ(Json(SnapshotItem(rewritten.get())), Json(snapshot));
    EXPECT_FALSE(rewritten->Fields(DaslEmail2EX).isValid());
  }
}

TEST(ItemSnapshot, ASeriesKeepsItsDeletedAndChangedOccurrences) {
  TTempStore store;
  IRDOSessionPtr session = store.NewSession();
  IRDOMailPtr original = NewAppointment(session.get());
  IRDOMailPtr copy = session->GetDefaultFolder(olFolderCalendar)->Items()->Add(olAppointmentItem);
  // The snapshot is taken and restored in one step into a new, empty calendar item.
  RestoreItem(session.get(), copy.get(), SnapshotItem(original.get()));
  auto a = QueryAs<IRDOAppointmentItem>(session->GetMessageFromID(copy->EntryID()));
  ASSERT_TRUE(a->IsRecurring());
  EXPECT_EQ(a->GetRecurrencePattern()->Occurrences(), 10);
  // The global appointment ID is carried over, so the copy counts as the same meeting as the
  // original.
  EXPECT_EQ(a->GlobalAppointmentID(),
            QueryAs<IRDOAppointmentItem>(original)->GlobalAppointmentID());
  EXPECT_EQ(a->StartTimeZone()->Name(), "W. Europe Standard Time");
  EXPECT_EQ(a->Recipients()->Count(), 3);
  IRDOExceptionsPtr exceptions = a->GetRecurrencePattern()->Exceptions();
  ASSERT_EQ(exceptions->Count(), 2);
  int deleted = 0;
  // Exceptions are indexed from 1 to Count inclusive.
  for (int i = 1; i <= exceptions->Count(); ++i) {
    IRDOExceptionPtr e = exceptions->Item(i);
    if (e->Deleted()) {
      ++deleted;
      continue;
    }
    EXPECT_EQ(e->Item()->Subject(), "Planning (moved)");
    EXPECT_EQ(e->Item()->Location(), "Room 9");
    EXPECT_EQ(e->Item()->StartInStartTimeZone(), At("20270111140000000"));
  }
  EXPECT_EQ(deleted, 1);
}

}  // namespace
