/* The version of libClassifier: lets a program report which library it runs
 * with, which may differ from the headers it was built against. */
#ifndef CLASSIFIER_VERSION_H
#define CLASSIFIER_VERSION_H

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

/* The library's version as "MAJOR.MINOR.PATCH" (the project's version, the
 * soname's major first). A static string, never null; any thread. */
CLASSIFIER_API const char* classifierVersion(void);

CLASSIFIER_EXTERN_C_END

#endif
