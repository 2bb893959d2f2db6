// A geographic position as the Java LocationCoordinate carries it.
#ifndef VOSSEL_LOCATIONCOORDINATE_H
#define VOSSEL_LOCATIONCOORDINATE_H

namespace ContextFramework {

struct LocationCoordinate {
  bool unknown = true;     // no position known
  double latitude = 0.0;
  double longitude = 0.0;
  double altitude = 0.0;
};

}  // namespace ContextFramework

#endif
