#pragma once

// A run (and the server's answer to it) builds and drops working sets of a few
// hundred bytes per item of a folder. Memory that the C library's allocator takes fresh from the
// system is paid for page by page when first touched, and on a virtual machine that first touch
// costs more than the run's own work on the page. This tunes the allocator of the process: one
// arena, large blocks from the heap too, freed memory kept for reuse instead of being given back
// and faulted in again, and the heap reserved up front and marked for transparent huge pages where
// the system leaves them to the program (one fault per 2 MB).
//
// The reserve is address space only: pages count as resident when the run
// touches them. Nothing is tuned where the allocator is not glibc's or when a
// sanitizer replaces it. Call it before the threads that do the work start.
void TuneHeap();

// For a process that stays between runs (the client): gives the memory that
// the run freed back to the system, then reserves the heap again for the next
// run. Nothing when TuneHeap tuned nothing. Call it when no run is working.
void ReleaseHeapAfterRun();
