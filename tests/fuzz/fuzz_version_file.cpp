// The launcher's version file "Calvero4_x64.chk": any content reads without a
// crash; a file of three lines or more is read, one of fewer is refused, and
// the notes never hold more lines than the file.
#include "FuzzSupport.h"
#include "Settings.h"
#include "TextFile.h"
#include "VersionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const QString path = FuzzFolder() + QStringLiteral("Calvero4_x64.chk");
  WriteFuzzFile(path, AData, ASize);
  const qsizetype lines = ReadTextLines(path, TTextEncoding::System).size();
  for (int language : {1, 2}) {
    Settings().Language = language;
    QString version, checksum, notes;
    const bool read = ReadVersionFile(path, version, checksum, notes);
    FUZZ_CHECK(read == (lines >= 3), QString::number(lines));
    if (read) FUZZ_CHECK(SplitLines(notes).size() <= lines - 3, notes);
  }
  Settings().Language = 1;
  return 0;
}
