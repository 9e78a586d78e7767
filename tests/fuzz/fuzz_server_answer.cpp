// The server's answers: the body is decoded by its declared character set,
// evaluated as the operations do (status line, error text, a listing's entry
// lines), and every entry that a listing hands over is turned into the item
// records the synchronisers build from it. No answer crashes the client or
// fails with anything but the records' conversion error. A body that is not
// valid in its declared character set is refused as a whole by the operations
// that read it as one text; a listing, read line by line, puts the lines that
// are not valid aside and keeps the others. A listing keeps the entries the
// client sent, and records what it answered under identifiers and checksums
// that a state list can hold.
#include "CalveroError.h"
#include "FuzzSupport.h"
#include "SynchAppointment.h"
#include "SynchContact.h"
#include "SynchTask.h"
#include "Transport.h"
#include "Vandora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize == 0) return 0;
  // The first byte picks the declared character set.
  static const QByteArray charsets[] = {"",       "utf-8",    "ISO-8859-1", "windows-1252",
                                        "utf-16", "x-unknown"};
  const QByteArray charset = charsets[AData[0] % std::size(charsets)];
  const QByteArray body(reinterpret_cast<const char*>(AData + 1),
                        static_cast<qsizetype>(ASize - 1));
  // Decoded line by line (as a listing is read), the answer has the same
  // lines; where it is not valid, the lines that are not are put aside.
  TAnswerLines lines;
  bool linesRefused = false;
  try {
    lines = DecodeAnswerLines(body, charset);
  } catch (const EConvertError&) {
    linesRefused = true;
  }
  QString answer;
  bool answerRefused = false;
  try {
    answer = DecodeAnswer(body, charset);
  } catch (const EConvertError&) {
    answerRefused = true;
  }
  FUZZ_CHECK(!linesRefused || answerRefused, QString::fromLatin1(body.toHex()));
  if (!answerRefused) {
    QByteArrayList expected;
    for (const QString& line : SplitLines(answer)) expected.append(line.toUtf8());
    FUZZ_CHECK(lines.Lines == expected, answer);
    FUZZ_CHECK(lines.Undecodable.isEmpty(), answer);
    FUZZ_CHECK(lines.Ended == (answer.endsWith(u'\n') || answer.endsWith(u'\r')), answer);
  } else if (!linesRefused) {
    FUZZ_CHECK(!lines.Undecodable.isEmpty() && lines.Undecodable.first() > 0,
               QString::fromLatin1(body.toHex()));
  }
  if (linesRefused) return 0;  // its status line cannot be read: refused as a whole

  const TServerAnswer result(answer);
  for (int lines = 1; lines <= 6; ++lines) result.IsOK(lines);
  result.ErrorText(QStringLiteral("Unable to connect to server!"));
  for (int line = 0; line <= result.Count() + 1; ++line) result.Line(line);

  TVandoraEntryList entries(3);
  entries.AddForCheck(QStringLiteral("1"), QStringLiteral("abc"));
  entries.AddForCheck(QStringLiteral("2"), QStringLiteral("def"));
  QString error;
  const bool ok = ApplyListingLines(lines, entries, error);
  FUZZ_CHECK(entries.Count() >= 2, answer);
  FUZZ_CHECK(entries.Get(0)->SynchID == QLatin1String("1"), answer);
  FUZZ_CHECK(entries.Get(1)->SynchID == QLatin1String("2"), answer);
  if (!ok) FUZZ_CHECK(entries.Count() == 2, answer);
  for (const auto& entry : entries) {
    FUZZ_CHECK(!entry->SynchID.isEmpty(), answer);
    // Identifiers and checksums of an answer go into the state list as they are.
    FUZZ_CHECK(entry->SynchID == QLatin1String("1") || entry->SynchID == QLatin1String("2") ||
                   IsValidEntryValue(entry->SynchID),
               entry->SynchID);
    if (entry->HasData()) {
      const QString checksum = entry->SynchData()->Value(QStringLiteral("MD5Checksum"));
      FUZZ_CHECK(checksum.isEmpty() || IsValidEntryValue(checksum), checksum);
    }
    FUZZ_CHECK(entries.Find(entry->SynchID) != nullptr, entry->SynchID);
    // An entry that could not be read carries nothing of its line.
    if (!entry->ReadError.isEmpty()) FUZZ_CHECK(!entry->HasData(), entry->SynchID);
    if (!entry->HasData()) continue;
    try {
      TSynchAppointment appointment(*entry->SynchData());
      appointment.GetVandoraData();
    } catch (const ECalveroError&) {
    }
    try {
      TSynchContact contact(*entry->SynchData());
      contact.GetVandoraData();
    } catch (const ECalveroError&) {
    }
    try {
      TSynchTask task(*entry->SynchData());
      task.GetVandoraData();
    } catch (const ECalveroError&) {
    }
  }
  return 0;
}
