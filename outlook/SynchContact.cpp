#include "SynchContact.h"

#include <QHash>
#include <QLocale>
#include <bitset>
#include <span>
#include <vector>

#include "FieldCodec.h"
#include "SynchTime.h"

namespace {

using TGetter = QString (IRDOContactItem::*)();
using TSetter = void (IRDOContactItem::*)(const QString&);

// One text field of the record: its server name and, for the fields that map
// onto one Outlook property, that property. Ext fields are written into
// Outlook only with capabilities 1.
struct TContactField {
  QString TSynchContact::*Field;
  QString Name;
  TGetter Get;
  TSetter Set;
  bool Ext;
};

#define CONTACT_FIELD(Member, Property, Ext)                                     \
  TContactField {                                                                \
    &TSynchContact::Member, QStringLiteral(#Member), &IRDOContactItem::Property, \
        &IRDOContactItem::Set##Property, Ext                                     \
  }
#define CONTACT_SPECIAL(Member)                                              \
  TContactField {                                                            \
    &TSynchContact::Member, QStringLiteral(#Member), nullptr, nullptr, false \
  }

// The text fields in the order of the server's field text ("Birthday" comes
// after "Categories", "Sensitivity" last).
const TContactField kTextFields[] = {
    CONTACT_FIELD(Title, Title, false),
    CONTACT_FIELD(FirstName, FirstName, false),
    CONTACT_FIELD(MiddleName, MiddleName, false),
    CONTACT_FIELD(LastName, LastName, false),
    CONTACT_FIELD(Position, JobTitle, false),
    CONTACT_FIELD(Department, Department, false),
    CONTACT_FIELD(Company, CompanyName, false),
    CONTACT_SPECIAL(Address),
    CONTACT_SPECIAL(Country),
    CONTACT_FIELD(PhonePrivate, HomeTelephoneNumber, false),
    CONTACT_FIELD(PhonePrivate2, Home2TelephoneNumber, true),
    CONTACT_FIELD(PhoneOffice, BusinessTelephoneNumber, false),
    CONTACT_FIELD(PhoneOffice2, Business2TelephoneNumber, true),
    CONTACT_FIELD(PhoneOther, OtherTelephoneNumber, true),
    CONTACT_FIELD(PhoneFaxHome, HomeFaxNumber, true),
    CONTACT_FIELD(PhoneFax, BusinessFaxNumber, false),
    CONTACT_FIELD(PhoneFaxOther, OtherFaxNumber, true),
    CONTACT_FIELD(PhoneMobile, MobileTelephoneNumber, false),
    CONTACT_FIELD(URL, BusinessHomePage, false),
    CONTACT_SPECIAL(EMail),
    CONTACT_SPECIAL(EMail2),
    CONTACT_SPECIAL(EMail3),
    CONTACT_SPECIAL(Remark),
    CONTACT_SPECIAL(Categories),
};

// The address parts, in the order of the server's field text (after "Birthday").
const TContactField kAddressFields[] = {
    CONTACT_FIELD(BusinessAddressCity, BusinessAddressCity, false),
    CONTACT_FIELD(BusinessAddressState, BusinessAddressState, true),
    CONTACT_FIELD(BusinessAddressCountry, BusinessAddressCountry, false),
    CONTACT_FIELD(BusinessAddressPostalCode, BusinessAddressPostalCode, false),
    CONTACT_FIELD(BusinessAddressPostOfficeBox, BusinessAddressPostOfficeBox, false),
    CONTACT_FIELD(BusinessAddressStreet, BusinessAddressStreet, false),
    CONTACT_FIELD(HomeAddressCity, HomeAddressCity, false),
    CONTACT_FIELD(HomeAddressState, HomeAddressState, true),
    CONTACT_FIELD(HomeAddressCountry, HomeAddressCountry, false),
    CONTACT_FIELD(HomeAddressPostalCode, HomeAddressPostalCode, false),
    CONTACT_FIELD(HomeAddressPostOfficeBox, HomeAddressPostOfficeBox, true),
    CONTACT_FIELD(HomeAddressStreet, HomeAddressStreet, false),
    CONTACT_FIELD(OtherAddressCity, OtherAddressCity, true),
    CONTACT_FIELD(OtherAddressState, OtherAddressState, true),
    CONTACT_FIELD(OtherAddressCountry, OtherAddressCountry, true),
    CONTACT_FIELD(OtherAddressPostalCode, OtherAddressPostalCode, true),
    CONTACT_FIELD(OtherAddressPostOfficeBox, OtherAddressPostOfficeBox, true),
    CONTACT_FIELD(OtherAddressStreet, OtherAddressStreet, true),
};

#undef CONTACT_FIELD
#undef CONTACT_SPECIAL

// The Outlook properties of e-mail address n (1 to 3) and the named property
// that holds it when its type is "EX".
struct TMailSlot {
  QString TSynchContact::*Field;
  TGetter Address;
  TSetter SetAddress;
  TGetter Type;
  TSetter SetType;
  const QString* Exchange;
};

const TMailSlot kMailSlots[] = {
    {&TSynchContact::EMail, &IRDOContactItem::Email1Address, &IRDOContactItem::SetEmail1Address,
     &IRDOContactItem::Email1AddressType, &IRDOContactItem::SetEmail1AddressType, &DaslEmail1EX},
    {&TSynchContact::EMail2, &IRDOContactItem::Email2Address, &IRDOContactItem::SetEmail2Address,
     &IRDOContactItem::Email2AddressType, &IRDOContactItem::SetEmail2AddressType, &DaslEmail2EX},
    {&TSynchContact::EMail3, &IRDOContactItem::Email3Address, &IRDOContactItem::SetEmail3Address,
     &IRDOContactItem::Email3AddressType, &IRDOContactItem::SetEmail3AddressType, &DaslEmail3EX},
};

const QString kExchangeType = QStringLiteral("EX");

// Selected mailing address codes.
constexpr int olNone = 0;
constexpr int olHome = 1;
constexpr int olBusiness = 2;
constexpr int olOther = 3;

}  // namespace

QString TSynchContact::OutlookEMail(IRDOContactItem* IContact, int ANumber) {
  const TMailSlot& slot = kMailSlots[ANumber - 1];
  return (IContact->*slot.Type)() == kExchangeType ? IContact->Fields(*slot.Exchange).toString()
                                                   : (IContact->*slot.Address)();
}

QByteArray TSynchContact::IdentityKey(const QString& AText) {
  return TextToHexBytes(QLocale::system().toLower(AText));
}

QByteArrayList TSynchContact::IdentityKeys(const QStringList& AMails, const QString& AFirstName,
                                           const QString& ALastName, const QString& ACompany) {
  QByteArrayList keys;
  for (const QString& mail : AMails)
    if (!mail.isEmpty()) keys << IdentityKey(mail + AFirstName + ALastName);
  if (keys.isEmpty()) keys << IdentityKey(AFirstName + ALastName + ACompany);
  return keys;
}

void TSynchContact::BuildIdentityKeys() {
  const QByteArrayList keys = IdentityKeys({EMail, EMail2, EMail3}, FirstName, LastName, Company);
  // One empty key is written as the list form of one empty entry.
  OLGOID = keys.size() == 1 && keys.first().isEmpty() ? QByteArrayLiteral("\"\"") : keys.join(',');
}

TSynchContact::TSynchContact(IRDOContactItem* IContact, const QString& ACategory,
                             const QString& AMarker) {
  Q_UNUSED(AMarker);
  OLEntryID = IContact->EntryID();
  OLChecksum = IContact->LastModificationTime();
  Sensitivity = IContact->Sensitivity();
  for (const TContactField& f : kTextFields)
    if (f.Get) this->*f.Field = (IContact->*f.Get)();
  Address = IContact->MailingAddress();
  Country = IContact->MailingAddressCountry();
  for (int n = 1; n <= 3; ++n) this->*kMailSlots[n - 1].Field = OutlookEMail(IContact, n);
  Remark = TrimControl(IContact->Body());
  Categories = IContact->Categories();
  Birthday = IContact->Birthday();
  for (const TContactField& f : kAddressFields) this->*f.Field = (IContact->*f.Get)();
  Categories = RemoveCategory(Categories, ACategory);
  BuildIdentityKeys();
}

TSynchContact::TSynchContact(const TNameValueList& AVandoraEntry) {
  ReadServerIdentity(AVandoraEntry);
  Sensitivity = EntryIntStrict(AVandoraEntry, QStringLiteral("Sensitivity"));
  // One pass over the entry's lines: each field takes the value of the first
  // line of its name, as Value gives it, without a search per field.
  struct TByName {
    std::vector<const TContactField*> Fields;
    QHash<QString, int> Index;
  };
  static const TByName byName = [] {
    TByName names;
    for (const std::span<const TContactField> fields :
         {std::span<const TContactField>(kTextFields),
          std::span<const TContactField>(kAddressFields)})
      for (const TContactField& f : fields) {
        names.Index.insert(f.Name, static_cast<int>(names.Fields.size()));
        names.Fields.push_back(&f);
      }
    return names;
  }();
  static_assert(std::size(kTextFields) + std::size(kAddressFields) <= 64);
  std::bitset<64> taken;
  for (const TNameValueList::TPair& line : AVandoraEntry.Items()) {
    int index = byName.Index.value(line.Name, -1);
    // Another spelling of a field's name.
    for (int i = 0; index < 0 && i < static_cast<int>(byName.Fields.size()); ++i)
      if (TNameValueList::SameName(line.Name, byName.Fields[i]->Name)) index = i;
    if (index < 0 || taken[index]) continue;
    taken[index] = true;
    this->*byName.Fields[index]->Field = line.Value;
  }
  Birthday = EntryDateTime(AVandoraEntry, QStringLiteral("Birthday"));
  BuildIdentityKeys();
}

void TSynchContact::UpdateOutlook(bool IsNew, IRDOContactItem* IContact) const {
  const bool ext = VDCapabilities == 1;
  auto write = [&](const TContactField& f) {
    if (f.Set && (ext || !f.Ext)) (IContact->*f.Set)(this->*f.Field);
  };
  // Names and job data (the text fields before the address).
  for (const TContactField& f : kTextFields) {
    if (f.Field == &TSynchContact::Address) break;
    write(f);
  }
  IContact->SetBirthday(Birthday);

  if (!Address.isEmpty()) {
    // The whole address as one text.
    const int selected = IsNew ? olNone : IContact->SelectedMailingAddress();
    if (selected != olNone) {
      IContact->SetMailingAddress(Address);
    } else {
      IContact->SetBusinessAddress(Address);
      IContact->SetSelectedMailingAddress(olBusiness);
    }
  } else {
    // The structured parts, then the selection that fits them.
    for (const TContactField& f : kAddressFields) write(f);
    const bool business = !IContact->BusinessAddressCity().isEmpty();
    const bool home = !IContact->HomeAddressCity().isEmpty();
    if (IsNew) {
      if (business)
        IContact->SetSelectedMailingAddress(olBusiness);
      else if (home)
        IContact->SetSelectedMailingAddress(olHome);
    } else if (IContact->SelectedMailingAddress() != olOther) {
      IContact->SetSelectedMailingAddress(business ? olBusiness : home ? olHome : olNone);
    }
  }

  // Telephone numbers and the home page (the text fields after the country).
  bool afterAddress = false;
  for (const TContactField& f : kTextFields) {
    if (f.Field == &TSynchContact::Country) {
      afterAddress = true;
      continue;
    }
    if (afterAddress) write(f);
  }
  for (const TMailSlot& slot : kMailSlots) {
    const QString& value = this->*slot.Field;
    // An address of type "EX" is read from its named property; a new address
    // written over it becomes a plain one, or the next read would bring the
    // old address back.
    if ((IContact->*slot.Type)() == kExchangeType &&
        IContact->Fields(*slot.Exchange).toString() != value)
      (IContact->*slot.SetType)(value.isEmpty() ? QString() : QStringLiteral("SMTP"));
    (IContact->*slot.SetAddress)(value);
  }
  IContact->SetBody(Remark);
  IContact->SetCategories(Categories);
  IContact->SetSensitivity(Sensitivity);
  IContact->Save();
}

QString TSynchContact::GetVandoraData() const {
  // Each name once, so the fields are appended without a look-up; empty ones
  // are left out.
  TNameValueList fields;
  auto add = [&](const QString& AName, const QString& AValue) {
    if (!AValue.isEmpty()) fields.Append(AName, AValue);
  };
  for (const TContactField& f : kTextFields) add(f.Name, this->*f.Field);
  add(QStringLiteral("Birthday"), DatePart(Birthday));
  for (const TContactField& f : kAddressFields) add(f.Name, this->*f.Field);
  add(QStringLiteral("Sensitivity"), QString::number(Sensitivity));
  return BuildEntry(fields);
}
