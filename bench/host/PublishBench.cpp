// Items per second from plug-in threads into a Java target that counts them:
// through the host's real publisher (a plug-in activated by activateContext),
// and through a bare loop in this program that makes the JNI calls a publish is
// made of (attach when needed, the conversions of the item and identifier, the
// method look-up and call, exception check and clear, detach) without the host.
// Both run in every iteration, in alternating order, so the ratio host/bare
// (counter "ratio", throughput) comes from one run on one machine state.
#include <BenchItem.h>
#include <benchmark/benchmark.h>
#include <jni.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPublishSignature =
    "(Lcom/zelvo/context/service/DataSetIdent;Lcom/zelvo/context/service/Item;)V";
constexpr const char* kTargetClass = "com/zelvo/context/test/host/CountingTarget";
constexpr const char* kLayerClass = "com/zelvo/context/provider/cxx/cdf/NativeLayerAccess";

JavaVM* g_vm = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "publish bench: %s\n", what);
  std::exit(1);
}

JNIEnv* mainEnv() {
  JNIEnv* env = nullptr;
  if (g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) fail("no env");
  return env;
}

void check(JNIEnv* env, const char* what) {
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    fail(what);
  }
}

jobject newObject(JNIEnv* env, const char* className) {
  jclass cls = env->FindClass(className);
  check(env, className);
  jobject object = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
  check(env, className);
  env->DeleteLocalRef(cls);
  return object;
}

// ---- The bare loop: the calls of one publish, with the instances it creates
// objects from cached once, as the host caches them.
struct Cache {
  jobject item, dateTime, ident, location;
};
Cache g_cache;

void createLike(JNIEnv* env, jobject cached, jobject* out) {
  jclass cls = env->GetObjectClass(cached);
  *out = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
  env->DeleteLocalRef(cls);
}

void writeDateTime(JNIEnv* env, const ContextFramework::DateTime& time, jobject target) {
  jclass cls = env->GetObjectClass(target);
  env->SetLongField(target, env->GetFieldID(cls, "gmtTime", "J"), time.gmtTime);
  env->SetIntField(target, env->GetFieldID(cls, "offset", "I"), time.offset);
  env->SetBooleanField(target, env->GetFieldID(cls, "unknown", "Z"), time.unknown);
  env->DeleteLocalRef(cls);
}

void writeLocation(JNIEnv* env, const ContextFramework::LocationCoordinate& where, jobject target) {
  jclass cls = env->GetObjectClass(target);
  env->SetBooleanField(target, env->GetFieldID(cls, "unknown", "Z"), where.unknown);
  env->SetDoubleField(target, env->GetFieldID(cls, "latitude", "D"), where.latitude);
  env->SetDoubleField(target, env->GetFieldID(cls, "longitude", "D"), where.longitude);
  env->SetDoubleField(target, env->GetFieldID(cls, "altitude", "D"), where.altitude);
  env->DeleteLocalRef(cls);
}

void writeIdent(JNIEnv* env, const ContextFramework::DataSetIdent& ident, jobject target) {
  jbyteArray bytes = env->NewByteArray(16);
  jclass cls = env->GetObjectClass(target);
  env->SetIntField(target, env->GetFieldID(cls, "vLength", "I"), 16);
  env->SetByteArrayRegion(bytes, 0, 16, reinterpret_cast<const jbyte*>(ident.value));
  env->SetObjectField(target, env->GetFieldID(cls, "value", "[B"), bytes);
  env->DeleteLocalRef(bytes);
  env->DeleteLocalRef(cls);
}

template <typename T>
void writeMember(JNIEnv* env, jclass cls, jobject target, const char* name, const char* signature,
                 jobject cached, void (*write)(JNIEnv*, const T&, jobject), const T& value) {
  jobject member = nullptr;
  createLike(env, cached, &member);
  write(env, value, member);
  env->SetObjectField(target, env->GetFieldID(cls, name, signature), member);
  env->DeleteLocalRef(member);
}

void writeItem(JNIEnv* env, const ContextFramework::Item& item, jobject target) {
  constexpr const char* kTime = "Lcom/zelvo/context/service/DateTime;";
  jclass cls = env->GetObjectClass(target);
  writeMember(env, cls, target, "createdTime", kTime, g_cache.dateTime, &writeDateTime, item.createdTime);
  writeMember(env, cls, target, "dataSet", "Lcom/zelvo/context/service/DataSetIdent;",
              g_cache.ident, &writeIdent, item.dataSet);
  writeMember(env, cls, target, "receivedTime", kTime, g_cache.dateTime, &writeDateTime, item.receivedTime);
  writeMember(env, cls, target, "referenceLocation", "Lcom/zelvo/context/service/LocationCoordinate;",
              g_cache.location, &writeLocation, item.referenceLocation);
  writeMember(env, cls, target, "referenceTime", kTime, g_cache.dateTime, &writeDateTime, item.referenceTime);
  jstring value = env->NewStringUTF(item.value.c_str());
  env->SetObjectField(target, env->GetFieldID(cls, "value", "Ljava/lang/String;"), value);
  env->DeleteLocalRef(value);
  env->DeleteLocalRef(cls);
}

void barepublish(jobject target, const ContextFramework::DataSetIdent& ident,
                 const ContextFramework::Item& item) {
  JNIEnv* env = nullptr;
  bool attached = false;
  if (g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) == JNI_EDETACHED) {
    attached = g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK;
  }
  jobject javaItem = nullptr;
  createLike(env, g_cache.item, &javaItem);
  writeItem(env, item, javaItem);
  jobject javaIdent = nullptr;
  createLike(env, g_cache.ident, &javaIdent);
  writeIdent(env, ident, javaIdent);
  jclass cls = env->GetObjectClass(target);
  env->CallVoidMethod(target, env->GetMethodID(cls, "PublishContextUpdate", kPublishSignature),
                      javaIdent, javaItem);
  env->DeleteLocalRef(javaItem);
  env->DeleteLocalRef(javaIdent);
  env->DeleteLocalRef(cls);
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  if (thrown) env->DeleteLocalRef(thrown);
  if (attached) g_vm->DetachCurrentThread();
}

// ---- The two runs; each returns its wall time in seconds.

double runBare(jobject target, const host_bench::RunOptions& options) {
  ContextFramework::DataSetIdent ident;
  const ContextFramework::Item item = host_bench::benchItem(ident);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < options.threads; ++t) {
    threads.emplace_back([&] {
      JNIEnv* env = nullptr;
      const bool attached = options.attach &&
          g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK;
      for (long i = 0; i < options.count; ++i) barepublish(target, ident, item);
      if (attached) g_vm->DetachCurrentThread();
    });
  }
  for (std::thread& thread : threads) thread.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Activates the bench plug-in, whose threads publish everything, and deactivates
// it, which returns once they are done.
double runHost(JNIEnv* env, jobject target, const char* options) {
  jclass layerClass = env->FindClass(kLayerClass);
  check(env, kLayerClass);
  jobject container = newObject(env, "com/zelvo/context/service/CFExceptionContainer");
  jobject tuplet = newObject(env, "com/zelvo/context/service/SubscriptionTuplet");
  jclass tupletClass = env->GetObjectClass(tuplet);
  jstring optionText = env->NewStringUTF(options);
  env->SetObjectField(tuplet, env->GetFieldID(tupletClass, "options", "Ljava/lang/String;"), optionText);
  jstring path = env->NewStringUTF(BENCH_SOURCE_LIBRARY);
  jmethodID activate = env->GetStaticMethodID(layerClass, "activateContext",
      "(Ljava/lang/String;Lcom/zelvo/context/service/SubscriptionTuplet;"
      "Lcom/zelvo/context/provider/cxx/cdf/PublishTarget;"
      "Lcom/zelvo/context/service/CFExceptionContainer;)Lcom/zelvo/context/service/DataSetIdent;");
  jmethodID deactivate = env->GetStaticMethodID(layerClass, "deactivateContext",
      "(Lcom/zelvo/context/service/DataSetIdent;Lcom/zelvo/context/service/CFExceptionContainer;)Z");
  check(env, "NativeLayerAccess methods");

  const auto start = Clock::now();
  jobject ident = env->CallStaticObjectMethod(layerClass, activate, path, tuplet, target, container);
  check(env, "activateContext");
  if (!ident) fail("activation of the bench source failed");
  env->CallStaticBooleanMethod(layerClass, deactivate, ident, container);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  check(env, "deactivateContext");

  for (jobject ref : {static_cast<jobject>(layerClass), container, tuplet,
                      static_cast<jobject>(tupletClass), static_cast<jobject>(optionText),
                      static_cast<jobject>(path), ident}) {
    env->DeleteLocalRef(ref);
  }
  return seconds;
}

long targetCount(JNIEnv* env, jobject target, bool reset) {
  jclass cls = env->GetObjectClass(target);
  const jlong count = env->CallLongMethod(target, env->GetMethodID(cls, "count", "()J"));
  if (reset) env->CallVoidMethod(target, env->GetMethodID(cls, "reset", "()V"));
  env->DeleteLocalRef(cls);
  check(env, "CountingTarget");
  return count;
}

// One item's path on a thread attached per publish (args: threads, 0) or on a
// thread that stays attached (threads, 1).
void BM_Publish(benchmark::State& state) {
  JNIEnv* env = mainEnv();
  host_bench::RunOptions options;
  options.threads = static_cast<int>(state.range(0));
  options.attach = state.range(1) != 0;
  options.count = (options.attach ? 24000 : 4000) / options.threads;
  const std::string optionText = "threads=" + std::to_string(options.threads) +
      " count=" + std::to_string(options.count) + " attach=" + (options.attach ? "1" : "0");
  jobject local = newObject(env, kTargetClass);
  jobject target = env->NewGlobalRef(local);
  env->DeleteLocalRef(local);
  const long perRun = options.threads * options.count;

  // Warm both paths up (JIT, first loads) before anything is timed.
  runBare(target, options);
  runHost(env, target, optionText.c_str());
  targetCount(env, target, true);

  double bareSeconds = 0;
  double hostSeconds = 0;
  bool bareFirst = true;
  for (auto _ : state) {
    double bare = 0;
    double host = 0;
    if (bareFirst) {
      bare = runBare(target, options);
      host = runHost(env, target, optionText.c_str());
    } else {
      host = runHost(env, target, optionText.c_str());
      bare = runBare(target, options);
    }
    bareFirst = !bareFirst;
    if (targetCount(env, target, true) != 2 * perRun) fail("the target missed items");
    bareSeconds += bare;
    hostSeconds += host;
    state.SetIterationTime(bare + host);
  }
  const double items = static_cast<double>(perRun) * static_cast<double>(state.iterations());
  state.counters["bare_items_per_s"] = items / bareSeconds;
  state.counters["host_items_per_s"] = items / hostSeconds;
  state.counters["bare_us_per_item"] = bareSeconds * 1e6 / items * options.threads;
  state.counters["host_us_per_item"] = hostSeconds * 1e6 / items * options.threads;
  state.counters["ratio"] = bareSeconds / hostSeconds;  // host throughput / bare throughput
  env->DeleteGlobalRef(target);
}

BENCHMARK(BM_Publish)
    ->ArgNames({"threads", "attached"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

void startVm() {
  std::string classPath = std::string("-Djava.class.path=") + TARNEL_JAR_PATH;
  JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                            {const_cast<char*>("-Xrs"), nullptr},
                            {const_cast<char*>("-XX:-UsePerfData"), nullptr}};
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = sizeof options / sizeof options[0];
  args.options = options;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) fail("no VM");

  // libtarnel is loaded the way the service loads it, so its natives bind.
  jclass libraries = env->FindClass("com/zelvo/context/test/Libraries");
  check(env, "Libraries");
  jstring path = env->NewStringUTF(TARNEL_LIBRARY);
  env->CallStaticVoidMethod(libraries, env->GetStaticMethodID(libraries, "load", "(Ljava/lang/String;)V"), path);
  check(env, "loading libtarnel");
  env->DeleteLocalRef(path);
  env->DeleteLocalRef(libraries);

  for (auto [slot, name] : {std::pair{&g_cache.item, "com/zelvo/context/service/Item"},
                            std::pair{&g_cache.dateTime, "com/zelvo/context/service/DateTime"},
                            std::pair{&g_cache.ident, "com/zelvo/context/service/DataSetIdent"},
                            std::pair{&g_cache.location, "com/zelvo/context/service/LocationCoordinate"}}) {
    jobject instance = newObject(env, name);
    *slot = env->NewGlobalRef(instance);
    env->DeleteLocalRef(instance);
  }
}

}  // namespace

int main(int argc, char** argv) {
  startVm();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
