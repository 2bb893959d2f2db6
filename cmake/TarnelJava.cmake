# What the build needs of a JDK, and nothing more: the JNI headers for the host
# and the classifier's Java natives, libjvm only for the tests and benchmarks
# that start a Java VM inside their own process. A build of the classifier alone
# with its natives off looks for no JDK at all.

set(TARNEL_NEED_JVM OFF)
if(TARNEL_JVM_TESTS OR (TARNEL_HOST AND TARNEL_JAVA AND TARNEL_BENCH AND NOT CMAKE_CROSSCOMPILING))
  set(TARNEL_NEED_JVM ON)
endif()

if(NOT TARNEL_CLASSIFIER_JNI MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "TARNEL_CLASSIFIER_JNI is AUTO, ON or OFF, not '${TARNEL_CLASSIFIER_JNI}'")
endif()

if(TARNEL_HOST OR TARNEL_NEED_JVM OR NOT TARNEL_CLASSIFIER_JNI STREQUAL "OFF")
  # The JDK 17 that scripts/deps.sh installs, unless JAVA_HOME names another.
  if(NOT DEFINED ENV{JAVA_HOME})
    file(GLOB jdk17 /usr/lib/jvm/java-17-openjdk-*)
    if(jdk17)
      list(GET jdk17 0 jdk17)
      set(ENV{JAVA_HOME} ${jdk17})
    endif()
  endif()
  if(TARNEL_NEED_JVM)
    find_package(JNI REQUIRED COMPONENTS JVM)
  elseif(TARNEL_HOST OR TARNEL_CLASSIFIER_JNI STREQUAL "ON")
    find_package(JNI REQUIRED OPTIONAL_COMPONENTS JVM)
  else()
    find_package(JNI OPTIONAL_COMPONENTS JVM)
  endif()
endif()

# Whether libClassifier carries the natives of the Java class
# com.zelvo.context.provider.audio.Classifier.
if(JNI_FOUND AND NOT TARNEL_CLASSIFIER_JNI STREQUAL "OFF")
  set(TARNEL_CLASSIFIER_WITH_JNI ON)
else()
  set(TARNEL_CLASSIFIER_WITH_JNI OFF)
  message(STATUS "libClassifier is built without its Java natives (no JNI headers, or TARNEL_CLASSIFIER_JNI=OFF)")
endif()
