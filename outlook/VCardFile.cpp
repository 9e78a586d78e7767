/*
 * Imports vCard files into an Outlook contact folder and exports a folder's contacts as vCard 3.0
 * text. Import reads the content lines and collects each top-level card into a TCard, decoding
 * quoted-printable and charsets, unescaping values, and sorting phones and addresses into
 * Outlook's slots. It then fills in names from FN where N gave none, drops cards whose identity
 * keys the folder already holds, and writes the rest through ImportAllOrNothing. Export walks the
 * folder's items and renders every contact item with AppendCard, escaping text and folding lines
 * at 75 bytes.
 */
#include "VCardFile.h"

#include <QDate>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <array>

#include "CalveroError.h"
#include "ContentLines.h"
#include "DateTimeValue.h"
#include "IcsText.h"
#include "ImportBatch.h"
#include "SynchContact.h"

namespace {

// Selected mailing address codes.
constexpr int olHome = 1;
constexpr int olBusiness = 2;
constexpr int olOther = 3;

// Gives the value of one hexadecimal digit in either case, or -1 for any other byte, so the caller
// can reject the escape.
int HexDigit(char AChar) {
  if (AChar >= '0' && AChar <= '9') return AChar - '0';
  if (AChar >= 'A' && AChar <= 'F') return AChar - 'A' + 10;
  if (AChar >= 'a' && AChar <= 'f') return AChar - 'a' + 10;
  return -1;
}

// Each "=XY" becomes the single byte 0xXY and every other byte is copied as is; for example
// "=C3=BC" gives the two bytes 0xC3 0xBC. An "=" not followed by two hex digits raises
// ECalveroError naming the line.
QByteArray DecodeQuotedPrintable(const QByteArray& AText, int ALine) {
  QByteArray result;
  result.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    if (AText[i] != '=') {
      result += AText[i];
      continue;
    }
    // Both reads check the bounds first, so an "=" among the last two bytes counts as malformed
    // instead of reading past the end.
    const int high = i + 1 < AText.size() ? HexDigit(AText[i + 1]) : -1;
    const int low = i + 2 < AText.size() ? HexDigit(AText[i + 2]) : -1;
    if (high < 0 || low < 0)
      throw ECalveroError(LineError(ALine, QStringLiteral("bad quoted-printable text")));
    result += static_cast<char>(high * 16 + low);
    // Together with the loop's own increment, this moves past all three bytes of the escape.
    i += 2;
  }
  return result;
}

// The text of a line's value: quoted-printable decoded, in its charset.
QString DecodedText(const TContentLine& ALine) {
  QByteArray bytes = ALine.Value;
  const QList<QByteArray> encoding = ALine.ParamValues("ENCODING");
  bool quotedPrintable = encoding.contains("QUOTED-PRINTABLE");
  // Quoted-printable is recognised both as ENCODING=QUOTED-PRINTABLE and as a bare parameter with
  // an empty name, as vCard 2.1 writes it.
  for (const auto& p : ALine.Params)
    if (p.first.isEmpty() && p.second == "QUOTED-PRINTABLE") quotedPrintable = true;
  if (quotedPrintable) bytes = DecodeQuotedPrintable(bytes, ALine.Number);
  const QList<QByteArray> charset = ALine.ParamValues("CHARSET");
  // Without a CHARSET parameter, the bytes are taken as UTF-8.
  const QByteArray name = charset.isEmpty() ? QByteArray("UTF-8") : charset.first();
  // Stateless, so each line decodes on its own. An unknown charset name leaves the decoder
  // invalid, and bytes that do not fit the charset set hasError; both are reported with the line
  // number.
  QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
  if (!decoder.isValid())
    throw ECalveroError(LineError(
        ALine.Number, QStringLiteral("unknown charset \"%1\"").arg(QString::fromLatin1(name))));
  QString text = decoder.decode(bytes);
  if (decoder.hasError())
    throw ECalveroError(LineError(
        ALine.Number, QStringLiteral("the text is not valid %1").arg(QString::fromLatin1(name))));
  return text;
}

// The parts of a value split at unescaped ASeparator, each unescaped
// ("\n" a line break, "\," ",", "\;" ";", "\\" "\").
QStringList SplitUnescaped(const QString& AText, QChar ASeparator) {
  QStringList parts;
  QString part;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    // A backslash as the last character is kept as a plain character. Any escaped character other
    // than n or N is kept without its backslash, so "\:" gives ":". Example with ';' as separator:
    // "a\;b;c" gives "a;b" and "c".
    if (c == QLatin1Char('\\') && i + 1 < AText.size()) {
      const QChar next = AText[++i];
      if (next == QLatin1Char('n') || next == QLatin1Char('N'))
        part += QStringLiteral("\r\n");
      else
        part += next;
    } else if (c == ASeparator) {
      parts << part;
      part.clear();
    } else {
      part += c;
    }
  }
  // The last part is appended even when it is empty, so n separators give n + 1 parts, and an
  // empty text gives one empty part.
  parts << part;
  return parts;
}

QString Unescaped(const QString& AText) {
  // Unescapes without splitting at ',' or ';': the null character serves as the separator, and the
  // parts are joined again.
  return SplitUnescaped(AText, QChar()).join(QString());
}

TDateTime ParseBirthday(const QString& AText, int ALine) {
  QString text = AText.trimmed();
  // A time part after 'T' is dropped, so "1980-05-17T00:00:00Z" reads as 17 May 1980.
  const qsizetype t = text.indexOf(QLatin1Char('T'));
  if (t >= 0) text = text.left(t);
  if (text.startsWith(QLatin1String("--"))) return 0;  // no year: Outlook cannot hold it
  // Both the extended form (1980-05-17) and the basic form (19800517) are accepted; anything else
  // raises an error naming the line.
  QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
  if (!date.isValid())
    throw ECalveroError(LineError(ALine, QStringLiteral("unreadable date \"%1\"").arg(AText)));
  return EncodeDate(date.year(), date.month(), date.day());
}

// One vCard as the contact's fields, gathered before the contact is made.
struct TCard {
  int Line = 0;
  QString FormattedName;
  // True when N gave a last, first or middle name; FinishNames then leaves the names alone.
  bool HasName = false;
  QString Title, FirstName, MiddleName, LastName, JobTitle, Company, Department;
  QString Notes, HomePage;
  // Mails keeps every address in file order, but only the first three reach the contact.
  QStringList Categories, Mails;
  TDateTime Birthday = 0;
  // Sensitivity is taken from CLASS: 2 for private, 3 for confidential, 0 otherwise.
  int Sensitivity = 0;
  struct TAddress {
    bool Present = false;
    bool Preferred = false;
    QString Box, Street, City, State, PostalCode, Country;
  };
  // The index order must match addressSetters and selection in Write.
  std::array<TAddress, 3> Addresses;  // business, home, other
  // Telephone numbers by slot.
  enum TPhone {
    pBusiness,
    pBusiness2,
    pHome,
    pHome2,
    pMobile,
    pBusinessFax,
    pHomeFax,
    pOtherFax,
    pOther,
    pCount
  };
  // Indexed by TPhone; the order must match phoneSetters in Write.
  std::array<QString, pCount> Phones;

  // Fills the first empty slot among the candidates for the line's types; the Other slot is always
  // the last candidate. When every candidate is taken, the number is dropped. Example: a third
  // TEL;TYPE=HOME tries Home, then Home2, and lands in Other; a fourth is lost.
  void AddPhone(const TContentLine& ALine, const QString& ANumber) {
    QList<TPhone> candidates;
    const bool fax = ALine.HasType("FAX");
    const bool home = ALine.HasType("HOME");
    const bool work = ALine.HasType("WORK");
    // CELL or MOBILE takes precedence over FAX, and a fax that is both HOME and WORK goes to the
    // home fax.
    if (ALine.HasType("CELL") || ALine.HasType("MOBILE"))
      candidates << pMobile;
    else if (fax)
      candidates << (home ? pHomeFax : work ? pBusinessFax : pOtherFax);
    else if (home)
      candidates << pHome << pHome2;
    else if (work)
      candidates << pBusiness << pBusiness2;
    candidates << pOther;
    for (TPhone slot : candidates) {
      if (Phones[slot].isEmpty()) {
        Phones[slot] = ANumber;
        return;
      }
    }
  }

  // The starting slot is business for WORK, else home for HOME, else other. A taken slot passes to
  // the next one in business, home, other order, wrapping round, and a fourth address is dropped.
  // Example: two WORK addresses fill business, then home.
  void AddAddress(const TContentLine& ALine, const QString& AText) {
    const QStringList parts = SplitUnescaped(AText, QLatin1Char(';'));
    int slot = ALine.HasType("WORK") ? 0 : ALine.HasType("HOME") ? 1 : 2;
    for (int i = 0; i < 3 && Addresses[slot].Present; ++i) slot = (slot + 1) % 3;
    if (Addresses[slot].Present) return;
    TAddress& a = Addresses[slot];
    a.Present = true;
    // PREF counts whether it appears as a TYPE value or as a PREF parameter of its own.
    a.Preferred = ALine.HasType("PREF") || ALine.ParamValues("PREF").size() > 0;
    // The ADR parts are post office box, extended address, street, city, region, postal code and
    // country; a missing part reads as empty.
    a.Box = parts.value(0).trimmed();
    const QString extended = parts.value(1).trimmed();
    const QString street = parts.value(2).trimmed();
    // Outlook has one street field, so the extended address goes on a second line after the
    // street: "Main St 1" and "Apt 4" give "Main St 1\r\nApt 4".
    a.Street = extended.isEmpty() ? street
               : street.isEmpty() ? extended
                                  : street + QStringLiteral("\r\n") + extended;
    a.City = parts.value(3).trimmed();
    a.State = parts.value(4).trimmed();
    a.PostalCode = parts.value(5).trimmed();
    a.Country = parts.value(6).trimmed();
  }

  void Take(const TContentLine& ALine) {
    const QByteArray& name = ALine.Name;
    if (name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY" ||
        name == "VERSION" || name.startsWith("X-"))
      return;  // not texts, or nothing a contact holds
    // Decoding happens before dispatch on the name. A bad encoding or charset on any line not
    // skipped above therefore aborts the import, even for a property that is not used below.
    const QString text = DecodedText(ALine);
    if (name == "N") {
      const QStringList parts = SplitUnescaped(text, QLatin1Char(';'));
      LastName = parts.value(0).trimmed();
      FirstName = parts.value(1).trimmed();
      MiddleName = parts.value(2).trimmed();
      Title = parts.value(3).trimmed();
      // HasName ignores the honorific prefix, so a card whose N holds only a title still takes its
      // names from FN.
      HasName = !(LastName + FirstName + MiddleName).isEmpty();
    } else if (name == "FN") {
      FormattedName = Unescaped(text).trimmed();
    } else if (name == "ORG") {
      const QStringList parts = SplitUnescaped(text, QLatin1Char(';'));
      Company = parts.value(0).trimmed();
      Department = parts.value(1).trimmed();
    } else if (name == "TITLE") {
      JobTitle = Unescaped(text).trimmed();
    } else if (name == "TEL") {
      QString number = Unescaped(text).trimmed();
      // A URI value such as "tel:+49 30 123" keeps only the number after the scheme.
      if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) number = number.mid(4);
      if (!number.isEmpty()) AddPhone(ALine, number);
    } else if (name == "EMAIL") {
      QString mail = Unescaped(text).trimmed();
      if (mail.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) mail = mail.mid(7);
      if (!mail.isEmpty()) Mails << mail;
    } else if (name == "ADR") {
      AddAddress(ALine, text);
    } else if (name == "URL") {
      // Only the first URL is kept.
      if (HomePage.isEmpty()) HomePage = Unescaped(text).trimmed();
    } else if (name == "NOTE") {
      Notes = IcsWithCrLf(Unescaped(text));
    } else if (name == "CATEGORIES") {
      // Categories are split at unescaped commas, and blank entries are dropped.
      for (const QString& c : SplitUnescaped(text, QLatin1Char(',')))
        if (!c.trimmed().isEmpty()) Categories << c.trimmed();
    } else if (name == "BDAY") {
      Birthday = ParseBirthday(text, ALine.Number);
    } else if (name == "CLASS") {
      const QString c = text.trimmed().toUpper();
      Sensitivity = c == QLatin1String("PRIVATE") ? 2 : c == QLatin1String("CONFIDENTIAL") ? 3 : 0;
    }
  }

  // A formatted name alone gives the names: its last word the last name (a
  // name that is only the company gives none).
  void FinishNames() {
    if (HasName || FormattedName.isEmpty() || FormattedName == Company) return;
    // Example: "A B C" gives the first name "A B" and the last name "C"; a single word gives only
    // the last name.
    const qsizetype space = FormattedName.lastIndexOf(QLatin1Char(' '));
    if (space < 0) {
      LastName = FormattedName;
    } else {
      FirstName = FormattedName.left(space).trimmed();
      LastName = FormattedName.mid(space + 1);
    }
  }

  // Copies the card onto a new contact item. Names, job title, company, home page, body and
  // categories are always set; phones and e-mail addresses only when present. The selected mailing
  // address is the last present address marked preferred, or the first present address when none
  // is marked.
  void Write(IRDOContactItem* AItem) const {
    AItem->SetTitle(Title);
    AItem->SetFirstName(FirstName);
    AItem->SetMiddleName(MiddleName);
    AItem->SetLastName(LastName);
    AItem->SetJobTitle(JobTitle);
    AItem->SetCompanyName(Company);
    AItem->SetDepartment(Department);
    using TSetter = void (IRDOContactItem::*)(const QString&);
    // The static tables of member pointers are indexed like Phones, Mails and Addresses, so each
    // slot lands in the matching Outlook field.
    static const std::array<TSetter, pCount> phoneSetters = {
        &IRDOContactItem::SetBusinessTelephoneNumber, &IRDOContactItem::SetBusiness2TelephoneNumber,
        &IRDOContactItem::SetHomeTelephoneNumber,     &IRDOContactItem::SetHome2TelephoneNumber,
        &IRDOContactItem::SetMobileTelephoneNumber,   &IRDOContactItem::SetBusinessFaxNumber,
        &IRDOContactItem::SetHomeFaxNumber,           &IRDOContactItem::SetOtherFaxNumber,
        &IRDOContactItem::SetOtherTelephoneNumber};
    for (int i = 0; i < pCount; ++i)
      if (!Phones[i].isEmpty()) (AItem->*phoneSetters[i])(Phones[i]);
    static const std::array<TSetter, 3> mailSetters = {&IRDOContactItem::SetEmail1Address,
                                                       &IRDOContactItem::SetEmail2Address,
                                                       &IRDOContactItem::SetEmail3Address};
    static const std::array<TSetter, 3> typeSetters = {&IRDOContactItem::SetEmail1AddressType,
                                                       &IRDOContactItem::SetEmail2AddressType,
                                                       &IRDOContactItem::SetEmail3AddressType};
    // Each address is given the type SMTP before it is set; addresses beyond the third are not
    // written.
    for (int i = 0; i < 3 && i < Mails.size(); ++i) {
      (AItem->*typeSetters[i])(QStringLiteral("SMTP"));
      (AItem->*mailSetters[i])(Mails[i]);
    }
    struct TAddressSetters {
      TSetter Box, Street, City, State, PostalCode, Country;
    };
    static const TAddressSetters addressSetters[3] = {
        {&IRDOContactItem::SetBusinessAddressPostOfficeBox,
         &IRDOContactItem::SetBusinessAddressStreet, &IRDOContactItem::SetBusinessAddressCity,
         &IRDOContactItem::SetBusinessAddressState, &IRDOContactItem::SetBusinessAddressPostalCode,
         &IRDOContactItem::SetBusinessAddressCountry},
        {&IRDOContactItem::SetHomeAddressPostOfficeBox, &IRDOContactItem::SetHomeAddressStreet,
         &IRDOContactItem::SetHomeAddressCity, &IRDOContactItem::SetHomeAddressState,
         &IRDOContactItem::SetHomeAddressPostalCode, &IRDOContactItem::SetHomeAddressCountry},
        {&IRDOContactItem::SetOtherAddressPostOfficeBox, &IRDOContactItem::SetOtherAddressStreet,
         &IRDOContactItem::SetOtherAddressCity, &IRDOContactItem::SetOtherAddressState,
         &IRDOContactItem::SetOtherAddressPostalCode, &IRDOContactItem::SetOtherAddressCountry},
    };
    // Maps the Addresses index (business, home, other) to Outlook's mailing address codes.
    static const int selection[3] = {olBusiness, olHome, olOther};
    int selected = 0;
    for (int i = 0; i < 3; ++i) {
      const TAddress& a = Addresses[i];
      if (!a.Present) continue;
      const TAddressSetters& s = addressSetters[i];
      (AItem->*s.Box)(a.Box);
      (AItem->*s.Street)(a.Street);
      (AItem->*s.City)(a.City);
      (AItem->*s.State)(a.State);
      (AItem->*s.PostalCode)(a.PostalCode);
      (AItem->*s.Country)(a.Country);
      if (selected == 0 || a.Preferred) selected = selection[i];
    }
    // Nothing is selected when the card has no address.
    if (selected) AItem->SetSelectedMailingAddress(selected);
    AItem->SetBusinessHomePage(HomePage);
    AItem->SetBody(Notes);
    AItem->SetCategories(Categories.join(QStringLiteral("; ")));
    // A birthday of 0, whether absent or from a BDAY without a year, leaves the contact's birthday
    // unset.
    if (Birthday != 0) AItem->SetBirthday(Birthday);
    AItem->SetSensitivity(Sensitivity);
  }
};

}  // namespace

// Lets QList move TCard values by relocating memory when it grows.
Q_DECLARE_TYPEINFO(TCard, Q_RELOCATABLE_TYPE);

// Skips a UTF-8 byte order mark and leading white space, then compares the next 11 bytes without
// regard to case, so " begin:vcard" also matches.
bool IsVCardText(const QByteArray& AText) {
  qsizetype start = AText.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (start < AText.size() && QChar::isSpace(static_cast<uchar>(AText[start]))) ++start;
  return AText.mid(start, 11).toUpper() == "BEGIN:VCARD";
}

// Returns the result of ImportAllOrNothing. ASkipped, when given, receives the number of cards
// left out as already present. Errors in the file raise ECalveroError before any contact is
// written.
int ImportVcf(IRDOSession* ASession, IRDOFolder* AFolder, const QByteArray& AText,
              const TIcsProgress& AProgress, int* ASkipped) {
  const QByteArray text = Utf8FileText(AText, false);
  const QList<TContentLine> lines = ReadContentLines(text, true);
  CheckFileBegins(lines, text, "VCARD");
  CheckNesting(lines);
  // All cards are read before anything is written.
  // A card inside a card (the agent of vCard 2.1) is left out.
  QList<TCard> cards;
  // The reservation guesses about four lines per card; it only sizes the list.
  cards.reserve(static_cast<qsizetype>(lines.size() / 4));
  int depth = 0;
  for (const TContentLine& line : lines) {
    if (line.Name == "BEGIN") {
      // The post-increment tests the depth before this BEGIN, so only a top-level BEGIN opens a
      // card. A nested BEGIN still raises the depth, so its lines, at depth 2, are skipped.
      if (depth++ > 0) continue;
      // The value is compared trimmed and upper-cased, so "vcard " is accepted.
      if (line.Value.trimmed().toUpper() != "VCARD")
        throw ECalveroError(LineError(line.Number, QStringLiteral("expected BEGIN:VCARD")));
      cards.append(TCard());
      cards.last().Line = line.Number;
    } else if (line.Name == "END") {
      --depth;
    } else if (depth == 1) {
      cards.last().Take(line);
    }
  }
  // Names from FN are filled in before the identity keys are built below, so a card that has only
  // FN can still be matched by name.
  for (TCard& card : cards) card.FinishNames();

  // The contacts whose identity (e-mail address and name, or name and company)
  // the folder holds already are left out.
  QSet<QByteArray> held;
  {
    IRDOItemsPtr items = AFolder->Items();
    const int count = items->Count();
    // Outlook collections count from 1. Only items that yield a contact interface contribute keys,
    // and empty keys are not stored.
    for (int i = 1; i <= count; ++i)
      if (auto contact = QueryAs<IRDOContactItem>(items->Item(i)))
        for (const QByteArray& key : TSynchContact::IdentityKeys(
                 {TSynchContact::OutlookEMail(contact.get(), 1),
                  TSynchContact::OutlookEMail(contact.get(), 2),
                  TSynchContact::OutlookEMail(contact.get(), 3)},
                 contact->FirstName(), contact->LastName(), contact->CompanyName()))
          if (!key.isEmpty()) held.insert(key);
  }
  QList<const TCard*> added;
  for (const TCard& card : cards) {
    bool known = false;
    // The card uses the same key builder with its first three addresses, so it counts as known
    // when any one of its keys equals a key the folder holds. Cards are compared only with the
    // folder's contents, not with each other, so two equal cards in one file are both added.
    for (const QByteArray& key : TSynchContact::IdentityKeys(card.Mails.mid(0, 3), card.FirstName,
                                                             card.LastName, card.Company))
      if (!key.isEmpty() && held.contains(key)) known = true;
    // Pointers into cards stay valid because cards is not changed again.
    if (!known) added << &card;
  }
  if (ASkipped) *ASkipped = static_cast<int>(cards.size() - added.size());

  IRDOItemsPtr items = AFolder->Items();
  return ImportAllOrNothing(
      ASession, static_cast<int>(added.size()),
      [&](int AIndex) {
        // Adding to a folder that gives no contact interface for a new contact item aborts with an
        // error.
        auto item = QueryAs<IRDOContactItem>(items->Add(olContactItem));
        if (!item) throw ECalveroError(QStringLiteral("The folder does not hold contacts"));
        added[AIndex]->Write(item.get());
        item->Save();
      },
      AProgress);
}

namespace {

// A text value of a vCard 3.0: backslash, comma and semicolon escaped, line
// breaks as "\n".
QByteArray VCardText(const QString& AText) {
  // Example: "a;b\r\nc" becomes "a\;b\nc". A CR LF pair, a lone CR and a lone LF each become one
  // "\n".
  QString text;
  text.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == QLatin1Char('\r')) {
      if (i + 1 < AText.size() && AText[i + 1] == QLatin1Char('\n')) ++i;
      text += QStringLiteral("\\n");
    } else if (c == QLatin1Char('\n')) {
      text += QStringLiteral("\\n");
    } else if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
      text += QLatin1Char('\\');
      text += c;
    } else {
      text += c;
    }
  }
  return text.toUtf8();
}

// A content line folded after 75 bytes (never inside a character), with CR LF.
void AppendLine(QByteArray& AOut, const QByteArray& ALine) {
  // Example: a 100-byte ASCII line gives 75 bytes, CR LF, then a blank and the remaining 25 bytes.
  qsizetype start = 0;
  qsizetype room = 75;
  while (ALine.size() - start > room) {
    qsizetype cut = start + room;
    while (cut > start && (static_cast<uchar>(ALine[cut]) & 0xC0) == 0x80) --cut;
    AOut += ALine.mid(start, cut - start);
    AOut += "\r\n ";
    start = cut;
    room = 74;  // the blank that begins a folded line counts
  }
  AOut += ALine.mid(start);
  AOut += "\r\n";
}

// Renders one Outlook contact as a vCard 3.0 card. N and FN are always written; the other
// properties only when their value is not empty.
void AppendCard(QByteArray& AOut, IRDOContactItem* AContact) {
  AppendLine(AOut, "BEGIN:VCARD");
  AppendLine(AOut, "VERSION:3.0");
  AppendLine(AOut, "N:" + VCardText(AContact->LastName()) + ';' + VCardText(AContact->FirstName()) +
                       ';' + VCardText(AContact->MiddleName()) + ';' +
                       VCardText(AContact->Title()) + ';');
  QStringList names;
  for (const QString& part :
       {AContact->Title(), AContact->FirstName(), AContact->MiddleName(), AContact->LastName()})
    if (!part.isEmpty()) names << part;
  // FN joins title, first, middle and last name. A contact with none of these uses the company
  // name, which may leave FN empty.
  const QString formatted =
      names.isEmpty() ? AContact->CompanyName() : names.join(QLatin1Char(' '));
  AppendLine(AOut, "FN:" + VCardText(formatted));
  if (!AContact->CompanyName().isEmpty() || !AContact->Department().isEmpty())
    AppendLine(AOut, "ORG:" + VCardText(AContact->CompanyName()) + ';' +
                         VCardText(AContact->Department()));
  if (!AContact->JobTitle().isEmpty()) AppendLine(AOut, "TITLE:" + VCardText(AContact->JobTitle()));
  using TGetter = QString (IRDOContactItem::*)();
  // The phone fields come in the order of the import's TPhone slots, each with TYPE values that
  // AddPhone maps back to the same kind of Outlook field.
  const std::pair<const char*, TGetter> phones[] = {
      {"WORK,VOICE", &IRDOContactItem::BusinessTelephoneNumber},
      {"WORK,VOICE", &IRDOContactItem::Business2TelephoneNumber},
      {"HOME,VOICE", &IRDOContactItem::HomeTelephoneNumber},
      {"HOME,VOICE", &IRDOContactItem::Home2TelephoneNumber},
      {"CELL", &IRDOContactItem::MobileTelephoneNumber},
      {"WORK,FAX", &IRDOContactItem::BusinessFaxNumber},
      {"HOME,FAX", &IRDOContactItem::HomeFaxNumber},
      {"FAX", &IRDOContactItem::OtherFaxNumber},
      {"VOICE", &IRDOContactItem::OtherTelephoneNumber}};
  for (const auto& [type, get] : phones) {
    const QString number = (AContact->*get)();
    if (!number.isEmpty())
      AppendLine(AOut, QByteArray("TEL;TYPE=") + type + ':' + VCardText(number));
  }
  for (int n = 1; n <= 3; ++n) {
    // Addresses are read through OutlookEMail, the same reading the import uses for identity keys.
    const QString mail = TSynchContact::OutlookEMail(AContact, n);
    if (!mail.isEmpty()) AppendLine(AOut, "EMAIL;TYPE=INTERNET:" + VCardText(mail));
  }
  struct TAddressGetters {
    const char* Type;
    int Selection;
    TGetter Box, Street, City, State, PostalCode, Country;
  };
  // The other address has no TYPE, so a re-import places it in the other slot unless that slot is
  // taken.
  static const TAddressGetters addresses[] = {
      {"WORK", olBusiness, &IRDOContactItem::BusinessAddressPostOfficeBox,
       &IRDOContactItem::BusinessAddressStreet, &IRDOContactItem::BusinessAddressCity,
       &IRDOContactItem::BusinessAddressState, &IRDOContactItem::BusinessAddressPostalCode,
       &IRDOContactItem::BusinessAddressCountry},
      {"HOME", olHome, &IRDOContactItem::HomeAddressPostOfficeBox,
       &IRDOContactItem::HomeAddressStreet, &IRDOContactItem::HomeAddressCity,
       &IRDOContactItem::HomeAddressState, &IRDOContactItem::HomeAddressPostalCode,
       &IRDOContactItem::HomeAddressCountry},
      {"", olOther, &IRDOContactItem::OtherAddressPostOfficeBox,
       &IRDOContactItem::OtherAddressStreet, &IRDOContactItem::OtherAddressCity,
       &IRDOContactItem::OtherAddressState, &IRDOContactItem::OtherAddressPostalCode,
       &IRDOContactItem::OtherAddressCountry},
  };
  const int selected = AContact->SelectedMailingAddress();
  for (const TAddressGetters& a : addresses) {
    const QString parts[] = {(AContact->*a.Box)(),        (AContact->*a.Street)(),
                             (AContact->*a.City)(),       (AContact->*a.State)(),
                             (AContact->*a.PostalCode)(), (AContact->*a.Country)()};
    // An address whose six parts are all empty is skipped.
    if (QStringList(std::begin(parts), std::end(parts)).join(QString()).isEmpty()) continue;
    QByteArrayList types;
    if (*a.Type) types << a.Type;
    // PREF marks Outlook's selected mailing address, which AddAddress reads back as Preferred.
    if (selected == a.Selection) types << "PREF";
    // The parts go out in ADR order with the extended address left empty:
    // box;;street;city;state;postal code;country.
    AppendLine(AOut, "ADR" + (types.isEmpty() ? QByteArray() : ";TYPE=" + types.join(',')) + ':' +
                         VCardText(parts[0]) + ";;" + VCardText(parts[1]) + ';' +
                         VCardText(parts[2]) + ';' + VCardText(parts[3]) + ';' +
                         VCardText(parts[4]) + ';' + VCardText(parts[5]));
  }
  if (!AContact->BusinessHomePage().isEmpty())
    AppendLine(AOut, "URL:" + VCardText(AContact->BusinessHomePage()));
  if (!AContact->Body().isEmpty()) AppendLine(AOut, "NOTE:" + VCardText(AContact->Body()));
  QByteArrayList categories;
  // Outlook's categories are split at ';' and written joined with ','; the import joins them back
  // with "; ".
  for (const QString& c : AContact->Categories().split(QLatin1Char(';')))
    if (!c.trimmed().isEmpty()) categories << VCardText(c.trimmed());
  if (!categories.isEmpty()) AppendLine(AOut, "CATEGORIES:" + categories.join(','));
  // Outlook's empty date is skipped. Otherwise only the date is written, in ISO form such as
  // 1980-05-17.
  if (!IsNoDate(AContact->Birthday())) {
    const TDateTimeParts b = DecodeDateTime(AContact->Birthday());
    AppendLine(AOut, "BDAY:" + QDate(b.Year, b.Month, b.Day).toString(Qt::ISODate).toLatin1());
  }
  // Sensitivity 2 and 3 map to the CLASS values the import reads back; any other code writes no
  // CLASS.
  if (AContact->Sensitivity() == 2) AppendLine(AOut, "CLASS:PRIVATE");
  if (AContact->Sensitivity() == 3) AppendLine(AOut, "CLASS:CONFIDENTIAL");
  AppendLine(AOut, "END:VCARD");
}

}  // namespace

QByteArray ExportVcf(IRDOFolder* AFolder, const TIcsProgress& AProgress) {
  QByteArray result;
  IRDOItemsPtr items = AFolder->Items();
  const int total = items->Count();
  // Items that give no contact interface are skipped but still counted in the progress position.
  for (int i = 1; i <= total; ++i) {
    if (auto contact = QueryAs<IRDOContactItem>(items->Item(i))) AppendCard(result, contact.get());
    // Progress is reported every 1000 items and at the last item, with the 1-based position. An
    // empty folder reports nothing and gives an empty result.
    if (AProgress && (i % 1000 == 0 || i == total)) AProgress(i, total);
  }
  return result;
}
