// Views of the test's own process from /proc, to check that a stopped thread is
// really gone and that an unloaded library is really unmapped.
#ifndef TARNEL_TEST_PROCESS_H
#define TARNEL_TEST_PROCESS_H

#include <chrono>
#include <functional>
#include <string>

namespace tarnel::test {

// Number of threads of this process right now.
int countThreads();

// Whether a file is mapped into this process; path is resolved to its real path.
bool isMapped(const std::string& path);

// Polls condition every few milliseconds until it holds or timeout passes;
// returns its last value.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace tarnel::test

#endif
