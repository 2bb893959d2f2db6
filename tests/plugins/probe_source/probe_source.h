// What the probe plug-in tells a test besides what it publishes: how many of its
// sources were constructed, destroyed and handed back to its own operator delete,
// and how often FinalizeSource ran. Read through the export "ProbeGetStats".
#ifndef TARNEL_TEST_PROBE_SOURCE_H
#define TARNEL_TEST_PROBE_SOURCE_H

struct ProbeStats {
  int constructed;
  int destroyed;
  int deallocated;  // calls of the source class's operator delete inside the plug-in
  int finalized;
};

using ProbeGetStatsFn = void (*)(ProbeStats* out);

// Tuplet identifier that makes the probe's ActivateContext fail with this error.
inline constexpr const char* kProbeRefuseIdentifier = "refuse";
inline constexpr int kProbeErrorSource = 7;
inline constexpr int kProbeErrorCode = 9;
inline constexpr const char* kProbeErrorMessage = "probe refused the activation";

#endif
