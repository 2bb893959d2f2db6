// The natives of com.zelvo.context.provider.cxx.cdf.NativeLayerAccess through which
// a Java NativeListener hands its subscription's items and status changes back to
// the source's observer. They run on Java's delivering threads, possibly several
// at once; the observer is called synchronously on that thread with no host lock
// held. observer is the handle the listener was built with (ObserverHandles): for
// 0, an unknown or a removed handle the call is logged (error, tag "Tarnel") and
// nothing is called. Nothing is reported back to Java and nothing is thrown.
#ifndef TARNEL_SUBSCRIPTION_LISTENERCALLBACKS_H
#define TARNEL_SUBSCRIPTION_LISTENERCALLBACKS_H

#include <jni.h>

extern "C" {

// item: a com.zelvo.context.service.Item.
JNIEXPORT void JNICALL Java_com_zelvo_context_provider_cxx_cdf_NativeLayerAccess_itemReceived(
    JNIEnv* env, jobject receiver, jint observer, jobject item) noexcept;

// ident: a com.zelvo.context.service.DataSetIdent; state: a
// com.zelvo.context.service.CFSubscriptionState. Codes Java does not carry reach
// the observer as action 4 and status 11.
JNIEXPORT void JNICALL
Java_com_zelvo_context_provider_cxx_cdf_NativeLayerAccess_subscriptionStatus(
    JNIEnv* env, jobject receiver, jint observer, jobject ident, jobject state) noexcept;
}

#endif
