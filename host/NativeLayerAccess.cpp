// The entry side of libtarnel: its load hook and the two natives of
// com.zelvo.context.provider.cxx.cdf.NativeLayerAccess through which the Java
// context service activates a source plug-in by path and deactivates it again.
// Failures go to the exception container Java passes in; nothing is thrown.
#include <android/log.h>
#include <ruvo/ScopeLocker.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "PluginGuard.h"
#include "SourceRegistry.h"
#include "UuidGenerator.h"
#include "jni/JNITypesConversion.h"
#include "jni/JniRefs.h"
#include "jni/ErrorBridge.h"

namespace ContextFramework {

JavaVM* m_vm = nullptr;
std::map<DataSetIdent, SourcePointers> m_sources;
RuvoThread::CMutex m_sourcesLock(RuvoThread::MutexDefault);

namespace {

// Identifiers of sources that a deactivation has taken out of m_sources and is
// stopping right now, with no lock held. Nothing finds them any more (a second
// deactivation sees an unknown identifier), but activation must not hand them
// out again while the old source may still publish under them. Guarded by
// m_sourcesLock.
std::set<DataSetIdent> m_stopping;

constexpr const char* kTag = "Tarnel";
constexpr int kHostErrorSource = 1;  // every error the host raises itself
constexpr int kHostErrorCode = 3;

void logDebug(const char* text) { __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s", text); }
void logError(const char* text) { __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", text); }

// Logs, raises the host's own error with message, and reports it.
void failWith(JNIEnv* env, jobject container, const char* logLine, const char* message) {
  logError(logLine);
  CFError* error = nullptr;
  SetError(&error, kHostErrorSource, kHostErrorCode, message);
  setCFExceptionContainer(env, container, error);
}

// A call into a plug-in, with the error line and the message Java gets when the
// call throws.
struct PluginCall {
  const char* logLine;
  const char* message;
};
constexpr PluginCall kCreateCall{"CreateSourceInstance threw an exception",
                                 "Context source threw an exception in CreateSourceInstance"};
constexpr PluginCall kActivateCall{"ActivateContext threw an exception",
                                   "Context source threw an exception in ActivateContext"};
constexpr PluginCall kDeactivateCall{"DeactivateContext threw an exception",
                                     "Context source threw an exception in DeactivateContext"};
constexpr PluginCall kFinalizeCall{"FinalizeSource threw an exception",
                                   "Context source threw an exception in FinalizeSource"};
constexpr PluginCall kReleaseCall{"DropRef threw an exception",
                                  "Context source threw an exception in DropRef"};

// Runs body, a call into a plug-in (see callGuarded). On a throw, logs the call's
// line, puts the host's own error into *error (replacing whatever the plug-in
// stored) and returns false.
template <typename Body>
bool callPlugin(const PluginCall& call, CFError** error, Body&& body) noexcept {
  if (callGuarded(body)) return true;
  logError(call.logLine);
  FreeError(std::exchange(*error, nullptr));
  SetError(error, kHostErrorSource, kHostErrorCode, call.message);
  return false;
}

// Gives back a reference on a source; its DropRef is a call into the plug-in.
bool releaseSource(CFRef<ISourceAccess>& source, CFError** error) {
  return callPlugin(kReleaseCall, error, [&] { source.Reset(); });
}

// A plug-in handle that is unloaded when it goes out of scope, unless the
// registry took it over.
struct Unloader {
  void operator()(RuvoSharedLibrary::ISharedLibrary* library) const {
    RuvoSharedLibrary::ISharedLibrary::Unload(library);
  }
};
using LibraryHandle = std::unique_ptr<RuvoSharedLibrary::ISharedLibrary, Unloader>;

// A fresh identifier that no active source holds, nor one being stopped.
DataSetIdent generateUnusedIdent() {
  DataSetIdent ident;
  RuvoThread::CSyncScopeLocker lock(m_sourcesLock, RuvoThread::ISynchronization::LockRead);
  do {
    const std::vector<unsigned char> uuid = UuidGenerator::GenerateUuid();
    std::memcpy(ident.value, uuid.data(), DataSetIdent::kSize);
  } while (m_sources.count(ident) != 0 || m_stopping.count(ident) != 0);
  return ident;
}

enum class Lookup { Taken, NotActive, OwnPublishCallback, InPublishCallback };

// Moves the entry for ident out of the registry into taken and reserves ident as
// being stopped. An active source stays registered when the calling thread is a
// plug-in's thread inside a publish callback (the publish target called us):
// the stop waits for the source's threads, and
// - for the source's own publisher, this thread cannot come back from the
//   callback before the stop has ended;
// - for another source, that source's thread may itself be inside a callback
//   stopping this thread's source (two sources stopping each other), and each
//   stop would wait for the other forever.
// Whether such a ring will form cannot be known when the first stop starts, so
// every stop from inside a callback is refused, never only the risky ones: the
// caller gets the same answer however the threads happen to interleave.
Lookup takeEntry(const DataSetIdent& ident, SourcePointers& taken) {
  RuvoThread::CSyncScopeLocker lock(m_sourcesLock, RuvoThread::ISynchronization::LockWrite);
  const auto found = m_sources.find(ident);
  if (found == m_sources.end()) return Lookup::NotActive;
  SourcePointers& entry = found->second;
  if (entry.publisher && entry.publisher->IsPublishingOnThisThread()) {
    return Lookup::OwnPublishCallback;
  }
  if (JNISourcePublisher::AnyPublishingOnThisThread()) return Lookup::InPublishCallback;
  taken.source = std::move(entry.source);
  taken.library = std::exchange(entry.library, nullptr);
  taken.publisher = std::exchange(entry.publisher, nullptr);
  taken.engineAccess = std::move(entry.engineAccess);
  m_sources.erase(found);
  m_stopping.insert(ident);
  return Lookup::Taken;
}

// Stops a source that is out of the registry, with no host lock held, in the
// order a plug-in relies on: DeactivateContext, FinalizeSource, the publisher,
// the engine access, the source's last reference (its destructor runs while its
// library is still mapped), the library. Returns DeactivateContext's result, or
// false when a call into the plug-in threw; *error gets what Java is to see.
bool stopSource(const DataSetIdent& ident, SourcePointers& entry, CFError** error) {
  bool result = false;
  bool threw = false;
  if (entry.source) {
    threw |= !callPlugin(kDeactivateCall, error,
                         [&] { result = entry.source->DeactivateContext(ident, error); });
  }
  if (entry.library) {
    const auto finalize =
        reinterpret_cast<FinalizeSourceFn>(entry.library->GetSymbol("FinalizeSource"));
    if (finalize) {
      threw |= !callPlugin(kFinalizeCall, error, [&] { finalize(); });
    } else {
      logError("Unable to find FinalizeSource in Context source library");
    }
  }
  delete std::exchange(entry.publisher, nullptr);
  entry.engineAccess.Reset();
  threw |= !releaseSource(entry.source, error);
  RuvoSharedLibrary::ISharedLibrary::Unload(std::exchange(entry.library, nullptr));
  return result && !threw;
}

}  // namespace

SourcePointers::~SourcePointers() {
  // Only entries still registered when libtarnel is unloaded get here with
  // references left; nobody is there to hear about a source that throws.
  engineAccess.Reset();
  if (!callGuarded([this] { source.Reset(); })) logError(kReleaseCall.logLine);
}

}  // namespace ContextFramework

using namespace ContextFramework;

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  m_vm = vm;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    logError("JNI_OnLoad() error getting ENV");
    return -1;
  }
  JNITypesConversion::init(env);
  return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_zelvo_context_provider_cxx_cdf_NativeLayerAccess_activateContext(
    JNIEnv* env, jobject, jstring libraryPath, jobject tuplet, jobject publishTarget,
    jobject exceptionContainer) {
  logDebug("Activate Context - Init");
  if (!libraryPath) {
    failWith(env, exceptionContainer, "Activate Context - library path is NULL",
             "Missing argument: libraryPath");
    return nullptr;
  }
  if (!publishTarget) {
    failWith(env, exceptionContainer, "Activate Context - publish target is NULL",
             "Missing argument: publishTarget");
    return nullptr;
  }

  std::string path;
  {
    jni::UtfChars chars(env, libraryPath);
    if (chars.Get()) path = chars.Get();
  }
  // Declared first so that, on every failure below, the library goes last:
  // after the host has let go of everything the plug-in made.
  LibraryHandle library(RuvoSharedLibrary::ISharedLibrary::Load(path, false));
  if (!library) {
    failWith(env, exceptionContainer, "Unable to load native library", "Unable to load library");
    return nullptr;
  }
  const auto create =
      reinterpret_cast<CreateSourceInstanceFn>(library->GetSymbol("CreateSourceInstance"));
  if (!create) {
    failWith(env, exceptionContainer, "Unable to find CreateSourceInstance function",
             "Unable to find CreateSourceInstance function in context source library");
    return nullptr;
  }

  const DataSetIdent ident = generateUnusedIdent();

  SubscriptionTuplet nativeTuplet;
  if (tuplet) JNITypesConversion::ReadJavaSubscriptionTuplet(env, tuplet, nativeTuplet);

  logDebug("Creating source instance");
  CFRef<SourceEngineAccess> engineAccess =
      CFRef<SourceEngineAccess>::Adopt(new SourceEngineAccess(m_vm, env));
  CFError* error = nullptr;
  ISourceAccess* created = nullptr;
  if (!callPlugin(kCreateCall, &error, [&] { created = create(engineAccess.Get(), &error); })) {
    setCFExceptionContainer(env, exceptionContainer, error);
    return nullptr;
  }
  CFRef<ISourceAccess> source = CFRef<ISourceAccess>::Adopt(created);
  if (!source) {
    logError("CreateSourceInstance returned NULL");
    setCFExceptionContainer(env, exceptionContainer, error);
    return nullptr;
  }

  logDebug("Calling context source Activate context");
  auto publisher = std::make_unique<JNISourcePublisher>(m_vm, env, publishTarget,
                                                        engineAccess.Get());
  bool activated = false;
  if (callPlugin(kActivateCall, &error, [&] {
        activated = source->ActivateContext(nativeTuplet, ident, publisher.get(), &error);
      }) && !activated) {
    logError("ActivateContext returned False");
  }
  if (!activated) {
    // As on deactivation: publisher, engine access, source, then (by its scope)
    // the library.
    publisher.reset();
    engineAccess.Reset();
    releaseSource(source, &error);
    setCFExceptionContainer(env, exceptionContainer, error);
    return nullptr;
  }

  jobject result = nullptr;
  {
    RuvoThread::CSyncScopeLocker lock(m_sourcesLock, RuvoThread::ISynchronization::LockWrite);
    SourcePointers& entry = m_sources[ident];
    entry.source = std::move(source);  // activation's own reference passes to the entry
    entry.library = library.release();
    entry.publisher = publisher.release();
    entry.engineAccess = engineAccess.Get();
    JNITypesConversion::CreateJavaDataSetIdent(env, &result);
    JNITypesConversion::WriteJavaDataSetIdent(env, ident, result);
  }
  // A plug-in may fill the record and still succeed; it is not Java's to see.
  FreeError(error);
  return result;
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_zelvo_context_provider_cxx_cdf_NativeLayerAccess_deactivateContext(
    JNIEnv* env, jobject, jobject javaIdent, jobject exceptionContainer) {
  logDebug("Deactivate Context - Init");
  DataSetIdent ident;
  if (javaIdent) JNITypesConversion::ReadJavaDataSetIdent(env, javaIdent, ident);

  SourcePointers entry;
  switch (javaIdent ? takeEntry(ident, entry) : Lookup::NotActive) {
    case Lookup::NotActive:
      failWith(env, exceptionContainer, "source was not activated", "Context Source is not active");
      return JNI_FALSE;
    case Lookup::OwnPublishCallback:
      failWith(env, exceptionContainer,
               "Deactivate Context - called from the source's own publish callback",
               "Context Source cannot be deactivated from its own publish callback");
      return JNI_FALSE;
    case Lookup::InPublishCallback:
      failWith(env, exceptionContainer,
               "Deactivate Context - called from another source's publish callback",
               "Context Source cannot be deactivated from inside a publish callback");
      return JNI_FALSE;
    case Lookup::Taken:
      break;
  }
  CFError* error = nullptr;
  const bool result = stopSource(ident, entry, &error);
  {
    RuvoThread::CSyncScopeLocker lock(m_sourcesLock, RuvoThread::ISynchronization::LockWrite);
    m_stopping.erase(ident);
  }
  // The source's own reason for a failed stop, like the host's, goes to Java.
  if (error) setCFExceptionContainer(env, exceptionContainer, error);
  return result ? JNI_TRUE : JNI_FALSE;
}
