/*
 * Swaps in its own FreeError for the test program. Each non-null record is counted, and its
 * address kept, under one mutex. Every call, null included, then goes on to the next FreeError in
 * symbol lookup order, which is resolved through RTLD_NEXT on first use. The two query functions
 * read the same state under the same lock.
 */
#include "support/free_error_spy.h"

#include <vossel/CFError.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_lock;
std::size_t g_count = 0;            // guarded by g_lock
const void* g_last = nullptr;       // guarded by g_lock

using FreeErrorFn = void (*)(ContextFramework::CFError*);

FreeErrorFn realFreeError() {
  // The static initializer runs once, so dlsym is called only on the first release, and a failed
  // lookup stops the process instead of leaving releases unforwarded.
  static const FreeErrorFn real = [] {
    auto fn = reinterpret_cast<FreeErrorFn>(
        dlsym(RTLD_NEXT, "_ZN16ContextFramework9FreeErrorEPNS_7CFErrorE"));
    if (!fn) {
      std::fprintf(stderr, "free_error_spy: libvossel's FreeError not found\n");
      std::abort();
    }
    return fn;
  }();
  return real;
}

}  // namespace

namespace ContextFramework {

// Takes the place of libvossel's FreeError in the test program.
void FreeError(CFError* error) {
  if (error) {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_count;
    g_last = error;
  }
  realFreeError()(error);
}

}  // namespace ContextFramework

namespace tarnel::test {

std::size_t freedErrorCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_count;
}

const void* lastFreedError() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_last;
}

}  // namespace tarnel::test
