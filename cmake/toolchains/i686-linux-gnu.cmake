# 32-bit x86 Linux with g++-i686-linux-gnu, built for the processors of
# Android's x86 ABI; tests run under qemu-i386 (an x86-64 kernel may have its
# 32-bit support switched off, as on the build machines).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARNEL_CROSS_TRIPLE i686-linux-gnu)
set(TARNEL_CROSS_MULTIARCH i386-linux-gnu)
set(TARNEL_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)

# The x86 ABI guarantees SSSE3 (Debian's i686 baseline has no SSE at all).
# Floating point in SSE registers as there: with the x87 unit, float arithmetic
# would be carried out in extended precision, and the set-up tables, which
# depend on every step rounding as written, would come out differently.
# The front-end's remaining hand-written SSE2 paths call AVX2 helpers that are
# built for x86-64 alone; CLASSIFIER_FRONTEND_SCALAR keeps them out here (the
# Highway kernels still run SSE4).
set(CMAKE_C_FLAGS_INIT "-march=i686 -mssse3 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-march=i686 -mssse3 -mfpmath=sse -DCLASSIFIER_FRONTEND_SCALAR")
