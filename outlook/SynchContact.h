#pragma once

#include "Redemption.h"
#include "SynchData.h"

// The record of one contact. OLGOID holds the contact's identity keys: a
// comma-separated list, one key per e-mail address (address, first and last
// name), or one of the name and company when there is no address; each key is
// the hexadecimal form of the lower-cased text.
//
// The fields marked "Ext" in ContactFields() are written into Outlook only
// when the server answers with capabilities 1; the mailing-address country is
// read and sent but never written.
class TSynchContact : public TSynchData {
 public:
  // From an Outlook contact; the connection's category is removed from the
  // categories. Contacts carry no marker.
  TSynchContact(IRDOContactItem* IContact, const QString& ACategory, const QString& AMarker);
  // From a server entry. Raises EConvertError when "Sensitivity" is empty or
  // not a number, and on an unreadable "Birthday".
  explicit TSynchContact(const TNameValueList& AVandoraEntry);

  // Writes the record into the contact and saves it; IsNew tells whether the
  // caller created the item just now (it decides the mailing address).
  void UpdateOutlook(bool IsNew, IRDOContactItem* IContact) const;
  QString GetVandoraData() const override;

  QString Title, FirstName, MiddleName, LastName, Position, Department, Company;
  QString Address, Country;
  QString PhonePrivate, PhonePrivate2, PhoneOffice, PhoneOffice2, PhoneOther, PhoneFaxHome,
      PhoneFax, PhoneFaxOther, PhoneMobile;
  QString URL;
  QString EMail, EMail2, EMail3;
  QString Remark;
  QString Categories;
  TDateTime Birthday = 0;
  QString BusinessAddressCity, BusinessAddressState, BusinessAddressCountry,
      BusinessAddressPostalCode, BusinessAddressPostOfficeBox, BusinessAddressStreet;
  QString HomeAddressCity, HomeAddressState, HomeAddressCountry, HomeAddressPostalCode,
      HomeAddressPostOfficeBox, HomeAddressStreet;
  QString OtherAddressCity, OtherAddressState, OtherAddressCountry, OtherAddressPostalCode,
      OtherAddressPostOfficeBox, OtherAddressStreet;

  // E-mail address 1, 2 or 3 of a contact as the record reads it: the named
  // property for an address of type "EX", else the address itself.
  static QString OutlookEMail(IRDOContactItem* IContact, int ANumber);
  // The identity key of a text: the locale's lower case, as hexadecimal.
  static QByteArray IdentityKey(const QString& AText);
  // The identity keys of a contact: one per e-mail address that is not empty
  // (address, first and last name), else one of the names and the company.
  static QByteArrayList IdentityKeys(const QStringList& AMails, const QString& AFirstName,
                                     const QString& ALastName, const QString& ACompany);

 private:
  void BuildIdentityKeys();
};
