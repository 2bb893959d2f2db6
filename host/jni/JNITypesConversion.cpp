/*
 * Copies the host's value types to and from their Java counterparts, field by field. init creates
 * one instance of each Java class and keeps a global reference to it. Each Create routine later
 * builds new objects from the class of that cached instance, so creation yields null until init
 * has cached the class. Write routines fill an existing Java object and build fresh member objects
 * for nested values. Read routines copy fields back into a native struct and skip nested members
 * that are null. Item nests the other types, so its routines call the DateTime, DataSetIdent and
 * LocationCoordinate ones.
 */
#include "jni/JNITypesConversion.h"

#include "jni/JavaFields.h"
#include "jni/JniRefs.h"

#include <android/log.h>

namespace ContextFramework {

// Each slot holds a global reference to one instance made by init. It serves only as a class
// handle: createLike uses it, and ErrorBridge uses objCFError and objCFExceptionContainer for its
// field and method lookups.
jobject JNITypesConversion::objItem = nullptr;
jobject JNITypesConversion::objDateTime = nullptr;
jobject JNITypesConversion::objDataSetIdent = nullptr;
jobject JNITypesConversion::objLocationCoordinate = nullptr;
jobject JNITypesConversion::objSubscriptionTuplet = nullptr;
jobject JNITypesConversion::objCFError = nullptr;
jobject JNITypesConversion::objCFSubscriptionState = nullptr;
// Declared at namespace scope rather than in the class, and ErrorBridge reads it by this plain
// name.
jobject objCFExceptionContainer = nullptr;

namespace {

using jni::ClearException;
using jni::JavaFields;
using jni::LocalRef;

constexpr char kTag[] = "JNITypeConversion";

constexpr char kDateTimeSignature[] = "Lcom/zelvo/context/service/DateTime;";
constexpr char kDataSetIdentSignature[] = "Lcom/zelvo/context/service/DataSetIdent;";
constexpr char kLocationSignature[] = "Lcom/zelvo/context/service/LocationCoordinate;";
constexpr char kActionCodeSignature[] =
    "Lcom/zelvo/context/service/CFSubscriptionState$CFActionCode;";
constexpr char kActionStatusSignature[] =
    "Lcom/zelvo/context/service/CFSubscriptionState$CFActionStatus;";
constexpr char kActionCodeClass[] = "com/zelvo/context/service/CFSubscriptionState$CFActionCode";
constexpr char kActionStatusClass[] =
    "com/zelvo/context/service/CFSubscriptionState$CFActionStatus";

// One row of init's table: the class to instantiate, the static slot that receives the global
// reference, and the error line logged on failure.
struct CacheEntry {
  const char* className;
  jobject* slot;
  const char* failure;  // logged when the instance cannot be made
};

// A global reference to a new instance of className, or null (logged) when the
// class, its no-argument constructor or the instance cannot be had.
jobject makeCachedInstance(JNIEnv* env, const CacheEntry& entry) {
  LocalRef<jclass> cls = jni::FindClass(env, entry.className);
  jmethodID constructor = jni::FindMethod(env, cls.Get(), "<init>", "()V");
  if (!constructor) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", entry.failure);
    return nullptr;
  }
  LocalRef<jobject> instance(env, env->NewObject(cls.Get(), constructor));
  jobject global = nullptr;
  // A constructor that threw leaves an exception pending. It is cleared here, NewGlobalRef is
  // skipped, and the slot receives null.
  if (!ClearException(env) && instance) global = env->NewGlobalRef(instance.Get());
  if (!global) __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", entry.failure);
  return global;
}

// A fresh object of the class of a cached instance, made with its no-argument
// constructor; null when the cache entry is empty or the object cannot be made.
void createLike(JNIEnv* env, jobject cached, jobject* out) {
  // *out is set to null before any other check, so callers can test it without initialising it.
  // Only a null out is left alone.
  if (!out) return;
  *out = nullptr;
  if (!env || !cached) return;
  LocalRef<jclass> cls(env, env->GetObjectClass(cached));
  jmethodID constructor = jni::FindMethod(env, cls.Get(), "<init>", "()V");
  if (!constructor) return;
  LocalRef<jobject> created(env, env->NewObject(cls.Get(), constructor));
  // Release hands the local reference over to the caller, who wraps it in a LocalRef. If the
  // constructor threw, *out stays null.
  if (ClearException(env)) return;
  *out = created.Release();
}

// Replaces the member object in field name of target by a fresh one holding value.
template <typename T>
void writeMember(JavaFields& target, const char* name, const char* signature, const T& value,
                 void (*create)(JNIEnv*, jobject*), void (*write)(JNIEnv*, const T&, jobject)) {
  // When create fails, the field keeps its old object. Otherwise a new object replaces it, so Java
  // code still holding the old member object does not see the new value.
  JNIEnv* env = target.Env();
  jobject raw = nullptr;
  create(env, &raw);
  LocalRef<jobject> member(env, raw);
  if (!member) return;
  write(env, value, member.Get());
  target.SetObject(name, signature, member.Get());
}

// Reads the member object in field name of source into value, unless it is null.
template <typename T>
void readMember(const JavaFields& source, const char* name, const char* signature, T& value,
                void (*read)(JNIEnv*, jobject, T&)) {
  LocalRef<jobject> member = source.GetObject(name, signature);
  // A null Java member leaves value unchanged, so that part of the native struct keeps its earlier
  // contents.
  if (member) read(source.Env(), member.Get(), value);
}

// The ordinal() of an enum constant of class enumClass held in field name; false
// when the field, the object, the class or the call is missing or fails.
bool readOrdinal(const JavaFields& source, const char* name, const char* signature,
                 const char* enumClass, int& out) {
  JNIEnv* env = source.Env();
  LocalRef<jobject> constant = source.GetObject(name, signature);
  if (!constant) return false;
  // ordinal() returns the constant's position in declaration order. The native codes read here
  // therefore follow the Java enum's order, and reordering its constants changes the values read.
  LocalRef<jclass> cls = jni::FindClass(env, enumClass);
  jmethodID ordinal = jni::FindMethod(env, cls.Get(), "ordinal", "()I");
  if (!ordinal) return false;
  const jint value = env->CallIntMethod(constant.Get(), ordinal);
  if (ClearException(env)) return false;
  out = value;
  return true;
}

// Sets the int field "code" of the object held in field name; false when the field
// or the object is missing (a missing "code" only skips the value).
bool writeCode(const JavaFields& target, const char* name, const char* signature, int32_t code) {
  LocalRef<jobject> holder = target.GetObject(name, signature);
  if (!holder) return false;
  JavaFields(target.Env(), holder.Get()).SetInt("code", code);
  return true;
}

}  // namespace

void JNITypesConversion::init(JNIEnv* env) {
  const CacheEntry entries[] = {
      {"com/zelvo/context/service/Item", &objItem,
       "JNITypesConversion::init - unable to cache com/zelvo/context/service/Item"},
      {"com/zelvo/context/service/DateTime", &objDateTime,
       "JNITypesConversion::init - unable to cache com/zelvo/context/service/DateTime"},
      {"com/zelvo/context/service/DataSetIdent", &objDataSetIdent,
       "JNITypesConversion::init - unable to cache com/zelvo/context/service/DataSetIdent"},
      {"com/zelvo/context/service/LocationCoordinate", &objLocationCoordinate,
       "JNITypesConversion::init - unable to cache com/zelvo/context/service/LocationCoordinate"},
      {"com/zelvo/context/service/SubscriptionTuplet", &objSubscriptionTuplet,
       "JNITypesConversion::init - unable to cache com/zelvo/context/service/SubscriptionTuplet"},
      {"com/zelvo/context/service/CFException", &objCFError,
       "JNITypesConversion::init - unable to cache com/zelvo/context/service/CFException"},
      {"com/zelvo/context/service/CFExceptionContainer", &objCFExceptionContainer,
       "JNITypesConversion::init - unable to cache "
       "com/zelvo/context/service/CFExceptionContainer"},
      {"com/zelvo/context/service/CFSubscriptionState", &objCFSubscriptionState,
       "JNITypesConversion::init - unable to cache "
       "com/zelvo/context/service/CFSubscriptionState"},
  };
  if (!env) return;
  // Entries are independent: a failed class stores null in its own slot, and the others are still
  // cached. The matching Create routine then yields null.
  for (const CacheEntry& entry : entries) *entry.slot = makeCachedInstance(env, entry);
}

// ---- Item

void JNITypesConversion::CreateJavaItem(JNIEnv* env, jobject* out) {
  createLike(env, objItem, out);
}

void JNITypesConversion::WriteJavaItem(JNIEnv* env, const Item& item, jobject target) {
  if (!env || !target) return;
  JavaFields fields(env, target);
  writeMember(fields, "createdTime", kDateTimeSignature, item.createdTime, &CreateJavaDateTime,
              &WriteJavaDateTime);
  writeMember(fields, "dataSet", kDataSetIdentSignature, item.dataSet, &CreateJavaDataSetIdent,
              &WriteJavaDataSetIdent);
  writeMember(fields, "receivedTime", kDateTimeSignature, item.receivedTime, &CreateJavaDateTime,
              &WriteJavaDateTime);
  writeMember(fields, "referenceLocation", kLocationSignature, item.referenceLocation,
              &CreateJavaLocationCoordinate, &WriteJavaLocationCoordinate);
  writeMember(fields, "referenceTime", kDateTimeSignature, item.referenceTime,
              &CreateJavaDateTime, &WriteJavaDateTime);
  // value is written last. Nested members that cannot be created are skipped without stopping the
  // ones after them.
  fields.SetString("value", item.value.c_str());
}

void JNITypesConversion::ReadJavaItem(JNIEnv* env, jobject source, Item& item) {
  if (!env || !source) return;
  JavaFields fields(env, source);
  readMember(fields, "createdTime", kDateTimeSignature, item.createdTime, &ReadJavaDateTime);
  readMember(fields, "dataSet", kDataSetIdentSignature, item.dataSet, &ReadJavaDataSetIdent);
  readMember(fields, "receivedTime", kDateTimeSignature, item.receivedTime, &ReadJavaDateTime);
  readMember(fields, "referenceLocation", kLocationSignature, item.referenceLocation,
             &ReadJavaLocationCoordinate);
  readMember(fields, "referenceTime", kDateTimeSignature, item.referenceTime, &ReadJavaDateTime);
  fields.GetString("value", item.value);
}

// ---- DataSetIdent

void JNITypesConversion::CreateJavaDataSetIdent(JNIEnv* env, jobject* out) {
  createLike(env, objDataSetIdent, out);
}

void JNITypesConversion::WriteJavaDataSetIdent(JNIEnv* env, const DataSetIdent& ident,
                                               jobject target) {
  if (!env || !target) return;
  // vLength is set to the full kSize, because the whole fixed-size value is always copied.
  constexpr jsize kLength = static_cast<jsize>(DataSetIdent::kSize);
  LocalRef<jbyteArray> bytes(env, env->NewByteArray(kLength));
  // A failed NewByteArray leaves an exception pending. It is cleared, and target keeps all its old
  // fields.
  if (!bytes) {
    ClearException(env);
    return;
  }
  JavaFields fields(env, target);
  fields.SetInt("vLength", kLength);
  // In bounds of the array just made: this cannot throw.
  env->SetByteArrayRegion(bytes.Get(), 0, kLength, reinterpret_cast<const jbyte*>(ident.value));
  fields.SetObject("value", "[B", bytes.Get());
}

void JNITypesConversion::ReadJavaDataSetIdent(JNIEnv* env, jobject source, DataSetIdent& ident) {
  if (!env || !source) return;
  constexpr jsize kLength = static_cast<jsize>(DataSetIdent::kSize);
  JavaFields fields(env, source);
  LocalRef<jobject> value = fields.GetObject("value", "[B");
  if (!value) return;
  auto bytes = static_cast<jbyteArray>(value.Get());
  // A shorter array would make GetByteArrayRegion throw; such an identifier is not ours.
  if (env->GetArrayLength(bytes) < kLength) return;
  // A longer array is accepted, and only its first kSize bytes are read; vLength is not consulted.
  // Each signed jbyte becomes an unsigned char, so a Java byte -1 is stored as 255.
  jbyte copy[DataSetIdent::kSize];
  env->GetByteArrayRegion(bytes, 0, kLength, copy);
  if (ClearException(env)) return;
  for (std::size_t i = 0; i < DataSetIdent::kSize; ++i) {
    ident.value[i] = static_cast<unsigned char>(copy[i]);
  }
}

// ---- DateTime

void JNITypesConversion::CreateJavaDateTime(JNIEnv* env, jobject* out) {
  createLike(env, objDateTime, out);
}

void JNITypesConversion::WriteJavaDateTime(JNIEnv* env, const DateTime& time, jobject target) {
  if (!env || !target) return;
  JavaFields fields(env, target);
  fields.SetLong("gmtTime", time.gmtTime);
  fields.SetInt("offset", time.offset);
  fields.SetBoolean("unknown", time.unknown);
}

void JNITypesConversion::ReadJavaDateTime(JNIEnv* env, jobject source, DateTime& time) {
  if (!env || !source) return;
  JavaFields fields(env, source);
  fields.GetLong("gmtTime", time.gmtTime);
  fields.GetInt("offset", time.offset);
  fields.GetBoolean("unknown", time.unknown);
}

// ---- LocationCoordinate

void JNITypesConversion::CreateJavaLocationCoordinate(JNIEnv* env, jobject* out) {
  createLike(env, objLocationCoordinate, out);
}

void JNITypesConversion::WriteJavaLocationCoordinate(JNIEnv* env,
                                                     const LocationCoordinate& location,
                                                     jobject target) {
  if (!env || !target) return;
  JavaFields fields(env, target);
  fields.SetBoolean("unknown", location.unknown);
  fields.SetDouble("latitude", location.latitude);
  fields.SetDouble("longitude", location.longitude);
  fields.SetDouble("altitude", location.altitude);
}

void JNITypesConversion::ReadJavaLocationCoordinate(JNIEnv* env, jobject source,
                                                    LocationCoordinate& location) {
  if (!env || !source) return;
  JavaFields fields(env, source);
  fields.GetBoolean("unknown", location.unknown);
  fields.GetDouble("latitude", location.latitude);
  fields.GetDouble("longitude", location.longitude);
  fields.GetDouble("altitude", location.altitude);
}

// ---- SubscriptionTuplet

void JNITypesConversion::CreateJavaSubscriptionTuplet(JNIEnv* env, jobject* out) {
  createLike(env, objSubscriptionTuplet, out);
}

void JNITypesConversion::WriteJavaSubscriptionTuplet(JNIEnv* env,
                                                     const SubscriptionTuplet& tuplet,
                                                     jobject target) {
  if (!env || !target) return;
  JavaFields fields(env, target);
  fields.SetString("identifier", tuplet.identifier.c_str());
  fields.SetString("options", tuplet.options.c_str());
  fields.SetBoolean("includeAllData", tuplet.includeAllData);
}

void JNITypesConversion::ReadJavaSubscriptionTuplet(JNIEnv* env, jobject source,
                                                    SubscriptionTuplet& tuplet) {
  if (!env || !source) return;
  JavaFields fields(env, source);
  // A missing identifier field stops here, before options and includeAllData, and leaves both
  // unchanged.
  if (fields.GetString("identifier", tuplet.identifier) == JavaFields::Text::kMissing) return;
  switch (fields.GetString("options", tuplet.options)) {
    case JavaFields::Text::kMissing:
      return;
    // A null options string is stored as empty text, so the tuplet does not keep an options value
    // from before.
    case JavaFields::Text::kNull:
      tuplet.options = "";
      break;
    case JavaFields::Text::kCopied:
      break;
  }
  fields.GetBoolean("includeAllData", tuplet.includeAllData);
}

// ---- CFSubscriptionState

void JNITypesConversion::CreateJavaCFSubscriptionState(JNIEnv* env, jobject* out) {
  createLike(env, objCFSubscriptionState, out);
}

void JNITypesConversion::WriteJavaCFSubscriptionState(JNIEnv* env,
                                                      const CFSubscriptionState& state,
                                                      jobject target) {
  if (!env || !target) return;
  JavaFields fields(env, target);
  fields.SetString("message", state.message.c_str());
  // status_code is written only when the action_code holder exists. For example, a target whose
  // action_code field is null gets its message set and nothing else.
  if (!writeCode(fields, "action_code", kActionCodeSignature, state.action_code)) return;
  writeCode(fields, "status_code", kActionStatusSignature, state.status_code);
}

void JNITypesConversion::ReadJavaCFSubscriptionState(JNIEnv* env, jobject source,
                                                     CFSubscriptionState& state) {
  if (!env || !source) return;
  JavaFields fields(env, source);
  // Each step gates the next. A missing message field stops before either code is read, and a
  // failed action_code read stops before status_code, leaving the unread native fields unchanged.
  if (fields.GetString("message", state.message) == JavaFields::Text::kMissing) return;
  if (!readOrdinal(fields, "action_code", kActionCodeSignature, kActionCodeClass,
                   state.action_code)) {
    return;
  }
  readOrdinal(fields, "status_code", kActionStatusSignature, kActionStatusClass,
              state.status_code);
}

// ---- CFError (its Write routine lives with the error bridging)

void JNITypesConversion::CreateJavaCFError(JNIEnv* env, jobject* out) {
  // setCFExceptionContainer calls this to get the exception it fills. With objCFError null, the
  // result is null and no error reaches Java.
  createLike(env, objCFError, out);
}

}  // namespace ContextFramework
