// Export marker of libvossel: the value types are its public API.
#ifndef VOSSEL_EXPORT_H
#define VOSSEL_EXPORT_H
#define VOSSEL_API __attribute__((visibility("default")))
#endif
