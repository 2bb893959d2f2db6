// Every call of the host into a plug-in goes through callGuarded: a C++ exception
// must not leave the plug-in, since past it the exception would unwind through
// the host into the Java VM and end the process.
#ifndef TARNEL_PLUGINGUARD_H
#define TARNEL_PLUGINGUARD_H

namespace ContextFramework {

// Runs body, a call into a plug-in; false when it threw, whatever it threw. The
// exception object is destroyed before this returns, so the library that made it
// may be unloaded afterwards. The caller logs and reports. Any thread.
template <typename Body>
bool callGuarded(Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace ContextFramework

#endif
