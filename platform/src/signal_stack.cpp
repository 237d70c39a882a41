#include "olvo/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace olvo {
namespace {

// The calling thread's own stack, released when the thread ends.
struct ThreadSignalStack {
  void* mapping = nullptr;
  size_t mappingSize = 0;

  ~ThreadSignalStack() {
    if (!mapping) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0) return;
    if (current.ss_sp == static_cast<char*>(mapping) + Guard() && (current.ss_flags & SS_DISABLE) == 0) {
      // Still in use: switched off first, unless a handler runs on it now.
      if (current.ss_flags & SS_ONSTACK) return;
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      if (sigaltstack(&off, nullptr) != 0) return;
    }
    munmap(mapping, mappingSize);
  }

  static size_t Guard() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
};

thread_local ThreadSignalStack t_stack;

}  // namespace

bool PrepareSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) return false;
  if ((current.ss_flags & SS_DISABLE) == 0) return true;  // one is set already

  const size_t guard = ThreadSignalStack::Guard();
  const size_t size = guard + kSignalStackSize;
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return false;
  // The lowest page catches a handler that overruns the stack.
  if (mprotect(mapping, guard, PROT_NONE) != 0) {
    munmap(mapping, size);
    return false;
  }
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + guard;
  stack.ss_size = kSignalStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(mapping, size);
    return false;
  }
  t_stack.mapping = mapping;
  t_stack.mappingSize = size;
  return true;
}

}  // namespace olvo
