// The process-wide registry of active sources, keyed by the identifier each
// activation handed to Java. Built when libtarnel is loaded, destroyed when it
// is unloaded (entries left then only give back their two counted references).
#ifndef TARNEL_SOURCEREGISTRY_H
#define TARNEL_SOURCEREGISTRY_H

#include <context/CFRef.h>
#include <context/ISourceAccess.h>
#include <jni.h>
#include <ruvo/Mutex.h>
#include <ruvo/SharedLibrary.h>
#include <vossel/DataSetIdent.h>

#include <map>

#include "JNISourcePublisher.h"
#include "SourceEngineAccess.h"

namespace ContextFramework {

// One active source. Member order matters: destroying an entry gives back
// engineAccess first, then source. library and publisher are owned by the entry
// but released only by deactivation, explicitly, in its own order.
struct SourcePointers {
  SourcePointers() = default;
  ~SourcePointers();  // a throwing DropRef of the source stops there
  SourcePointers(const SourcePointers&) = delete;
  SourcePointers& operator=(const SourcePointers&) = delete;

  CFRef<ISourceAccess> source;
  RuvoSharedLibrary::ISharedLibrary* library = nullptr;
  JNISourcePublisher* publisher = nullptr;
  CFRef<SourceEngineAccess> engineAccess;
};

// The virtual machine, saved by JNI_OnLoad.
extern JavaVM* m_vm;
// Ordered by the identifier's byte-wise unsigned order; guarded by m_sourcesLock.
extern std::map<DataSetIdent, SourcePointers> m_sources;
extern RuvoThread::CMutex m_sourcesLock;

}  // namespace ContextFramework

#endif
