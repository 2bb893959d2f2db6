/* Export marker and C linkage of libClassifier's public API. */
#ifndef CLASSIFIER_EXPORT_H
#define CLASSIFIER_EXPORT_H

#define CLASSIFIER_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define CLASSIFIER_EXTERN_C_BEGIN extern "C" {
#define CLASSIFIER_EXTERN_C_END }
#else
#define CLASSIFIER_EXTERN_C_BEGIN
#define CLASSIFIER_EXTERN_C_END
#endif

#endif
