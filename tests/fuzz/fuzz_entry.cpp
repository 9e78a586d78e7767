// Entry lines: ParseEntry and BuildEntry, and the escaping of their values.
// Any text parses; a parsed line builds into a line that parses back to the
// same pairs (the names that are never sent left aside); every value survives
// EscapeField and UnescapeField unchanged.
#include <QString>

#include "FieldCodec.h"
#include "FuzzSupport.h"

namespace {
// The pairs that BuildEntry sends: names neither empty nor private.
TNameValueList Sent(const TNameValueList& AList) {
  TNameValueList result;
  for (const auto& pair : AList.Items())
    if (!pair.Name.isEmpty() && !pair.Name.startsWith(QLatin1Char('_')))
      result.Append(pair.Name, pair.Value);
  return result;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));

  FUZZ_CHECK(UnescapeField(EscapeField(text)) == text, text);

  // The text as an entry line.
  const auto parsed = ParseEntry(text);
  const QString built = BuildEntry(*parsed);
  const auto reparsed = ParseEntry(built);
  FUZZ_CHECK(*reparsed == Sent(*parsed), text + QStringLiteral(" -> ") + built);
  FUZZ_CHECK(BuildEntry(*reparsed) == built, built);
  // A value read straight from the line is the value of the parsed list.
  for (const auto& pair : parsed->Items())
    FUZZ_CHECK(EntryValue(text, pair.Name) == pair.Value, text + QStringLiteral(" / ") + pair.Name);
  for (const char* name : {"ID", "MD5Checksum"})
    FUZZ_CHECK(
        EntryValue(text, QString::fromLatin1(name)) == parsed->Value(QString::fromLatin1(name)),
        text + QStringLiteral(" / ") + QString::fromLatin1(name));

  // The text as the values of a list built by hand (pairs split at NUL
  // characters: name, value, name, value ...).
  const QStringList parts = text.split(QChar(0));
  TNameValueList list;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& name = parts[i];
    // Names are sent as they are: one with "=" or "|" cannot travel.
    if (name.contains(QLatin1Char('=')) || name.contains(QLatin1Char('|'))) continue;
    list.SetValue(name, parts[i + 1]);
  }
  const auto back = ParseEntry(BuildEntry(list));
  FUZZ_CHECK(*back == Sent(list), BuildEntry(list));
  return 0;
}
