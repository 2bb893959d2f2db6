# 32-bit ARM Linux, hard-float ABI (ARMv7 with VFPv3-D16 and Thumb-2, the
# baseline of Debian's armhf; armeabi-v7a processors run it) with
# g++-arm-linux-gnueabihf; tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(TARNEL_CROSS_TRIPLE arm-linux-gnueabihf)
set(TARNEL_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)

# GCC notes that passing some structures changed in GCC 7.1; nothing here is
# linked with code that old, and the notes would bury real messages.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
