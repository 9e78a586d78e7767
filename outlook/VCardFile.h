#pragma once

// Address files (vCard 2.1, 3.0 and 4.0, .vcf) into an Outlook contact folder.
// Only what a contact holds is taken over:
//   N        last, first and middle name, title (the prefix); FN when there is no N
//   ORG      company and department; TITLE the job title
//   TEL      by type: cell -> mobile; fax with home/work -> home/business fax,
//            other fax -> other fax; home -> home, home 2; work -> business,
//            business 2; the rest (and numbers beyond) -> other
//   EMAIL    e-mail addresses 1 to 3 in file order
//   ADR      by type work/home/other into the business, home and other address
//            (post office box, street with its extended part, city, state,
//            postal code, country); the preferred one is the mailing address
//   URL      the business home page; NOTE the notes; CATEGORIES; BDAY (with
//            a year); CLASS (private, confidential) the sensitivity
// Texts are read in the charset of their CHARSET parameter (UTF-8 without),
// quoted-printable and the escapes of vCard 3.0/4.0 decoded, folded lines
// joined. Other properties (photos, keys, X- properties) are left out.

#include <QByteArray>

#include "IcsCalendar.h"
#include "Redemption.h"

// Reads the address text and adds one contact per vCard to the folder,
// leaving out the contacts that the folder holds already (the same e-mail
// address and name, or without an address the same name and company; their
// number goes to ASkipped). With a session of the embedded store all of it is
// one transaction: an error leaves the folder as it was. Raises ECalveroError
// naming the line for a file that cannot be read ("Line 12: ..."). Returns the
// number of contacts added.
int ImportVcf(IRDOSession* ASession, IRDOFolder* AFolder, const QByteArray& AText,
              const TIcsProgress& AProgress = {}, int* ASkipped = nullptr);

// The contacts of the folder as an address text (vCard 3.0, UTF-8, CR LF
// lines, long lines folded) with what ImportVcf takes over.
QByteArray ExportVcf(IRDOFolder* AFolder, const TIcsProgress& AProgress = {});

// Whether the text looks like an address file (its first line is BEGIN:VCARD).
bool IsVCardText(const QByteArray& AText);
