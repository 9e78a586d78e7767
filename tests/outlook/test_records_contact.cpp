// The contact record: identity keys, e-mail addresses of Exchange type, the
// fields written only with capabilities 1, the mailing address and the server
// field text, against the embedded store.

#include <gtest/gtest.h>

#include "CalveroError.h"
#include "FieldCodec.h"
#include "Redemption.h"
#include "StoreFixture.h"
#include "SynchContact.h"
#include "SynchTime.h"

// Makes gtest print QString values as quoted text in failure messages. It sits at global scope
// beside QString so that argument-dependent lookup finds it.
inline void PrintTo(const QString& AText, std::ostream* AOut) {
  *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// ParseEntry reads a pipe-separated server line. The record's constructor throws EConvertError on
// bad values, as the checks further down show.
TSynchContact FromServer(const QString& ALine) {
  return TSynchContact(*ParseEntry(ALine));
}

// Each test gets its own temporary store. fStore is declared first, so it is destroyed last, after
// the session and the folder it owns.
class ContactRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    Session = fStore.NewSession();
    Contacts = Session->GetDefaultFolder(olFolderContacts);
  }
  void TearDown() override {
    // The folder is released before the session logs off, and the session is released after it.
    Contacts.reset();
    if (Session) Session->Logoff();
    Session.reset();
  }
  IRDOContactItemPtr NewContact() {
    return QueryAs<IRDOContactItem>(Contacts->Items()->Add(olContactItem));
  }
  IRDOContactItemPtr Open(const QString& AEntryID) {
    return QueryAs<IRDOContactItem>(Session->GetMessageFromID(AEntryID));
  }
  // A saved contact with every field that only capabilities 1 may write.
  IRDOContactItemPtr ContactWithExtFields(int ASelection) {
    IRDOContactItemPtr c = NewContact();
    c->SetLastName(QStringLiteral("Old"));
    c->SetHome2TelephoneNumber(QStringLiteral("h2"));
    c->SetBusiness2TelephoneNumber(QStringLiteral("b2"));
    c->SetOtherTelephoneNumber(QStringLiteral("o"));
    c->SetHomeFaxNumber(QStringLiteral("hf"));
    c->SetOtherFaxNumber(QStringLiteral("of"));
    c->SetBusinessAddressState(QStringLiteral("BS"));
    c->SetHomeAddressPostOfficeBox(QStringLiteral("HP"));
    c->SetHomeAddressState(QStringLiteral("HS"));
    c->SetHomeAddressCity(QStringLiteral("Hometown"));
    c->SetOtherAddressStreet(QStringLiteral("Other Street"));
    c->SetOtherAddressCity(QStringLiteral("Otherville"));
    c->SetOtherAddressCountry(QStringLiteral("Otherland"));
    // The values follow Outlook's mailing-address selection: 0 none, 1 home, 2 business, 3 other.
    c->SetSelectedMailingAddress(ASelection);
    c->Save();
    // The contact is reopened, so callers see stored values rather than the edited object.
    return Open(c->EntryID());
  }

  TTempStore fStore;
  IRDOSessionPtr Session;
  IRDOFolderPtr Contacts;
};

// Case does not change the key: the first and third lines give the same key. When addresses are
// present, each gives one key, joined by commas. A company alone still gives a key, and an empty
// source gives the two-quote text.
TEST(ContactKeys, FromNamesCompanyAndAddresses) {
  struct TCase {
    const char* Line;
    const char* Keys;
  } cases[] = {
      {"FirstName=Ann|LastName=Lee|Sensitivity=0", "616E6E6C6565"},
      {"FirstName=Ann|LastName=Lee|Company=Acme|Sensitivity=0", "616E6E6C656561636D65"},
      {"FirstName=ANN|LastName=LEE|Sensitivity=0", "616E6E6C6565"},
      // addresses make the keys, in their order; the company is then not used
      {"FirstName=A|LastName=L|Company=Acme|EMail=x@y|EMail3=Q@r|Sensitivity=0",
       "784079616C,71407261"
       "6C"},
      {"Company=Acme|Sensitivity=0", "61636D65"},
      // no address, no name, no company: one empty key
      {"Remark=nobody|Sensitivity=0", "\"\""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FromServer(QString::fromUtf8(c.Line)).OLGOID, QByteArray(c.Keys)) << c.Line;
  }
  // characters above 255 take four digits (of the lower-case letter)
  EXPECT_EQ(TSynchContact::IdentityKey(QStringLiteral("Ā")), QByteArray("0101"));
}

// GetVandoraData writes the fields in a fixed order whatever the input order, and leaves out ID,
// MD5Checksum and Capabilities. [PI] becomes | in Remark and is encoded again on output.
TEST(ContactFromServer, FieldTextInOrderAndStrictSensitivity) {
  const TSynchContact c = FromServer(QStringLiteral(
      "ID=5|MD5Checksum=m|Capabilities=1|Sensitivity=2|OtherAddressStreet=O|Birthday=19800415|"
      "EMail=e@x|Company=Acme|LastName=Lee|FirstName=Ann|Remark=a[PI]b|PhonePrivate2=p2"));
  EXPECT_EQ(c.VDEntryID, QStringLiteral("5"));
  EXPECT_EQ(c.VDCapabilities, 1);
  EXPECT_EQ(c.GetVandoraData(),
            QStringLiteral("FirstName=Ann|LastName=Lee|Company=Acme|PhonePrivate2=p2|EMail=e@x|"
                           "Remark=a[PI]b|Birthday=19800415|OtherAddressStreet=O|Sensitivity=2"));
  EXPECT_EQ(c.Remark, QStringLiteral("a|b"));

  // Each field takes the first line of its name, in any spelling, as the
  // list's Value gives it; an empty first line leaves the field empty.
  TNameValueList odd;
  odd.Append("Sensitivity", "0");
  odd.Append("lastname", "Lee");
  odd.Append("LASTNAME", "Other");
  odd.Append("FirstName", "");
  odd.Append("firstName", "Ann");
  odd.Append("Unknown", "u");
  odd.Append(QString::fromUtf8("Busine\u017FsAddressCity"), "Berlin");
  odd.Append("eMail", "e@x");
  odd.Append("Company", "Acme");
  EXPECT_EQ(TSynchContact(odd).GetVandoraData(),
            FromServer("LastName=Lee|Company=Acme|EMail=e@x|BusinessAddressCity=Berlin|"
                       "Sensitivity=0")
                .GetVandoraData());
  // The record's field is bound to exactly what the list's Value lookup returns.
  EXPECT_EQ(TSynchContact(odd).LastName, odd.Value("LastName"));

  // Sensitivity is required and must be a number, and Birthday must be valid digits. A non-numeric
  // Capabilities becomes 0 instead of throwing.
  EXPECT_THROW(FromServer(QStringLiteral("LastName=Lee")), EConvertError);
  EXPECT_THROW(FromServer(QStringLiteral("LastName=Lee|Sensitivity=x")), EConvertError);
  EXPECT_THROW(FromServer(QStringLiteral("LastName=Lee|Sensitivity=0|Birthday=2012x305")),
               EConvertError);
  EXPECT_EQ(FromServer(QStringLiteral("LastName=Lee|Sensitivity=0|Capabilities=z")).VDCapabilities,
            0);
}

TEST_F(ContactRecord, ReadFromOutlook) {
  IRDOContactItemPtr c = NewContact();
  c->SetFirstName(QStringLiteral("Ann"));
  c->SetLastName(QStringLiteral("Lee"));
  c->SetJobTitle(QStringLiteral("Buyer"));
  c->SetCompanyName(QStringLiteral("Acme"));
  // Surrounding whitespace and line breaks are trimmed from the body, so Remark becomes Note.
  c->SetBody(QStringLiteral("\r\n  Note\t\r\n"));
  c->SetCategories(QStringLiteral("Work; Sync; Private"));
  // For an EX-type address, the text comes from the DaslEmail1EX field. For the SMTP-type second
  // address, its Exchange field is ignored.
  c->SetEmail1Address(QStringLiteral("/o=Acme/cn=ann"));
  c->SetEmail1AddressType(QStringLiteral("EX"));
  c->SetFields(DaslEmail1EX, QStringLiteral("ann.lee@acme.example"));
  c->SetEmail2Address(QStringLiteral("ann@home.example"));
  c->SetEmail2AddressType(QStringLiteral("SMTP"));
  c->SetFields(DaslEmail2EX, QStringLiteral("not used"));
  c->SetBusinessAddressStreet(QStringLiteral("Main Street 1"));
  c->SetBusinessAddressPostalCode(QStringLiteral("10115"));
  c->SetBusinessAddressCity(QStringLiteral("Berlin"));
  c->SetBusinessAddressCountry(QStringLiteral("Germany"));
  c->SetSelectedMailingAddress(2);
  c->SetBirthday(EncodeDate(1980, 4, 15));
  c->Save();

  // The first text argument is the category taken out of Categories, which is why Sync is missing
  // from the result.
  const TSynchContact r(Open(c->EntryID()).get(), QStringLiteral("Sync"), QStringLiteral("M"));
  EXPECT_EQ(r.OLEntryID, c->EntryID());
  // OLChecksum holds the item's last modification time.
  EXPECT_EQ(r.OLChecksum, c->LastModificationTime());
  EXPECT_EQ(r.EMail, QStringLiteral("ann.lee@acme.example"));
  EXPECT_EQ(r.EMail2, QStringLiteral("ann@home.example"));
  EXPECT_EQ(r.Remark, QStringLiteral("Note"));
  EXPECT_EQ(r.Categories, QStringLiteral("Work; Private"));
  EXPECT_EQ(r.Position, QStringLiteral("Buyer"));
  // Address is the selected business address as one text. In the server data its line breaks
  // appear as [CR].
  EXPECT_EQ(r.Address, QStringLiteral("Main Street 1\r\n10115 Berlin\r\nGermany"));
  EXPECT_EQ(r.Country, QStringLiteral("Germany"));
  // Each key is built from an address followed by the first and last names, and the keys are
  // joined by a comma. The company is not part of them.
  EXPECT_EQ(r.OLGOID, TSynchContact::IdentityKey(QStringLiteral("ann.lee@acme.exampleAnnLee")) +
                          ',' +
                          TSynchContact::IdentityKey(QStringLiteral("ann@home.exampleAnnLee")));
  EXPECT_EQ(r.GetVandoraData(),
            QStringLiteral("FirstName=Ann|LastName=Lee|Position=Buyer|Company=Acme|"
                           "Address=Main Street 1[CR]10115 Berlin[CR]Germany|Country=Germany|"
                           "EMail=ann.lee@acme.example|EMail2=ann@home.example|Remark=Note|"
                           "Categories=Work; Private|Birthday=19800415|BusinessAddressCity=Berlin|"
                           "BusinessAddressCountry=Germany|BusinessAddressPostalCode=10115|"
                           "BusinessAddressStreet=Main Street 1|Sensitivity=0"));
}

// With capabilities 0, the fields written only with capabilities 1 keep their old values, and
// those never set stay empty. The common fields are written in both runs.
TEST_F(ContactRecord, ExtFieldsOnlyWithCapabilitiesOne) {
  const QString line = QStringLiteral(
      "Sensitivity=0|LastName=New|Country=Nowhere|PhonePrivate2=H2|PhoneOffice2=B2|PhoneOther=O|"
      "PhoneFaxHome=HF|PhoneFaxOther=OF|PhoneMobile=M|BusinessAddressState=bs|"
      "HomeAddressPostOfficeBox=hp|HomeAddressState=hs|HomeAddressCity=Homeville|"
      "OtherAddressCity=oc|OtherAddressStreet=os|OtherAddressCountry=oco|"
      "OtherAddressPostalCode=op|OtherAddressPostOfficeBox=opb|OtherAddressState=ost");
  for (int capabilities : {0, 1}) {
    SCOPED_TRACE(capabilities);
    IRDOContactItemPtr c = ContactWithExtFields(2);
    FromServer(line + QStringLiteral("|Capabilities=") + QString::number(capabilities))
        .UpdateOutlook(false, c.get());
    c = Open(c->EntryID());
    EXPECT_EQ(c->LastName(), QStringLiteral("New"));
    EXPECT_EQ(c->MobileTelephoneNumber(), QStringLiteral("M"));
    EXPECT_EQ(c->HomeAddressCity(), QStringLiteral("Homeville"));
    const bool ext = capabilities == 1;
    EXPECT_EQ(c->Home2TelephoneNumber(), ext ? QStringLiteral("H2") : QStringLiteral("h2"));
    EXPECT_EQ(c->Business2TelephoneNumber(), ext ? QStringLiteral("B2") : QStringLiteral("b2"));
    EXPECT_EQ(c->OtherTelephoneNumber(), ext ? QStringLiteral("O") : QStringLiteral("o"));
    EXPECT_EQ(c->HomeFaxNumber(), ext ? QStringLiteral("HF") : QStringLiteral("hf"));
    EXPECT_EQ(c->OtherFaxNumber(), ext ? QStringLiteral("OF") : QStringLiteral("of"));
    EXPECT_EQ(c->BusinessAddressState(), ext ? QStringLiteral("bs") : QStringLiteral("BS"));
    EXPECT_EQ(c->HomeAddressPostOfficeBox(), ext ? QStringLiteral("hp") : QStringLiteral("HP"));
    EXPECT_EQ(c->HomeAddressState(), ext ? QStringLiteral("hs") : QStringLiteral("HS"));
    EXPECT_EQ(c->OtherAddressStreet(), ext ? QStringLiteral("os") : QStringLiteral("Other Street"));
    EXPECT_EQ(c->OtherAddressCity(), ext ? QStringLiteral("oc") : QStringLiteral("Otherville"));
    EXPECT_EQ(c->OtherAddressCountry(), ext ? QStringLiteral("oco") : QStringLiteral("Otherland"));
    EXPECT_EQ(c->OtherAddressPostalCode(), ext ? QStringLiteral("op") : QString());
    EXPECT_EQ(c->OtherAddressPostOfficeBox(), ext ? QStringLiteral("opb") : QString());
    EXPECT_EQ(c->OtherAddressState(), ext ? QStringLiteral("ost") : QString());
    // the country of the mailing address is never written
    EXPECT_NE(c->MailingAddressCountry(), QStringLiteral("Nowhere"));
    EXPECT_NE(c->BusinessAddressCountry(), QStringLiteral("Nowhere"));
  }
}

TEST_F(ContactRecord, MailingAddressAsOneText) {
  const TSynchContact record =
      FromServer(QStringLiteral("Sensitivity=0|LastName=Lee|Address=Main Street 1[CR]Berlin"));
  const QString text = QStringLiteral("Main Street 1\r\nBerlin");

  // a new contact gets it as business address, selected
  IRDOContactItemPtr fresh = NewContact();
  // The first argument tells UpdateOutlook that the contact is new.
  record.UpdateOutlook(true, fresh.get());
  fresh = Open(fresh->EntryID());
  EXPECT_EQ(fresh->BusinessAddress(), text);
  EXPECT_EQ(fresh->SelectedMailingAddress(), 2);

  // an existing contact selected on home keeps the selection, the text goes there
  IRDOContactItemPtr home = ContactWithExtFields(1);
  record.UpdateOutlook(false, home.get());
  home = Open(home->EntryID());
  EXPECT_EQ(home->SelectedMailingAddress(), 1);
  EXPECT_EQ(home->HomeAddress(), text);
  EXPECT_EQ(home->MailingAddress(), text);

  // an existing contact without a selection gets it as business address, selected
  IRDOContactItemPtr none = ContactWithExtFields(0);
  record.UpdateOutlook(false, none.get());
  none = Open(none->EntryID());
  EXPECT_EQ(none->SelectedMailingAddress(), 2);
  EXPECT_EQ(none->BusinessAddress(), text);
}

// Business parts select business (2), home parts alone select home (1), and no parts select none
// (0). These rules replace an existing home or business selection. An existing selection of other
// (3) is kept.
TEST_F(ContactRecord, MailingAddressFromStructuredParts) {
  const TSynchContact business = FromServer(
      QStringLiteral("Sensitivity=0|LastName=Lee|BusinessAddressCity=Berlin|HomeAddressCity=Bonn"));
  const TSynchContact homeOnly =
      FromServer(QStringLiteral("Sensitivity=0|LastName=Lee|HomeAddressCity=Bonn"));
  const TSynchContact nothing = FromServer(QStringLiteral("Sensitivity=0|LastName=Lee"));
  struct TCase {
    const TSynchContact* Record;
    int Before;  // -1: a new contact
    int After;
  } cases[] = {
      {&business, -1, 2}, {&homeOnly, -1, 1}, {&nothing, -1, 0}, {&business, 1, 2},
      {&homeOnly, 2, 1},  {&nothing, 2, 0},   {&business, 3, 3}, {&homeOnly, 3, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "before " << c.Before << " after " << c.After);
    IRDOContactItemPtr item = c.Before < 0 ? NewContact() : ContactWithExtFields(c.Before);
    c.Record->UpdateOutlook(c.Before < 0, item.get());
    item = Open(item->EntryID());
    EXPECT_EQ(item->SelectedMailingAddress(), c.After);
  }
}

// The line is written to Outlook and read back unchanged, without Capabilities. This shows that
// the field order and the encoding round-trip.
TEST_F(ContactRecord, ServerToOutlookAndBack) {
  const QString line = QStringLiteral(
      "Title=Dr|FirstName=Ann|MiddleName=M|LastName=Lee|Position=Buyer|Department=Sales|"
      "Company=Acme|Address=Main Street 1[CR]Berlin|PhonePrivate=1|PhonePrivate2=2|"
      "PhoneOffice=3|PhoneOffice2=4|PhoneOther=5|PhoneFaxHome=6|PhoneFax=7|PhoneFaxOther=8|"
      "PhoneMobile=9|URL=http://acme.example|EMail=a@x|EMail2=b@x|EMail3=c@x|"
      "Remark=Line 1[CR]Line 2|Categories=Work|Birthday=19800415|Sensitivity=2");
  const TSynchContact record = FromServer(line + QStringLiteral("|Capabilities=1"));
  IRDOContactItemPtr item = NewContact();
  record.UpdateOutlook(true, item.get());
  const TSynchContact back(Open(item->EntryID()).get(), QString(), QString());
  EXPECT_EQ(back.GetVandoraData(), line);
  EXPECT_EQ(back.OLGOID, record.OLGOID);

  // a birthday of 0 or of Outlook's empty date is sent as none
  TSynchContact noBirthday = FromServer(QStringLiteral("Sensitivity=0|LastName=Lee"));
  // A value a few days past the empty date also counts as no birthday.
  for (TDateTime value : {TDateTime(0), NoDateValue, NoDateValue + 3}) {
    noBirthday.Birthday = value;
    EXPECT_EQ(noBirthday.GetVandoraData(), QStringLiteral("LastName=Lee|Sensitivity=0"));
  }
}

// When the server sends the address already held in the Exchange field, the EX type is kept. A
// different address replaces it and reads back exactly as written.
TEST_F(ContactRecord, NewAddressOverAnExchangeAddressBecomesPlain) {
  IRDOContactItemPtr c = NewContact();
  c->SetLastName(QStringLiteral("Lee"));
  c->SetEmail1Address(QStringLiteral("/o=Acme/cn=ann"));
  c->SetEmail1AddressType(QStringLiteral("EX"));
  c->SetFields(DaslEmail1EX, QStringLiteral("ann@acme.example"));
  c->Save();
  // the same address keeps its Exchange form
  FromServer(QStringLiteral("Sensitivity=0|LastName=Lee|EMail=ann@acme.example"))
      .UpdateOutlook(false, c.get());
  c = Open(c->EntryID());
  EXPECT_EQ(c->Email1AddressType(), QStringLiteral("EX"));
  // Empty arguments for the category and the second text are enough to read the e-mail address.
  EXPECT_EQ(TSynchContact(c.get(), {}, {}).EMail, QStringLiteral("ann@acme.example"));
  // a changed one is read back as written
  FromServer(QStringLiteral("Sensitivity=0|LastName=Lee|EMail=ann@new.example"))
      .UpdateOutlook(false, c.get());
  c = Open(c->EntryID());
  EXPECT_EQ(TSynchContact(c.get(), {}, {}).EMail, QStringLiteral("ann@new.example"));
}

}  // namespace
