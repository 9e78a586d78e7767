// The state list ConfigID + ".dat": any content loads without a crash, and
// what a load and a save leave behind loads again to the same rows.
#include "DateTimeValue.h"
#include "FuzzSupport.h"
#include "SynchList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const QString path = FuzzFolder() + QStringLiteral("1569496495.dat");
  QFile::remove(path + QStringLiteral(".pending"));
  WriteFuzzFile(path, AData, ASize);
  // A fixed day, so that a finding repeats.
  const TDateTime today = 45658.0;  // 2025-01-01
  TSynchList list(path);
  list.Load(today);
  const QStringList saved = list.SavedLines();
  FUZZ_CHECK(list.Save(), "save failed");
  TSynchList again(path);
  again.Load(today);
  FUZZ_CHECK(again.SavedLines() == saved, saved.join(QStringLiteral("\n")) +
                                              QStringLiteral("\n---\n") +
                                              again.SavedLines().join(QStringLiteral("\n")));
  for (int i = 0; i < again.Count(); ++i) {
    const TSynchItem* row = again.Get(i);
    FUZZ_CHECK(again.FindByVandoraID(row->VDEntryID()) != nullptr, row->VDEntryID());
    if (!row->OLEntryID().isEmpty())
      FUZZ_CHECK(again.FindByOutlookID(row->OLEntryID()) != nullptr, row->OLEntryID());
  }
  return 0;
}
