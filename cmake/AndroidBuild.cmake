# What a build with the Android NDK's toolchain file needs beyond the rest
# (ANDROID is set by that file; see "Building for Android" in the README).
#  - No JVM tests, and no Java side: the app's build compiles java/ itself.
#  - JNI: the NDK's sysroot has jni.h and no libjvm. CMake's FindJNI knows that
#    from 3.24 on; older versions insist on a libjvm and fail.
#  - The platform's liblog replaces our foundation/log stand-in (foundation/log).
#  - Shared libraries aligned for 16 KB pages, which newer devices use; the
#    alignment also works on 4 KB devices.
if(NOT ANDROID)
  return()
endif()

if(CMAKE_VERSION VERSION_LESS 3.24)
  message(FATAL_ERROR "Building for Android needs CMake 3.24 or newer (this is ${CMAKE_VERSION}): "
                      "older versions of FindJNI look for a libjvm, which Android does not have")
endif()
# The JVM tests start a Java VM inside the test program, which Android cannot.
if(TARNEL_JVM_TESTS)
  message(STATUS "Android: the JVM tests are left out")
  set(TARNEL_JVM_TESTS OFF)
endif()
# The app's own build compiles the Java side for Android; no JDK is needed here.
if(TARNEL_JAVA)
  message(STATUS "Android: the Java side is left to the app's build")
  set(TARNEL_JAVA OFF)
endif()

add_link_options(LINKER:-z,max-page-size=16384)
