/*
 * Builds the COM objects for stored item data, choosing an appointment, contact or task class by
 * the data's item type. Contact text properties come from a list macro, and setting an address
 * part drops the stored whole address so that reading the address rebuilds it from its parts.
 * Address getters return the whole text when there is one, else the parts joined line by line. The
 * task setters keep Status, Complete, PercentComplete and DateCompleted in step with one another.
 */
#include "Appointment.h"
#include "ItemBase.h"

namespace {

class TContact : public TItemBase<IRDOContactItem> {
 public:
  using TItemBase::TItemBase;

// Each generated setter passes its own property name to ForgetWholeAddress, so writing
// HomeAddressCity drops the stored HomeAddress text and Address("Home") then rebuilds the address
// from its parts.
#define CALVERO_DEFINE_TEXT_PROPERTY(Name)         \
  QString Name() override {                        \
    return TextProp(#Name);                        \
  }                                                \
  void Set##Name(const QString& AValue) override { \
    SetTextProp(#Name, AValue);                    \
    ForgetWholeAddress(QStringLiteral(#Name));     \
  }
  CALVERO_CONTACT_TEXT_PROPERTIES(CALVERO_DEFINE_TEXT_PROPERTY)
#undef CALVERO_DEFINE_TEXT_PROPERTY

  TDateTime Birthday() override {
    return DateProp("Birthday");
  }
  void SetBirthday(TDateTime AValue) override {
    // Only the date part is kept; the no-date value is stored unchanged instead of being cut to a
    // date.
    SetDateProp("Birthday", IsNoDate(AValue) ? AValue : DateOf(AValue));
  }
  QString BusinessAddress() override {
    return Address("Business");
  }
  void SetBusinessAddress(const QString& AValue) override {
    // The whole text is stored as given and wins over the parts for as long as it is non-empty.
    SetTextProp("BusinessAddress", AValue);
  }
  QString HomeAddress() override {
    return Address("Home");
  }
  void SetHomeAddress(const QString& AValue) override {
    SetTextProp("HomeAddress", AValue);
  }
  QString OtherAddress() override {
    return Address("Other");
  }
  void SetOtherAddress(const QString& AValue) override {
    SetTextProp("OtherAddress", AValue);
  }
  int SelectedMailingAddress() override {
    return IntProp("SelectedMailingAddress");
  }
  void SetSelectedMailingAddress(int AValue) override {
    // Accepted range is 0 to 3; SelectedKind maps 1 to Home, 3 to Other and every other value,
    // including 0 and 2, to Business.
    if (AValue < 0 || AValue > 3) {
      throw EOutlookError(QStringLiteral("Invalid mailing address selection %1").arg(AValue));
    }
    SetIntProp("SelectedMailingAddress", AValue);
  }
  QString MailingAddress() override {
    return Address(SelectedKind());
  }
  void SetMailingAddress(const QString& AValue) override {
    // Writes the selected kind's whole-address property, e.g. "HomeAddress" for selection 1;
    // unlike the generated part setters, nothing is forgotten.
    SetTextProp(QByteArray(SelectedKind()).append("Address").constData(), AValue);
  }
  QString MailingAddressCountry() override {
    // Reads only the part property, e.g. "OtherAddressCountry" for selection 3; the whole text is
    // not consulted.
    return TextProp(QByteArray(SelectedKind()).append("AddressCountry").constData());
  }

 private:
  const char* SelectedKind() {
    switch (SelectedMailingAddress()) {
      case 1:
        return "Home";
      case 3:
        return "Other";
      default:
        return "Business";
    }
  }
  // The text written as a whole, or the text made of the parts.
  QString Address(const char* AKind) {
    // One buffer for the names of the whole and of its parts.
    QByteArray name(AKind);
    name += "Address";
    const QString whole = TextProp(name.constData());
    if (!whole.isEmpty()) return whole;
    const qsizetype base = name.size();
    // Each call cuts the buffer back to "<Kind>Address" before appending the part name, so one
    // buffer serves every lookup.
    auto part = [&](const char* APart) {
      name.truncate(base);
      name += APart;
      return TextProp(name.constData());
    };
    QStringList lines;
    // Postal code and city share one line; with an empty postal code and the city "Springfield",
    // the line " Springfield" is trimmed to "Springfield", and when both are empty the line
    // becomes empty.
    lines << part("Street") << part("PostOfficeBox")
          << (part("PostalCode") + QLatin1Char(' ') + part("City")).trimmed() << part("State")
          << part("Country");
    // Empty lines, such as a missing post office box, are dropped so the joined text has no blank
    // rows.
    lines.removeAll(QString());
    return lines.join(QStringLiteral("\r\n"));
  }
  void ForgetWholeAddress(const QString& APart) {
    for (const char* kind : {"BusinessAddress", "HomeAddress", "OtherAddress"}) {
      // Only names longer than the kind count as parts: "BusinessAddressStreet" drops
      // "BusinessAddress", while "BusinessAddress" itself does not.
      if (APart.startsWith(QLatin1String(kind)) && APart.size() > int(qstrlen(kind))) {
        Data().Props.remove(QLatin1String(kind));
      }
    }
  }
};

class TTask : public TItemBase<IRDOTaskItem> {
 public:
  using TItemBase::TItemBase;

  TDateTime DueDate() override { return DateProp("DueDate"); }
  void SetDueDate(TDateTime AValue) override { SetDateProp("DueDate", AValue); }
  TDateTime DateCompleted() override { return DateProp("DateCompleted"); }
  void SetDateCompleted(TDateTime AValue) override { SetDateProp("DateCompleted", AValue); }
  int PercentComplete() override { return IntProp("PercentComplete"); }
  void SetPercentComplete(int AValue) override {
    if (AValue < 0 || AValue > 100) {
      throw EOutlookError(QStringLiteral("Invalid percent complete %1").arg(AValue));
    }
    SetIntProp("PercentComplete", AValue);
  }
  int Status() override { return IntProp("Status"); }
  void SetStatus(int AValue) override {
    if (AValue < 0 || AValue > 4)
      throw EOutlookError(QStringLiteral("Invalid task status %1").arg(AValue));
    SetIntProp("Status", AValue);
    // Status 2 and the Complete flag move together: setting status 2 sets Complete to 1, and any
    // other status clears it.
    SetIntProp("Complete", AValue == 2 ? 1 : 0);
  }
  bool Complete() override { return IntProp("Complete") != 0; }
  void SetComplete(bool AValue) override {
    SetIntProp("Complete", AValue ? 1 : 0);
    // Completing also forces status 2 and 100 percent; the completion date is filled with today
    // only when none is set.
    if (AValue) {
      SetIntProp("Status", 2);
      SetIntProp("PercentComplete", 100);
      if (IsNoDate(DateCompleted())) SetDateCompleted(Today());
    } else if (Status() == 2) {
      SetIntProp("Status", 0);
    }
  }
  void MarkComplete() override {
    SetComplete(true);
    // Unlike SetComplete(true), this overwrites an existing completion date with today.
    SetDateCompleted(Today());
  }
};

}  // namespace

// The data is moved into the new object; an unlisted item type raises EOutlookError.
IRDOMailPtr MakeItemObject(const TContextPtr& AContext, TItemData AData) {
  switch (AData.ItemType) {
    case olAppointmentItem:
      return MakeCom<TAppointment>(AContext, std::move(AData));
    case olContactItem:
      return MakeCom<TContact>(AContext, std::move(AData));
    case olTaskItem:
      return MakeCom<TTask>(AContext, std::move(AData));
    default:
      throw EOutlookError(QStringLiteral("Unknown item type %1").arg(AData.ItemType));
  }
}
