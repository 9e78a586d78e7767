// Address files (vCard) and the tasks of calendar files into the embedded
// store: the fields a contact or task holds are taken over in every vCard
// version and charset; a file that cannot be read is refused naming its line
// and leaves the folder as it was.

#include <gtest/gtest.h>

#include "CalveroError.h"
#include "ContentLines.h"
#include "DateTimeValue.h"
#include "IcsTasks.h"
#include "StoreFixture.h"
#include "VCardFile.h"

namespace {

// Written-out test texts use bare "\n", and vCard and calendar lines end in CR LF, so every LF
// becomes CR LF: "A\nB" gives "A\r\nB". A text that already holds "\r\n" would come out as
// "\r\r\n", so inputs must use bare LF only.
QByteArray CrLf(QByteArray AText) {
  return AText.replace("\n", "\r\n");
}

// Each test gets a fresh temporary store and one session logged on to it, so the counts and item
// indices below start from an empty store.
class ContactsTasksFilesTest : public ::testing::Test {
 protected:
  // fStore is declared before fSession, so it is built first and the session in this initializer
  // logs on to a store that already exists.
  ContactsTasksFilesTest() : fSession(fStore.NewSession()) {}

  // The folder is looked up again on every call, so Count and the item helpers always see the
  // current contents.
  IRDOFolderPtr Folder(int AKind) { return fSession->GetDefaultFolder(AKind); }
  int Count(int AKind) { return Folder(AKind)->Items()->Count(); }
  // Items are numbered from 1, so Contact(1) is the first contact imported. QueryAs can give a
  // null pointer, which the tests check with ASSERT_TRUE before use.
  IRDOContactItemPtr Contact(int AIndex) {
    return QueryAs<IRDOContactItem>(Folder(olFolderContacts)->Items()->Item(AIndex));
  }
  IRDOTaskItemPtr Task(int AIndex) {
    return QueryAs<IRDOTaskItem>(Folder(olFolderTasks)->Items()->Item(AIndex));
  }

  TTempStore fStore;
  IRDOSessionPtr fSession;
};

// N is family;given;additional;prefix;suffix, so the prefix "Dr." lands in Title. The NOTE line
// ends in "four" and its folded next line "  folded" loses one leading space, which joins them as
// "four folded". The escapes \n, \, and \; become CR LF, "," and ";", and "\\" becomes one
// backslash.
TEST_F(ContactsTasksFilesTest, AVCard30TakesOverEveryFieldAContactHolds) {
  const QByteArray file = CrLf(
      "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;Marie;Dr.;PhD\nFN:Dr. Ann Marie Lee\n"
      "ORG:Acme\\, Inc.;Sales;EMEA\nTITLE:Head of Sales\n"
      "TEL;TYPE=work,voice:+49 30 1\nTEL;TYPE=WORK:+49 30 2\nTEL;TYPE=work:+49 30 3\n"
      "TEL;TYPE=cell:+49 170 4\nTEL;TYPE=home:+49 30 5\nTEL;TYPE=home,fax:+49 30 6\n"
      "TEL;TYPE=fax:+49 30 7\nTEL:+49 30 8\n"
      "item1.EMAIL;TYPE=internet:ann@acme.example\nEMAIL:ann@home.example\n"
      "EMAIL:a3@x.example\nEMAIL:a4@x.example\n"
      "ADR;TYPE=work:PO 7;Floor 2;Main St 1;Berlin;BE;10115;Germany\n"
      "ADR;TYPE=home,pref:;;Home St 2;Potsdam;;14467;Germany\n"
      "URL:https://acme.example\nNOTE:one\\ntwo\\, three\\;\\\\ four\n"
      "  folded\nCATEGORIES:Work,VIP\nBDAY:1980-05-17\nCLASS:PRIVATE\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\n BBBB\nX-FOO:bar\nEND:VCARD\n");
  // All the properties are one card, so exactly one contact is expected.
  ASSERT_EQ(ImportVcf(fSession.get(), Folder(olFolderContacts).get(), file), 1);
  IRDOContactItemPtr c = Contact(1);
  ASSERT_TRUE(c);
  // The three TYPE=work numbers fill Business, Business2 and then Other in that order. A home,fax
  // number goes to HomeFax and a bare fax to OtherFax. In ADR the street comes before the extended
  // part, joined by CR LF, which gives "Main St 1\r\nFloor 2".
  const QList<QPair<QString, QString>> fields = {
      {c->Title(), "Dr."},
      {c->FirstName(), "Ann"},
      {c->MiddleName(), "Marie"},
      {c->LastName(), "Lee"},
      {c->CompanyName(), "Acme, Inc."},
      {c->Department(), "Sales"},
      {c->JobTitle(), "Head of Sales"},
      {c->BusinessTelephoneNumber(), "+49 30 1"},
      {c->Business2TelephoneNumber(), "+49 30 2"},
      {c->OtherTelephoneNumber(), "+49 30 3"},  // a third business number
      {c->MobileTelephoneNumber(), "+49 170 4"},
      {c->HomeTelephoneNumber(), "+49 30 5"},
      {c->HomeFaxNumber(), "+49 30 6"},
      {c->OtherFaxNumber(), "+49 30 7"},
      {c->Email1Address(), "ann@acme.example"},
      {c->Email2Address(), "ann@home.example"},
      {c->Email3Address(), "a3@x.example"},
      {c->Email1AddressType(), "SMTP"},
      {c->BusinessAddressPostOfficeBox(), "PO 7"},
      {c->BusinessAddressStreet(), "Main St 1\r\nFloor 2"},
      {c->BusinessAddressCity(), "Berlin"},
      {c->BusinessAddressState(), "BE"},
      {c->BusinessAddressPostalCode(), "10115"},
      {c->BusinessAddressCountry(), "Germany"},
      {c->HomeAddressStreet(), "Home St 2"},
      {c->HomeAddressCity(), "Potsdam"},
      {c->BusinessHomePage(), "https://acme.example"},
      {c->Body(), "one\r\ntwo, three;\\ four folded"},
      {c->Categories(), "Work; VIP"},
  };
  // The index in the message shows which pair failed, since the pairs carry no names.
  for (qsizetype i = 0; i < fields.size(); ++i)
    EXPECT_EQ(fields[i].first, fields[i].second) << "field " << i;
  EXPECT_EQ(c->SelectedMailingAddress(), 1);  // the preferred home address
  EXPECT_EQ(c->Birthday(), EncodeDate(1980, 5, 17));
  // CLASS:PRIVATE is expected to map to sensitivity 2.
  EXPECT_EQ(c->Sensitivity(), 2);
}

TEST_F(ContactsTasksFilesTest, OlderAndNewerVCardsCharsetsAndNamesFromFN) {
  // vCard 2.1 in Latin-1 with quoted-printable over a soft line break and bare
  // type words; vCard 4.0 with a quoted type list and only a formatted name; a
  // card of a company alone; a card with a card inside it (left out).
  const QByteArray file = CrLf(
      "BEGIN:VCARD\nVERSION:2.1\n"
      "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\n=FCrgen\n"
      "TEL;HOME;VOICE:+49 1\nTEL;CELL:+49 2\nADR;HOME;CHARSET=ISO-8859-1:;;Stra\xdf"
      "e 1;K\xf6ln;;;\n"
      "NOTE;ENCODING=QUOTED-PRINTABLE:a=0D=0Ab\nAGENT:\nBEGIN:VCARD\nN:Agent;Secret\n"
      "END:VCARD\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:4.0\nFN:Zoë van Dijk\nTEL;TYPE=\"work,voice\";PREF=1:tel:+31-2\n"
      "EMAIL;PREF=1:mailto:zoe@example.nl\nBDAY:--0412\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:3.0\nFN:Acme\nORG:Acme\nEND:VCARD\n");
  // The AGENT card nested inside the first card is not counted, so three contacts come from four
  // BEGIN:VCARD lines.
  ASSERT_EQ(ImportVcf(fSession.get(), Folder(olFolderContacts).get(), file), 3);
  IRDOContactItemPtr old = Contact(1), modern = Contact(2), company = Contact(3);
  // After CrLf the quoted-printable soft break "=\r\n" joins "J=" with "=FCrgen". The bytes are
  // read as Latin-1 because of the CHARSET parameter, which gives "Müller;Jürgen".
  EXPECT_EQ(old->LastName(), QStringLiteral("Müller"));
  EXPECT_EQ(old->FirstName(), QStringLiteral("Jürgen"));
  EXPECT_EQ(old->HomeTelephoneNumber(), QStringLiteral("+49 1"));
  EXPECT_EQ(old->MobileTelephoneNumber(), QStringLiteral("+49 2"));
  EXPECT_EQ(old->HomeAddressStreet(), QStringLiteral("Straße 1"));
  EXPECT_EQ(old->HomeAddressCity(), QStringLiteral("Köln"));
  // The quoted-printable "=0D=0A" decodes to CR LF, which gives "a\r\nb".
  EXPECT_EQ(old->Body(), QStringLiteral("a\r\nb"));
  // With only FN:"Zoë van Dijk", the last word becomes the last name and the rest becomes the
  // first name.
  EXPECT_EQ(modern->FirstName(), QStringLiteral("Zoë van"));
  EXPECT_EQ(modern->LastName(), QStringLiteral("Dijk"));
  // The "tel:" and "mailto:" prefixes of vCard 4.0 URI values are dropped.
  EXPECT_EQ(modern->BusinessTelephoneNumber(), QStringLiteral("+31-2"));
  EXPECT_EQ(modern->Email1Address(), QStringLiteral("zoe@example.nl"));
  EXPECT_TRUE(IsNoDate(modern->Birthday()));  // a birthday without a year is left out
  EXPECT_EQ(company->CompanyName(), QStringLiteral("Acme"));
  // This card has FN equal to ORG and no N, and both person names stay empty.
  EXPECT_EQ(company->FirstName() + company->LastName(), QString());
}

TEST_F(ContactsTasksFilesTest, TasksTakeOverTheirFieldsAndEventsAreLeftOut) {
  const QByteArray file = CrLf(
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//t//EN\n"
      "BEGIN:VTODO\nUID:t1\nSUMMARY:Write report\nDESCRIPTION:two\\nlines\n"
      "DUE;VALUE=DATE:20270105\nPRIORITY:1\nCATEGORIES:Work,Urgent\nCLASS:CONFIDENTIAL\n"
      "STATUS:IN-PROCESS\nPERCENT-COMPLETE:40\nEND:VTODO\n"
      "BEGIN:VTODO\nUID:t2\nSUMMARY:Done\nDUE:20270110T170000Z\nPRIORITY:9\n"
      "COMPLETED:20261201T100000Z\nEND:VTODO\n"
      "BEGIN:VTODO\nUID:t3\nSUMMARY:Closed\nSTATUS:COMPLETED\nEND:VTODO\n"
      "BEGIN:VEVENT\nUID:e1\nSUMMARY:Not a task\nDTSTART:20270101T100000Z\nEND:VEVENT\n"
      "END:VCALENDAR\n");
  // IcsContents counts VEVENT and VTODO blocks separately, here one event and three tasks.
  EXPECT_EQ(IcsContents(file).Events, 1);
  EXPECT_EQ(IcsContents(file).Tasks, 3);
  // Only the three VTODO blocks go into the tasks folder.
  ASSERT_EQ(ImportIcsTasks(fSession.get(), Folder(olFolderTasks).get(), file), 3);
  IRDOTaskItemPtr open = Task(1), done = Task(2), closed = Task(3);
  EXPECT_EQ(open->Subject(), QStringLiteral("Write report"));
  EXPECT_EQ(open->Body(), QStringLiteral("two\r\nlines"));
  EXPECT_EQ(open->DueDate(), EncodeDate(2027, 1, 5));
  // PRIORITY 1 gives importance 2, and PRIORITY 9 on the second task gives importance 0.
  EXPECT_EQ(open->Importance(), 2);
  EXPECT_EQ(open->Categories(), QStringLiteral("Work; Urgent"));
  // CLASS:CONFIDENTIAL gives sensitivity 3, and STATUS:IN-PROCESS gives status 1.
  EXPECT_EQ(open->Sensitivity(), 3);
  EXPECT_EQ(open->Status(), 1);
  EXPECT_EQ(open->PercentComplete(), 40);
  EXPECT_FALSE(open->Complete());
  // The due date keeps only the day of a date-time DUE, so 20270110T170000Z compares equal to 10
  // Jan 2027.
  EXPECT_EQ(done->DueDate(), EncodeDate(2027, 1, 10));
  EXPECT_EQ(done->Importance(), 0);
  // A COMPLETED stamp alone marks this task complete. DateOf drops the time of day before
  // comparing.
  EXPECT_TRUE(done->Complete());
  EXPECT_EQ(DateOf(done->DateCompleted()), EncodeDate(2026, 12, 1));
  // STATUS:COMPLETED without a COMPLETED stamp also marks the task complete, and it gives 100
  // percent.
  EXPECT_TRUE(closed->Complete());
  EXPECT_EQ(closed->PercentComplete(), 100);
  // The VEVENT is not imported anywhere, so the calendar stays empty.
  EXPECT_EQ(Count(olFolderCalendar), 0);
}

TEST(ContentLinesTest, ParameterValuesAreUpperCaseWhateverTheirForm) {
  // Bare words (vCard 2.1), quoted lists, repeated parameters and parameters
  // without a name before their "=" (read as bare words).
  const QList<TContentLine> lines =
      ReadContentLines("TEL;cell;=Home; =x;TYPE=\"Work,voice\";type=fax:1\r\n", false);
  ASSERT_EQ(lines.size(), 1);
  // Values are collected from every TYPE form in order and upper-cased. " =x" loses its space but
  // keeps its "=", the quoted "Work,voice" splits at the comma, and lower-case "type=" counts as
  // TYPE.
  EXPECT_EQ(lines[0].ParamValues("TYPE"),
            QList<QByteArray>({"CELL", "=HOME", "=X", "WORK", "VOICE", "FAX"}));
  EXPECT_TRUE(lines[0].HasType("CELL"));
  // "Home" was read as "=HOME", so HasType("HOME") finds no match.
  EXPECT_FALSE(lines[0].HasType("HOME"));
}

TEST_F(ContactsTasksFilesTest, AFileThatCannotBeReadNamesItsLineAndAddsNothing) {
  const QByteArray goodCard = "BEGIN:VCARD\nVERSION:3.0\nN:Good;One\nEND:VCARD\n";
  const QByteArray goodTask = "BEGIN:VCALENDAR\nBEGIN:VTODO\nSUMMARY:good\nEND:VTODO\n";
  // Contacts selects both the folder and the importer. Message is only the expected start of the
  // error text.
  struct {
    bool Contacts;
    QByteArray Text;
    const char* Message;
  } cases[] = {
      {true, goodCard + "BEGIN:VCARD\nN Lee\nEND:VCARD\n", "Line 6: expected NAME:VALUE"},
      {true, goodCard + "BEGIN:VCARD\nN:Lee\nBDAY:17.05.1980\nEND:VCARD\n",
       "Line 7: unreadable date \"17.05.1980\""},
      {true, goodCard + "BEGIN:VCARD\nN;CHARSET=KLINGON:Lee\nEND:VCARD\n",
       "Line 6: unknown charset \"KLINGON\""},
      {true, goodCard + "BEGIN:VCARD\nN:Lee\xfc\nEND:VCARD\n",
       "Line 6: the text is not valid UTF-8"},
      {true, goodCard + "BEGIN:VCARD\nNOTE;ENCODING=QUOTED-PRINTABLE:a=ZZ\nEND:VCARD\n",
       "Line 6: bad quoted-printable text"},
      {true, goodCard + "BEGIN:VCARD\nN:Lee\n", "Line 5: BEGIN:VCARD is never ended"},
      {true, goodCard + "N:Lee\n", "Line 5: N outside of any BEGIN and END"},
      {true, goodCard + "BEGIN:VCARD\nN:Lee\nEND:VCALENDAR\n",
       "Line 7: END:VCALENDAR closes BEGIN:VCARD of line 5"},
      {true, goodCard + "BEGIN:VCARD\nBAD NAME:x\nEND:VCARD\n",
       "Line 6: \"BAD NAME\" is no property"},
      {true, "\n\n", "Line 2: the file is empty; expected BEGIN:VCARD"},
      {false, goodTask + "BEGIN:VTODO\nSUMMARY:x\nDUE:someday\nEND:VTODO\nEND:VCALENDAR\n",
       "Line 7: task \"x\""},
      {false, goodTask + "BEGIN:VTODO\nPRIORITY:high\nEND:VTODO\nEND:VCALENDAR\n",
       "Line 6: PRIORITY is no number"},
      {false, goodTask + "BEGIN:VTODO\nSUMMARY x\nEND:VTODO\nEND:VCALENDAR\n",
       "Line 6: expected NAME:VALUE"},
      {false, goodTask + "BEGIN:VTODO\nEND:VEVENT\nEND:VCALENDAR\n",
       "Line 6: END:VEVENT closes BEGIN:VTODO of line 5"},
      {false, "BEGIN:VCALENDAR\nEND:VCALENDAR\n", "The file holds no tasks"},
      {false, "BEGIN:VCARD\nEND:VCARD\n", "Line 1: expected BEGIN:VCALENDAR"},
  };
  // Each case starts with a valid card or task ahead of the bad part, so a zero count afterwards
  // shows that the good entry was not kept either.
  for (const auto& c : cases) {
    const int kind = c.Contacts ? olFolderContacts : olFolderTasks;
    IRDOFolderPtr folder = Folder(kind);
    try {
      if (c.Contacts)
        ImportVcf(fSession.get(), folder.get(), CrLf(c.Text));
      else
        ImportIcsTasks(fSession.get(), folder.get(), CrLf(c.Text));
      // ADD_FAILURE does not stop the test, so the remaining cases still run when one is wrongly
      // accepted.
      ADD_FAILURE() << "accepted: " << c.Text.toStdString();
    } catch (const ECalveroError& e) {
      EXPECT_TRUE(e.Message().startsWith(QLatin1String(c.Message)))
          << e.Message().toStdString() << "\nexpected: " << c.Message;
    }
    // Each case reuses the same session and folder, so every case must leave the count at zero for
    // the next one to start empty.
    EXPECT_EQ(Count(kind), 0) << c.Text.toStdString();
  }
}

}  // namespace
