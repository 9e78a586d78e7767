// The files users import: address files (vCard) and calendar files (events and
// tasks of iCalendar), read into the folders of an embedded store. Any text is
// either taken over or refused with ECalveroError, never otherwise. The content
// lines read have upper-case names and the lines of the file they start on, in
// file order; the nesting check accepts or refuses them. An import adds as
// many items as it reports, and one that is refused adds none.
#include <libical/ical.h>

#include <map>

#include "CalveroError.h"
#include "ContentLines.h"
#include "FuzzSupport.h"
#include "IcsCalendar.h"
#include "IcsTasks.h"
#include "RedemptionLoader.h"
#include "VCardFile.h"

// The embedded store is linked in: its class factory is called directly.
extern "C" HRESULT DllGetClassObject(const TGUID* AClassID, const TGUID* AIID, void** AObject);

namespace {

bool IsUpperName(const QByteArray& AText) {
  for (char c : AText)
    if (c >= 'a' && c <= 'z') return false;
  return true;
}

// One session on a store in the scratch folder, for the whole process.
IRDOSession* Session() {
  static IRDOSessionPtr session = [] {
    void* object = nullptr;
    if (Failed(DllGetClassObject(&RedemptionClass::RDOSession, &IClassFactory::IID, &object)))
      std::abort();
    auto factory = TComPtr<IClassFactory>::Attach(static_cast<IClassFactory*>(object));
    object = nullptr;
    if (Failed(factory->CreateInstance(nullptr, IRDOSession::IID, &object))) std::abort();
    auto result = IRDOSessionPtr::Attach(static_cast<IRDOSession*>(object));
    result->Logon(FuzzFolder() + QStringLiteral("profile.sqlite"));
    return result;
  }();
  return session.get();
}

// The default folders, looked up once (a look-up reads the store).
IRDOFolder* Folder(int AKind) {
  static std::map<int, IRDOFolderPtr> folders;
  IRDOFolderPtr& folder = folders[AKind];
  if (!folder) folder = Session()->GetDefaultFolder(AKind);
  return folder.get();
}

// Imports the text into the default folder of its kind, which is empty before
// and emptied again after: the items there are the ones the import reports,
// none when it is refused.
void CheckImport(int AFolderKind, const QByteArray& AText,
                 int (*AImport)(IRDOSession*, IRDOFolder*, const QByteArray&, const TIcsProgress&,
                                int*)) {
  IRDOFolder* folder = Folder(AFolderKind);
  int count = -1;
  try {
    count = AImport(Session(), folder, AText, {}, nullptr);
  } catch (const ECalveroError&) {
  }
  IRDOItemsPtr items = folder->Items();
  const int stored = items->Count();
  if (count < 0) {
    FUZZ_CHECK(stored == 0, QStringLiteral("a refused import added %1 item(s) to folder %2")
                                .arg(stored)
                                .arg(AFolderKind));
    return;
  }
  FUZZ_CHECK(count == stored, QStringLiteral("folder %1: %2 item(s) reported, %3 stored")
                                  .arg(AFolderKind)
                                  .arg(count)
                                  .arg(stored));
  for (int i = 1; i <= stored; ++i) items->Item(i)->Delete(dfRemove);
}

void CheckLines(const QByteArray& AText, bool AQuotedPrintableJoins) {
  QList<TContentLine> lines;
  try {
    lines = ReadContentLines(AText, AQuotedPrintableJoins);
  } catch (const ECalveroError&) {
    return;
  }
  int last = 0;
  int depth = 0;
  for (const TContentLine& line : lines) {
    FUZZ_CHECK(!line.Name.isEmpty() && IsUpperName(line.Name) && IsUpperName(line.Group),
               QStringLiteral("line %1: name \"%2.%3\"")
                   .arg(line.Number)
                   .arg(QString::fromLatin1(line.Group), QString::fromLatin1(line.Name)));
    FUZZ_CHECK(line.Number > last,
               QStringLiteral("line %1 after line %2").arg(line.Number).arg(last));
    last = line.Number;
    for (const char* name : {"TYPE", "ENCODING", "CHARSET", "PREF"})
      for (const QByteArray& value : line.ParamValues(name))
        FUZZ_CHECK(IsUpperName(value), QStringLiteral("line %1: parameter value \"%2\"")
                                           .arg(line.Number)
                                           .arg(QString::fromLatin1(value)));
    line.HasType("WORK");
    if (line.Name == "BEGIN") ++depth;
    if (line.Name == "END") --depth;
  }
  try {
    CheckNesting(lines);
  } catch (const ECalveroError&) {
    return;
  }
  FUZZ_CHECK(depth == 0, QStringLiteral("nesting accepted with %1 BEGIN(s) open").arg(depth));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const QByteArray text(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
  CheckLines(text, false);
  CheckLines(text, true);
  IsVCardText(text);
  IcsContents(text);
  CheckImport(olFolderContacts, text, &ImportVcf);
  CheckImport(olFolderCalendar, text, &ImportIcs);
  CheckImport(olFolderTasks, text, &ImportIcsTasks);
  // libical keeps the strings it hands out in a ring of the thread until 2,500
  // more are made: freed after each input, so that every input frees what it
  // allocates (else the leak check would run on nearly every input).
  icalmemory_free_ring();
  return 0;
}
