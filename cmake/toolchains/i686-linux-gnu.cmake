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
# Set once, not appended: the toolchain file is read more than once.
set(CMAKE_C_FLAGS_INIT "-march=i686 -mssse3 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-march=i686 -mssse3 -mfpmath=sse")
