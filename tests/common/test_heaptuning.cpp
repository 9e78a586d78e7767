#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QFile>
#include <QString>

#include "HeapTuning.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr std::size_t MB = std::size_t(1) << 20;

// The VmFlags of the mapping that holds AAddress, from /proc/self/smaps.
QString MappingFlags(const void* AAddress) {
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (!smaps.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  const auto address = reinterpret_cast<std::uintptr_t>(AAddress);
  bool inside = false;
  // (A file of /proc has no size: it is read to its end.)
  for (const QByteArray& line : smaps.readAll().split('\n')) {
    const qsizetype dash = line.indexOf('-');
    const qsizetype space = line.indexOf(' ');
    // A mapping's line starts with its address range (lower-case hex); its
    // details follow as "Key: value" lines.
    const bool range = !line.isEmpty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                       !std::isupper(static_cast<unsigned char>(line[0]));
    if (range && dash > 0 && space > dash) {
      const auto low = line.left(dash).toULongLong(nullptr, 16);
      const auto high = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
      inside = low <= address && address < high;
    } else if (inside && line.startsWith("VmFlags:")) {
      return QString::fromLatin1(line.mid(8).trimmed());
    }
  }
  return QString();
}

TEST(HeapTuning, LargeBlocksComeFromAKeptReservedHeap) {
  TuneHeap();
  TuneHeap();  // a second call changes nothing
  const struct mallinfo2 tuned = mallinfo2();
  // The reserve stays as the heap's free top.
  EXPECT_GE(tuned.keepcost, 200 * MB);

  // A block far above the allocator's usual mapping threshold comes from the
  // heap, not from a mapping of its own that would be faulted in afresh.
  void* block = std::malloc(8 * MB);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mallinfo2().hblks, tuned.hblks);
  if (QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"))) {
    EXPECT_TRUE(MappingFlags(static_cast<char*>(block) + 4 * MB).split(u' ').contains("hg"))
        << qPrintable(MappingFlags(block));
  }
  std::free(block);
  // Freed, it is kept for the next allocation instead of being given back.
  EXPECT_GE(mallinfo2().keepcost, 200 * MB);
}

// Resident pages of this process, in bytes.
std::size_t Resident() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  return statm.readAll().split(' ').value(1).toULongLong() *
         static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(HeapTuning, AfterARunTheFreedMemoryGoesBackAndTheReserveComesAgain) {
  TuneHeap();
  // A run's working set: many small blocks, touched, then freed.
  std::vector<char*> blocks;
  for (int i = 0; i < 64 * 1024; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(1000)));
    std::memset(blocks.back(), 1, 1000);
  }
  for (char* block : blocks) std::free(block);
  const std::size_t kept = Resident();
  ReleaseHeapAfterRun();
  EXPECT_LE(Resident() + 32 * MB, kept);
  EXPECT_GE(mallinfo2().keepcost, 200 * MB);
}

}  // namespace
#endif
