// All value types of the framework in one include.
#ifndef VOSSEL_TYPES_H
#define VOSSEL_TYPES_H

#include <vossel/CFError.h>
#include <vossel/CFSubscriptionState.h>
#include <vossel/DataSetIdent.h>
#include <vossel/DateTime.h>
#include <vossel/IdentifierInfo.h>
#include <vossel/Item.h>
#include <vossel/LocationCoordinate.h>
#include <vossel/String.h>
#include <vossel/SubscriptionTuplet.h>

#endif
