#include "HeapTuning.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define CALVERO_TUNE_GLIBC_HEAP 1
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace {
#ifdef CALVERO_TUNE_GLIBC_HEAP
constexpr std::size_t MB = std::size_t(1) << 20;
// The heap reserved up front. A run over 100,000 items peaks below it; a
// larger one grows the heap further in ordinary pages.
constexpr std::size_t HeapReserve = 256 * MB;
// Blocks are taken from the heap below the largest mmap threshold, so that
// they lie one after another on the heap.
constexpr std::size_t ReserveBlock = 16 * MB;
constexpr std::uintptr_t HugePage = 2 * MB;
#endif
}  // namespace

namespace {
#ifdef CALVERO_TUNE_GLIBC_HEAP
bool gTuned = false;

// Blocks taken and freed again, which leaves the heap's top that large; only
// the blocks' headers are touched.
void ReserveHeap() {
  std::vector<void*> blocks;
  blocks.reserve(HeapReserve / ReserveBlock);
  for (std::size_t taken = 0; taken < HeapReserve; taken += ReserveBlock) {
    void* block = std::malloc(ReserveBlock);
    if (!block) break;
    blocks.push_back(block);
  }
  if (!blocks.empty()) {
    std::uintptr_t low = reinterpret_cast<std::uintptr_t>(blocks.front());
    std::uintptr_t high = low;
    for (void* block : blocks) {
      const auto start = reinterpret_cast<std::uintptr_t>(block);
      low = std::min(low, start);
      high = std::max(high, start + ReserveBlock);
    }
    low = (low + HugePage - 1) & ~(HugePage - 1);
    high &= ~(HugePage - 1);
    // Advice only: a system without transparent huge pages refuses it, and
    // the heap then works in ordinary pages.
    if (high > low) madvise(reinterpret_cast<void*>(low), high - low, MADV_HUGEPAGE);
  }
  for (void* block : blocks) std::free(block);
}
#endif
}  // namespace

void TuneHeap() {
#ifdef CALVERO_TUNE_GLIBC_HEAP
  if (gTuned) return;
  gTuned = true;
  // One arena: the worker threads allocate from the main heap, the one
  // region that the reserve covers.
  mallopt(M_ARENA_MAX, 1);
  // Large blocks (a listing, a file read whole) from the heap as well: mapped
  // apart, each is faulted in afresh and given back when freed.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(32 * MB));
  // Freed memory stays for the next allocation of the run.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(HeapReserve + 64 * MB));
  mallopt(M_TOP_PAD, static_cast<int>(16 * MB));
  ReserveHeap();
#endif
}

void ReleaseHeapAfterRun() {
#ifdef CALVERO_TUNE_GLIBC_HEAP
  if (!gTuned) return;
  malloc_trim(0);
  ReserveHeap();
#endif
}
