#include "JNISourcePublisher.h"

#include <android/log.h>

#include "jni/JNITypesConversion.h"
#include "jni/JniRefs.h"
#include "jni/handleAttach.h"

namespace ContextFramework {

namespace {

constexpr const char* kPublishMethod = "PublishContextUpdate";
constexpr const char* kPublishSignature =
    "(Lcom/zelvo/context/service/DataSetIdent;Lcom/zelvo/context/service/Item;)V";
constexpr const char* kDeadObjectClass = "android/os/DeadObjectException";

// The publishers whose PublishContextUpdate the calling thread is inside, the
// innermost first: a publish target may call into the host, and the host must
// know when a call comes from within a source's own publishing.
struct PublishScope {
  explicit PublishScope(const JNISourcePublisher* publisher)
      : m_publisher(publisher), m_outer(s_innermost) {
    s_innermost = this;
  }
  ~PublishScope() { s_innermost = m_outer; }
  PublishScope(const PublishScope&) = delete;
  PublishScope& operator=(const PublishScope&) = delete;

  static bool Contains(const JNISourcePublisher* publisher) {
    for (const PublishScope* scope = s_innermost; scope; scope = scope->m_outer) {
      if (scope->m_publisher == publisher) return true;
    }
    return false;
  }
  static bool Any() { return s_innermost != nullptr; }

 private:
  const JNISourcePublisher* m_publisher;
  const PublishScope* m_outer;
  static thread_local const PublishScope* s_innermost;
};

thread_local const PublishScope* PublishScope::s_innermost = nullptr;

}  // namespace

JNISourcePublisher::JNISourcePublisher(JavaVM* vm, JNIEnv* env, jobject publishTarget,
                                       SourceEngineAccess* engineAccess)
    : m_publishTarget(vm, env, publishTarget), m_jvm(vm), m_engineAccess(engineAccess) {}

JNISourcePublisher::~JNISourcePublisher() {
  // The target first, then the engine access.
  m_publishTarget.Reset();
  m_engineAccess.Reset();
}

void JNISourcePublisher::PublishContextUpdate(const DataSetIdent& ident, const Item& item) {
  if (!m_publishEnabled.load(std::memory_order_acquire) || !m_publishTarget.Get()) return;
  const PublishScope publishing(this);

  JNIEnv* env = nullptr;
  handleAttach attach(m_jvm, &env);
  if (!env) {
    // Nothing of the item can reach Java without an environment; say so, since
    // the source is not told.
    __android_log_print(ANDROID_LOG_ERROR, "Tarnel", "%s",
                        "PublishContextUpdate - thread not attached, item dropped");
    return;
  }

  // Every local reference is owned here, so a thread that stays attached (a Java
  // thread, or one attached by an outer scope) keeps an empty local table however
  // often it publishes.
  jobject created = nullptr;
  JNITypesConversion::CreateJavaItem(env, &created);
  jni::LocalRef<> javaItem(env, created);
  JNITypesConversion::WriteJavaItem(env, item, javaItem.Get());

  created = nullptr;
  JNITypesConversion::CreateJavaDataSetIdent(env, &created);
  jni::LocalRef<> javaIdent(env, created);
  JNITypesConversion::WriteJavaDataSetIdent(env, ident, javaIdent.Get());

  jni::LocalRef<jclass> targetClass(env, env->GetObjectClass(m_publishTarget.Get()));
  const jmethodID publish = jni::FindMethod(env, targetClass.Get(), kPublishMethod,
                                            kPublishSignature);
  if (publish) env->CallVoidMethod(m_publishTarget.Get(), publish, javaIdent.Get(), javaItem.Get());

  jni::LocalRef<jthrowable> thrown(env, env->ExceptionOccurred());
  env->ExceptionClear();
  if (thrown) DisableIfTargetIsDead(env, thrown.Get());
}

void JNISourcePublisher::DisableIfTargetIsDead(JNIEnv* env, jthrowable thrown) {
  // A VM without the class (anything but Android) leaves a NoClassDefFoundError,
  // which FindClass clears; nothing can be dead there.
  jni::LocalRef<jclass> deadObject = jni::FindClass(env, kDeadObjectClass);
  if (!deadObject) return;
  jni::LocalRef<jclass> classClass(env, env->GetObjectClass(deadObject.Get()));
  const jmethodID isInstance =
      jni::FindMethod(env, classClass.Get(), "isInstance", "(Ljava/lang/Object;)Z");
  if (!isInstance) return;
  const jboolean dead = env->CallBooleanMethod(deadObject.Get(), isInstance, thrown);
  if (jni::ClearException(env)) return;
  if (dead) m_publishEnabled.store(false, std::memory_order_release);
}

bool JNISourcePublisher::IsPublishingOnThisThread() const { return PublishScope::Contains(this); }

bool JNISourcePublisher::AnyPublishingOnThisThread() { return PublishScope::Any(); }

IAccessor* JNISourcePublisher::GetAccessorInterface(CFError**) {
  return m_engineAccess ? m_engineAccess->GetAccessorInterface(nullptr) : nullptr;
}

}  // namespace ContextFramework
