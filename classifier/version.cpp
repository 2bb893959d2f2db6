// The library's version, set by the build from the project's version.
#include "classifier/version.h"

#ifndef TARNEL_VERSION
#error "TARNEL_VERSION is set by classifier/CMakeLists.txt"
#endif

const char* classifierVersion(void) { return TARNEL_VERSION; }
