#include "subscription/ListenerCallbacks.h"

#include "PluginGuard.h"
#include "jni/JNITypesConversion.h"
#include "subscription/ObserverHandles.h"

#include <android/log.h>
#include <vossel/Types.h>

using ContextFramework::callGuarded;
using ContextFramework::CFSubscriptionState;
using ContextFramework::DataSetIdent;
using ContextFramework::IItemObserver;
using ContextFramework::Item;
using ContextFramework::JNITypesConversion;
using ContextFramework::ObserverHandles;

namespace {
constexpr char kTag[] = "Tarnel";
// What the observer sees for codes Java does not carry.
constexpr int kUnknownAction = 4;
constexpr int kUnknownStatus = 11;
}  // namespace

// The handle is looked up last, right before the call, so a subscription removed
// while the arguments were converted is not reached. (A removal that starts after
// the look-up can still meet this call: the source keeps its observer alive for
// as long as Java may call back.) An observer is plug-in code: an exception it
// throws stops here with an error line instead of unwinding into the VM.

extern "C" JNIEXPORT void JNICALL
Java_com_zelvo_context_provider_cxx_cdf_NativeLayerAccess_itemReceived(JNIEnv* env, jobject,
                                                                       jint observer,
                                                                       jobject item) noexcept {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "itemReceived - Init");
  Item native;
  JNITypesConversion::ReadJavaItem(env, item, native);
  IItemObserver* target = ObserverHandles::Instance().Find(observer);
  if (!target) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "itemReceived - no observer for this handle");
    return;
  }
  if (!callGuarded([&] { target->ItemReceived(native); })) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "itemReceived - observer threw an exception");
  }
}

extern "C" JNIEXPORT void JNICALL
Java_com_zelvo_context_provider_cxx_cdf_NativeLayerAccess_subscriptionStatus(
    JNIEnv* env, jobject, jint observer, jobject ident, jobject state) noexcept {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "subscriptionStatus - Init");
  DataSetIdent nativeIdent;
  JNITypesConversion::ReadJavaDataSetIdent(env, ident, nativeIdent);
  CFSubscriptionState nativeState;
  nativeState.action_code = kUnknownAction;
  nativeState.status_code = kUnknownStatus;
  nativeState.message = "";
  JNITypesConversion::ReadJavaCFSubscriptionState(env, state, nativeState);
  IItemObserver* target = ObserverHandles::Instance().Find(observer);
  if (!target) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "subscriptionStatus - no observer for this handle");
    return;
  }
  if (!callGuarded([&] { target->SubscriptionStatus(nativeIdent, nativeState); })) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "subscriptionStatus - observer threw an exception");
  }
}
