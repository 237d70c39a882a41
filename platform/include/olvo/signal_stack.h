#pragma once
// Alternate signal stacks. A fault handler that runs on the faulting thread's
// own stack cannot report an overflow of that stack: the kernel finds no
// room for the handler's frame and kills the process. Each thread that
// should report such a fault calls PrepareSignalStack once, first thing.
#include <cstddef>

namespace olvo {

// Size of each stack given out, with a guard page below it.
constexpr size_t kSignalStackSize = 64 * 1024;

// Gives the calling thread an alternate signal stack, kept until the thread
// ends. A thread that already has one (ours or anyone's) keeps it. False
// when none could be set up; the thread then still runs normally.
bool PrepareSignalStack();

}  // namespace olvo
