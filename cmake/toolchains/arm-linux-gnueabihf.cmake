# 32-bit ARM Linux with g++-arm-linux-gnueabihf (armeabi-v7a processors run
# it); tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(TARNEL_CROSS_TRIPLE arm-linux-gnueabihf)
set(TARNEL_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)

# The build is for what Android's armeabi-v7a guarantees: NEON (with VFPv3:
# Cortex-A8 and A9 lack VFPv4) and Thumb-2, as the Android toolchain does, so
# the NEON level runs (and the scalar cap the plain code). The float ABI stays
# Debian's hard-float one (Android passes floats in integer registers): the
# libraries link with Debian's. -mfp16-format=ieee gives GCC the __fp16 type
# Highway's NEON level uses, which clang has by default. -DTARNEL_ARMV7_NEON=OFF
# builds for Debian's armhf baseline instead, ARMv7 with VFPv3-D16 and no NEON,
# where only the plain code runs.
option(TARNEL_ARMV7_NEON "Build 32-bit ARM with NEON, as armeabi-v7a" ON)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNEL_ARMV7_NEON)
if(TARNEL_ARMV7_NEON)
  string(APPEND CMAKE_C_FLAGS_INIT " -march=armv7-a -mfpu=neon -mfloat-abi=hard -mthumb -mfp16-format=ieee")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -march=armv7-a -mfpu=neon -mfloat-abi=hard -mthumb -mfp16-format=ieee")
endif()

# GCC notes that passing some structures changed in GCC 7.1; nothing here is
# linked with code that old, and the notes would bury real messages.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
