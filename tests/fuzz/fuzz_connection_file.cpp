// The connection file ConfigID + ".cfg": any content either reads or fails with
// the conversion or file error of the reader, never otherwise; a connection
// that reads saves into a file that reads back to the same connection.
#include "CalveroError.h"
#include "FuzzSupport.h"
#include "SynchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const QString path = FuzzFolder() + QStringLiteral("1569496495.cfg");
  WriteFuzzFile(path, AData, ASize);
  std::unique_ptr<TSynchFolder> folder;
  try {
    folder = std::make_unique<TSynchFolder>(QStringLiteral("1569496495"), path);
  } catch (const ECalveroError&) {
    return 0;
  }
  FUZZ_CHECK(folder->SynchType != 2 && folder->SynchType != 3, "old type kept");
  const QString copyPath = FuzzFolder() + QStringLiteral("1569496496.cfg");
  folder->Filename = copyPath;
  folder->Save();
  const QByteArray written = ReadFuzzFile(copyPath);
  TSynchFolder again(QStringLiteral("1569496496"), copyPath);
  again.Save();
  FUZZ_CHECK(ReadFuzzFile(copyPath) == written, QString::fromUtf8(written));
  FUZZ_CHECK(again.FolderID == folder->FolderID && again.TeamID == folder->TeamID &&
                 again.AutoLogin == folder->AutoLogin && again.Server == folder->Server &&
                 again.UseSSL == folder->UseSSL && again.ServerType == folder->ServerType &&
                 again.AllowDelete == folder->AllowDelete &&
                 again.AccessString == folder->AccessString &&
                 again.KsProfile->ToString() == folder->KsProfile->ToString(),
             QString::fromUtf8(written));
  return 0;
}
