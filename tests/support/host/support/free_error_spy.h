// Watches FreeError for tests: linking the object library tarnel_test_free_error_spy
// puts a FreeError into the test program that records each record it is given and
// then releases it through libvossel's own FreeError, so a test can tell whether,
// and how often, code under test released an error record.
#ifndef TARNEL_TEST_SUPPORT_FREE_ERROR_SPY_H
#define TARNEL_TEST_SUPPORT_FREE_ERROR_SPY_H

#include <cstddef>

namespace tarnel::test {

// How many non-null records FreeError has released in this process so far.
std::size_t freedErrorCount();
// The address of the record released last (only compare it right after the call
// under test: the allocator may hand the address out again).
const void* lastFreedError();

}  // namespace tarnel::test

#endif
