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

// The state letter /proc shows for the thread of this process with kernel id
// tid: 'R' running, 'S' blocked (in a wait, a sleep or a lock), ...; '\0' once
// the thread is no longer listed.
char threadState(long tid);
inline bool isBlocked(long tid) { return threadState(tid) == 'S'; }

// The kernel id of the calling thread.
long currentTid();

// Whether a file is mapped into this process; path is resolved to its real path.
bool isMapped(const std::string& path);

// Polls condition every few milliseconds until it holds or timeout passes;
// returns its last value.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace tarnel::test

#endif
