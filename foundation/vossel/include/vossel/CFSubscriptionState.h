// A subscription status change: action and status codes and a message.
// Callers build it member by member.
#ifndef VOSSEL_CFSUBSCRIPTIONSTATE_H
#define VOSSEL_CFSUBSCRIPTIONSTATE_H

#include <vossel/String.h>

namespace ContextFramework {

struct CFSubscriptionState {
  int action_code = 0;
  int status_code = 0;
  String message;
};

}  // namespace ContextFramework

#endif
