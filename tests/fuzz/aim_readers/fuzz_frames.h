// Shared pieces of the block classifier's fuzz targets: the input read back as a
// stream, and deterministic PCM to run what was built.
#ifndef TESTS_FUZZ_AIM_READERS_FUZZ_FRAMES_H
#define TESTS_FUZZ_AIM_READERS_FUZZ_FRAMES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../classifier_readers/fuzz_dir.h"

// The input as a file of the fuzz directory, opened for reading.
inline std::FILE* openInput(const std::string& name, const uint8_t* data, size_t size) {
    const FuzzDir& fuzz = FuzzDir::get();
    fuzz.put(name, data, size);
    std::FILE* f = std::fopen((fuzz.dir() + name).c_str(), "r");
    if (f == nullptr) {
        __builtin_trap();
    }
    return f;
}

// n samples of a loud, changing signal with a quiet stretch in the middle.
inline std::vector<int16_t> testSignal(size_t n) {
    std::vector<int16_t> s(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        const int32_t v = static_cast<int32_t>((x >> 16) & 0x7fff) - 16384;
        s[i] = static_cast<int16_t>(i > n / 3 && i < n / 2 ? v / 256 : v);
    }
    return s;
}

#endif
