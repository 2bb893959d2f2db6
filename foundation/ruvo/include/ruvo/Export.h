// Export marker of libruvo.
#ifndef RUVO_EXPORT_H
#define RUVO_EXPORT_H
#define RUVO_API __attribute__((visibility("default")))
#endif
