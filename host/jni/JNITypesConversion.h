// Conversion of the context value types to and from their Java classes in
// "com/zelvo/context/service/", through a cache of one Java instance per class.
//
// Every member is static and takes the calling thread's JNIEnv first. After init
// the cache is only read, so any routine may run on any thread at any time.
// Create routines hand out one new local reference; Create and Write routines
// delete every other local reference they make, so they can run any number of
// times on a thread the host attached itself. No routine reports failure or
// returns with a Java exception pending that it caused: a field that cannot be
// found is skipped on write and left unchanged on read, and a routine that
// needs a cache entry that init could not fill does nothing.
#ifndef TARNEL_JNI_JNITYPESCONVERSION_H
#define TARNEL_JNI_JNITYPESCONVERSION_H

#include <jni.h>
#include <vossel/Types.h>

namespace ContextFramework {

class JNITypesConversion {
 public:
  // The cache: global references to instances (not classes), built with each
  // class's no-argument constructor by init and kept for the life of the process.
  static jobject objItem;                // com/zelvo/context/service/Item
  static jobject objDateTime;            // com/zelvo/context/service/DateTime
  static jobject objDataSetIdent;        // com/zelvo/context/service/DataSetIdent
  static jobject objLocationCoordinate;  // com/zelvo/context/service/LocationCoordinate
  static jobject objSubscriptionTuplet;  // com/zelvo/context/service/SubscriptionTuplet
  static jobject objCFError;             // com/zelvo/context/service/CFException
  static jobject objCFSubscriptionState; // com/zelvo/context/service/CFSubscriptionState

  // Fills the cache; called once from JNI_OnLoad, before any other member. A class,
  // constructor or instance that cannot be had is logged (error, tag
  // "JNITypeConversion") and its entry stays null.
  static void init(JNIEnv* env);

  // CreateJava*: *out = a new local reference to a fresh, empty object of the type's
  // Java class (null when it cannot be made); the caller deletes it.
  // WriteJava*: copies the native value into the existing Java object target.
  // ReadJava*: copies the Java object source into the native value; what cannot be
  // read leaves the native field as it was. Null target or source: nothing happens.

  static void CreateJavaItem(JNIEnv* env, jobject* out);
  // The Item's member objects are replaced by fresh ones, not filled.
  static void WriteJavaItem(JNIEnv* env, const Item& item, jobject target);
  // A null member object or value in Java leaves the native member unchanged.
  static void ReadJavaItem(JNIEnv* env, jobject source, Item& item);

  static void CreateJavaDataSetIdent(JNIEnv* env, jobject* out);
  // "vLength" becomes 16 and "value" a new 16-byte array.
  static void WriteJavaDataSetIdent(JNIEnv* env, const DataSetIdent& ident, jobject target);
  // The first 16 bytes of "value"; a missing, null or shorter array changes nothing.
  static void ReadJavaDataSetIdent(JNIEnv* env, jobject source, DataSetIdent& ident);

  static void CreateJavaDateTime(JNIEnv* env, jobject* out);
  static void WriteJavaDateTime(JNIEnv* env, const DateTime& time, jobject target);
  static void ReadJavaDateTime(JNIEnv* env, jobject source, DateTime& time);

  static void CreateJavaLocationCoordinate(JNIEnv* env, jobject* out);
  static void WriteJavaLocationCoordinate(JNIEnv* env, const LocationCoordinate& location,
                                          jobject target);
  static void ReadJavaLocationCoordinate(JNIEnv* env, jobject source,
                                         LocationCoordinate& location);

  static void CreateJavaSubscriptionTuplet(JNIEnv* env, jobject* out);
  static void WriteJavaSubscriptionTuplet(JNIEnv* env, const SubscriptionTuplet& tuplet,
                                          jobject target);
  // Reads "identifier" (null keeps the native text), "options" (null gives ""),
  // "includeAllData", in that order; a missing field stops the reading there.
  static void ReadJavaSubscriptionTuplet(JNIEnv* env, jobject source,
                                         SubscriptionTuplet& tuplet);

  static void CreateJavaCFSubscriptionState(JNIEnv* env, jobject* out);
  // Sets "message", then the int field "code" of the enum objects held in
  // "action_code" and "status_code". Note that these objects are enum constants
  // shared by the whole Java process.
  static void WriteJavaCFSubscriptionState(JNIEnv* env, const CFSubscriptionState& state,
                                           jobject target);
  // Reads "message", then the ordinal() of the "action_code" and "status_code"
  // constants; the first thing that cannot be read ends the routine, so callers
  // preset the codes.
  static void ReadJavaCFSubscriptionState(JNIEnv* env, jobject source,
                                          CFSubscriptionState& state);

  // A fresh CFException, which already holds a Source and an ErrorCode object.
  static void CreateJavaCFError(JNIEnv* env, jobject* out);
  // Writes the message and the two codes into the "code" fields of the exception's
  // Source and ErrorCode objects; logs its progress with tag "JNITypeConversion".
  static void WriteJavaCFError(JNIEnv* env, const CFError& error, jobject exception);
};

// The eighth cache entry: an instance of com/zelvo/context/service/CFExceptionContainer.
extern jobject objCFExceptionContainer;

}  // namespace ContextFramework

#endif
