# Shared part of the cross toolchains for Debian's cross compilers. The including
# file sets TARNEL_CROSS_TRIPLE (the GNU triple of the compilers),
# CMAKE_SYSTEM_PROCESSOR, and TARNEL_CROSS_QEMU (the qemu-user program) for a
# target the build machine cannot run itself. TARNEL_CROSS_MULTIARCH names the
# multiarch directory where it differs from the triple (i386-linux-gnu for
# i686-linux-gnu).
#
# Libraries of the target come from multiarch packages (libgtest-dev:arm64 and
# the like, under /usr/lib/<multiarch>); the test programs run under qemu-user, so
# ctest works on the build machine without binfmt registration.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TARNEL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARNEL_CROSS_TRIPLE}-g++)
if(NOT TARNEL_CROSS_MULTIARCH)
  set(TARNEL_CROSS_MULTIARCH ${TARNEL_CROSS_TRIPLE})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${TARNEL_CROSS_MULTIARCH})

# Headers, libraries and packages of the target only; programs of the build
# machine. The JDK's JNI headers are the exception: they are the same for every
# Linux target, and no JDK of the target is installed.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNEL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

if(TARNEL_CROSS_QEMU)
  find_program(TARNEL_CROSS_EMULATOR NAMES ${TARNEL_CROSS_QEMU} ${TARNEL_CROSS_QEMU}-static)
endif()
if(TARNEL_CROSS_EMULATOR)
  # The programs find the target's loader and C and C++ libraries where the
  # multiarch packages put them (libc6:arm64 and so on). Not with -L pointing
  # at the cross toolchain's copies: under qemu 7.2 a program that starts a
  # thread then hangs (aarch64) or crashes (armhf).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNEL_CROSS_EMULATOR})
endif()

# Pages of up to 16 KB, as on the newer Android devices: harmless on 4 KB
# systems, and the ARM builds then load wherever the Android ones must.
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-z,max-page-size=16384")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-z,max-page-size=16384")
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-z,max-page-size=16384")
