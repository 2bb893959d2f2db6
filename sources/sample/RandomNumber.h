// The random number both publishing paths of the sample put into their JSON text.
#ifndef KELVANE_RANDOMNUMBER_H
#define KELVANE_RANDOMNUMBER_H

#include <cstddef>
#include <cstdlib>

namespace kelvane {

// Size of the buffer each GetRandomNumber formats its text into.
constexpr std::size_t kNumberTextSize = 1000;

// 1 to 10 from the process-wide lrand48 state. Never seeded here: the host's
// identifier generator reseeds that state whenever it runs.
inline int DrawRandomNumber() { return static_cast<int>(lrand48() % 10 + 1); }

}  // namespace kelvane

#endif
