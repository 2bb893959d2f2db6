// One context item: the data set it belongs to, reference data and a JSON payload.
#ifndef VOSSEL_ITEM_H
#define VOSSEL_ITEM_H

#include <vossel/DataSetIdent.h>
#include <vossel/DateTime.h>
#include <vossel/Export.h>
#include <vossel/LocationCoordinate.h>
#include <vossel/String.h>

namespace ContextFramework {

struct VOSSEL_API Item {
  Item();  // zero identifier, unknown times and location, empty value

  DataSetIdent dataSet;
  LocationCoordinate referenceLocation;
  DateTime referenceTime;
  DateTime createdTime;
  DateTime receivedTime;
  String value;  // payload text (JSON)
};

}  // namespace ContextFramework

#endif
