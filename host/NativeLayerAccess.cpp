// The entry side of libtarnel: its load hook and the two natives of
// com.zelvo.context.provider.cxx.cdf.NativeLayerAccess through which the Java
// context service activates a source plug-in by path and deactivates it again.
// Failures go to the exception container Java passes in; nothing is thrown.
#include <android/log.h>
#include <ruvo/ScopeLocker.h>

#include <cstring>
#include <memory>
#include <string>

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

// A plug-in handle that is unloaded when it goes out of scope, unless the
// registry took it over.
struct Unloader {
  void operator()(RuvoSharedLibrary::ISharedLibrary* library) const {
    RuvoSharedLibrary::ISharedLibrary::Unload(library);
  }
};
using LibraryHandle = std::unique_ptr<RuvoSharedLibrary::ISharedLibrary, Unloader>;

// A fresh identifier that no active source holds.
DataSetIdent generateUnusedIdent() {
  DataSetIdent ident;
  RuvoThread::CSyncScopeLocker lock(m_sourcesLock, RuvoThread::ISynchronization::LockRead);
  do {
    const std::vector<unsigned char> uuid = UuidGenerator::GenerateUuid();
    std::memcpy(ident.value, uuid.data(), DataSetIdent::kSize);
  } while (m_sources.count(ident) != 0);
  return ident;
}

}  // namespace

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

  // Released in reverse order of declaration: publisher, engine access, source.
  CFRef<ISourceAccess> source;
  logDebug("Creating source instance");
  CFRef<SourceEngineAccess> engineAccess =
      CFRef<SourceEngineAccess>::Adopt(new SourceEngineAccess(m_vm, env));
  CFError* error = nullptr;
  source = CFRef<ISourceAccess>::Adopt(create(engineAccess.Get(), &error));
  if (!source) {
    logError("CreateSourceInstance returned NULL");
    setCFExceptionContainer(env, exceptionContainer, error);
    return nullptr;
  }

  logDebug("Calling context source Activate context");
  auto publisher = std::make_unique<JNISourcePublisher>(m_vm, env, publishTarget,
                                                        engineAccess.Get());
  if (!source->ActivateContext(nativeTuplet, ident, publisher.get(), &error)) {
    logError("ActivateContext returned False");
    setCFExceptionContainer(env, exceptionContainer, error);
    return nullptr;
  }

  jobject result = nullptr;
  {
    RuvoThread::CSyncScopeLocker lock(m_sourcesLock, RuvoThread::ISynchronization::LockWrite);
    SourcePointers& entry = m_sources[ident];
    entry.source = source.Get();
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

  bool result = false;
  CFError* error = nullptr;
  {
    RuvoThread::CSyncScopeLocker lock(m_sourcesLock, RuvoThread::ISynchronization::LockRead);
    const auto found = javaIdent ? m_sources.find(ident) : m_sources.end();
    if (found == m_sources.end()) {
      failWith(env, exceptionContainer, "source was not activated", "Context Source is not active");
      return JNI_FALSE;
    }
    SourcePointers& entry = found->second;
    if (entry.source) result = entry.source->DeactivateContext(ident, &error);
    if (entry.library) {
      const auto finalize =
          reinterpret_cast<FinalizeSourceFn>(entry.library->GetSymbol("FinalizeSource"));
      if (finalize) {
        finalize();
      } else {
        logError("Unable to find FinalizeSource in Context source library");
      }
    }
    delete entry.publisher;
    entry.publisher = nullptr;
    LibraryHandle library(entry.library);
    // The source's last reference normally goes here, its destructor running
    // while its library is still mapped; the handle goes right after.
    m_sources.erase(found);
  }
  // The source's own reason for a failed stop, like the host's, goes to Java.
  if (error) setCFExceptionContainer(env, exceptionContainer, error);
  return result ? JNI_TRUE : JNI_FALSE;
}
