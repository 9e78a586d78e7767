/*
 * Fills in the contact side of TSynchronizer: Outlook contacts and server entries both become
 * TSynchContact records, compared and written through the base class. AsContact raises
 * EOutlookError for an item that is not a contact, where LogName and ItemName return empty text
 * instead.
 */
#include "ContactSynchronizer.h"

#include "CalveroError.h"
#include "FieldCodec.h"
#include "SynchContact.h"
#include "Vandora.h"

namespace {
IRDOContactItemPtr AsContact(IRDOMail* AItem) {
  IRDOContactItemPtr contact = QueryAs<IRDOContactItem>(AItem);
  if (!contact) throw EOutlookError(QStringLiteral("The item is not a contact"));
  return contact;
}
}  // namespace

TContactSynchronizer::TContactSynchronizer() : TSynchronizer(olContactItem) {}

void TContactSynchronizer::AnalyzeOutlook() {
  AnalyzeAllItems(QStringLiteral("EntryID, LastName, Categories, LastModificationTime "));
}

std::unique_ptr<TSynchData> TContactSynchronizer::OutlookRecord(IRDOMail* AItem) {
  return std::make_unique<TSynchContact>(AsContact(AItem).get(), Category, Marker);
}

std::unique_ptr<TSynchData> TContactSynchronizer::VandoraRecord(const TNameValueList& AEntry) {
  return std::make_unique<TSynchContact>(AEntry);
}

bool TContactSynchronizer::ListVandoraEntries(TVandoraEntryList& AEntries) {
  return GetContactEntries(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin, AEntries,
                           TeamError);
}

QString TContactSynchronizer::RecordName(TSynchData* ARecord) const {
  return static_cast<TSynchContact*>(ARecord)->EMail;
}

QString TContactSynchronizer::LogName(IRDOMail* AItem) {
  IRDOContactItemPtr contact = QueryAs<IRDOContactItem>(AItem);
  return contact ? contact->LastName() : QString();
}

QString TContactSynchronizer::ItemName(IRDOMail* AItem) {
  IRDOContactItemPtr contact = QueryAs<IRDOContactItem>(AItem);
  return contact ? TSynchContact::OutlookEMail(contact.get(), 1) : QString();
}

void TContactSynchronizer::WriteRecord(TSynchData* ARecord, bool IsNew, IRDOMail* AItem) {
  auto* record = static_cast<TSynchContact*>(ARecord);
  // The connection's category is added before the write, so every contact written carries it.
  record->Categories = AddCategory(record->Categories, Category);
  record->UpdateOutlook(IsNew, AsContact(AItem).get());
}

QString TContactSynchronizer::ContentKey(const TSynchData* AData) const {
  const auto* record = static_cast<const TSynchContact*>(AData);
  // Example: first name " Ann ", last name "Lee", company "ACME " give "ann lee", a U+001F
  // separator, then "acme"; with the first name empty the name is just "lee".
  const QString name = (record->FirstName.trimmed() + QLatin1Char(' ') + record->LastName.trimmed())
                           .trimmed()
                           .toCaseFolded();
  // Without a name there is no key, whatever the company.
  if (name.isEmpty()) return {};
  return name + QChar(0x1F) + record->Company.trimmed().toCaseFolded();
}
