// The publisher every activated source gets: each item the source publishes, on
// whatever thread, becomes a Java Item and DataSetIdent handed to the publish
// target's PublishContextUpdate. A target that answers with
// android.os.DeadObjectException is gone for good, and so is this publisher's output.
#ifndef TARNEL_JNISOURCEPUBLISHER_H
#define TARNEL_JNISOURCEPUBLISHER_H

#include <context/CFRef.h>
#include <context/ISourcePublisher.h>
#include <jni.h>

#include <atomic>

#include "GlobalRef.h"
#include "SourceEngineAccess.h"

namespace ContextFramework {

class JNISourcePublisher : public ISourcePublisher {
 public:
  // Takes a global reference to publishTarget (not null) through env, the calling
  // thread's environment, and a counted reference on engineAccess (may be null).
  JNISourcePublisher(JavaVM* vm, JNIEnv* env, jobject publishTarget,
                     SourceEngineAccess* engineAccess);
  // Deletes the global reference, attaching the calling thread for it if needed,
  // then gives back the engine access. Runs on the deactivating Java thread.
  ~JNISourcePublisher() override;
  JNISourcePublisher(const JNISourcePublisher&) = delete;
  JNISourcePublisher& operator=(const JNISourcePublisher&) = delete;

  // Hands one item to the publish target. Any thread; a thread that is not
  // attached is attached for the call and detached again. Leaves no local
  // reference and no pending Java exception behind. Returns at once once disabled.
  void PublishContextUpdate(const DataSetIdent& ident, const Item& item) override;
  // The engine access's accessor, without a reference; *error is not touched.
  IAccessor* GetAccessorInterface(CFError** error) override;

  // Whether the calling thread is inside this publisher's PublishContextUpdate,
  // that is, the publish target called back into the host. Any thread.
  bool IsPublishingOnThisThread() const;
  // Whether the calling thread is inside any source's PublishContextUpdate: a
  // publish target is running on a plug-in's thread. Any thread.
  static bool AnyPublishingOnThisThread();

 private:
  // Looks at the exception the target threw (a local reference, deleted by the
  // caller) and switches publishing off for good when it is a DeadObjectException.
  void DisableIfTargetIsDead(JNIEnv* env, jthrowable thrown);

  std::atomic<bool> m_publishEnabled{true};
  GlobalRef m_publishTarget;
  JavaVM* m_jvm;
  CFRef<SourceEngineAccess> m_engineAccess;
};

}  // namespace ContextFramework

#endif
