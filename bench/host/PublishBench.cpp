// Items per second from native threads into a Java target that counts them:
// through the host's real publisher (of a plug-in activated by activateContext),
// and through a bare loop in this program that makes the JNI calls a publish is
// made of (attach when needed, the conversions of the item and identifier, the
// method look-up and call, exception check and clear, detach) without the host.
// Both run in every iteration, in rotating order, so the ratio host/bare
// (counter "ratio", throughput) comes from one run on one machine state. A third
// path, the bare loop plus the pending-exception checks the host's conversions
// make after each call that can raise one (without them -Xcheck:jni complains),
// gives "ratio_checked": what the host itself adds beyond the calls it must make.
#include <BenchItem.h>
#include <benchmark/benchmark.h>
#include <context/ISourcePublisher.h>
#include <dlfcn.h>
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

// When set (before a batch starts its threads), the bare loop also asks for a
// pending exception after every call that can raise one, as the host's
// conversions do to stay silent under -Xcheck:jni.
bool g_checkExceptions = false;

template <typename T>
T checked(JNIEnv* env, T result) {
  if (g_checkExceptions) env->ExceptionCheck();
  return result;
}

void createLike(JNIEnv* env, jobject cached, jobject* out) {
  jclass cls = env->GetObjectClass(cached);
  *out = checked(env, env->NewObject(cls, checked(env, env->GetMethodID(cls, "<init>", "()V"))));
  env->DeleteLocalRef(cls);
}

void writeDateTime(JNIEnv* env, const ContextFramework::DateTime& time, jobject target) {
  jclass cls = env->GetObjectClass(target);
  env->SetLongField(target, checked(env, env->GetFieldID(cls, "gmtTime", "J")), time.gmtTime);
  env->SetIntField(target, checked(env, env->GetFieldID(cls, "offset", "I")), time.offset);
  env->SetBooleanField(target, checked(env, env->GetFieldID(cls, "unknown", "Z")), time.unknown);
  env->DeleteLocalRef(cls);
}

void writeLocation(JNIEnv* env, const ContextFramework::LocationCoordinate& where, jobject target) {
  jclass cls = env->GetObjectClass(target);
  env->SetBooleanField(target, checked(env, env->GetFieldID(cls, "unknown", "Z")), where.unknown);
  env->SetDoubleField(target, checked(env, env->GetFieldID(cls, "latitude", "D")), where.latitude);
  env->SetDoubleField(target, checked(env, env->GetFieldID(cls, "longitude", "D")), where.longitude);
  env->SetDoubleField(target, checked(env, env->GetFieldID(cls, "altitude", "D")), where.altitude);
  env->DeleteLocalRef(cls);
}

void writeIdent(JNIEnv* env, const ContextFramework::DataSetIdent& ident, jobject target) {
  jbyteArray bytes = checked(env, env->NewByteArray(16));
  jclass cls = env->GetObjectClass(target);
  env->SetIntField(target, checked(env, env->GetFieldID(cls, "vLength", "I")), 16);
  env->SetByteArrayRegion(bytes, 0, 16, reinterpret_cast<const jbyte*>(ident.value));
  checked(env, 0);
  env->SetObjectField(target, checked(env, env->GetFieldID(cls, "value", "[B")), bytes);
  env->DeleteLocalRef(bytes);
  env->DeleteLocalRef(cls);
}

template <typename T>
void writeMember(JNIEnv* env, jclass cls, jobject target, const char* name, const char* signature,
                 jobject cached, void (*write)(JNIEnv*, const T&, jobject), const T& value) {
  jobject member = nullptr;
  createLike(env, cached, &member);
  write(env, value, member);
  env->SetObjectField(target, checked(env, env->GetFieldID(cls, name, signature)), member);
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
  jstring value = checked(env, env->NewStringUTF(item.value.c_str()));
  env->SetObjectField(target, checked(env, env->GetFieldID(cls, "value", "Ljava/lang/String;")), value);
  env->DeleteLocalRef(value);
  env->DeleteLocalRef(cls);
}

void barePublish(jobject target, const ContextFramework::DataSetIdent& ident,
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
  env->CallVoidMethod(target, checked(env, env->GetMethodID(cls, "PublishContextUpdate", kPublishSignature)),
                      javaIdent, javaItem);
  env->DeleteLocalRef(javaItem);
  env->DeleteLocalRef(javaIdent);
  env->DeleteLocalRef(cls);
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  if (thrown) env->DeleteLocalRef(thrown);
  if (attached) g_vm->DetachCurrentThread();
}

// ---- One batch: threads of this program, each publishing count items either
// through the host's publisher or through the bare loop; returns wall seconds.

enum class Path { Host, Bare, BareChecked };

struct Batch {
  int threads;
  long count;     // items per thread
  bool attached;  // each thread stays attached for the whole batch
};

double runBatch(Path path, const Batch& batch, ContextFramework::ISourcePublisher* publisher,
                jobject target) {
  ContextFramework::DataSetIdent ident;
  const ContextFramework::Item item = host_bench::benchItem(ident);
  g_checkExceptions = path == Path::BareChecked;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < batch.threads; ++t) {
    threads.emplace_back([&] {
      JNIEnv* env = nullptr;
      const bool attached = batch.attached &&
          g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK;
      for (long i = 0; i < batch.count; ++i) {
        if (path == Path::Host) {
          publisher->PublishContextUpdate(ident, item);
        } else {
          barePublish(target, ident, item);
        }
      }
      if (attached) g_vm->DetachCurrentThread();
    });
  }
  for (std::thread& thread : threads) thread.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Activates (activate true) or deactivates the bench source through the natives.
jobject callLayer(JNIEnv* env, jobject target, jobject ident) {
  jclass layer = env->FindClass(kLayerClass);
  check(env, kLayerClass);
  jobject container = newObject(env, "com/zelvo/context/service/CFExceptionContainer");
  jobject result = nullptr;
  if (!ident) {
    jmethodID activate = env->GetStaticMethodID(layer, "activateContext",
        "(Ljava/lang/String;Lcom/zelvo/context/service/SubscriptionTuplet;"
        "Lcom/zelvo/context/provider/cxx/cdf/PublishTarget;"
        "Lcom/zelvo/context/service/CFExceptionContainer;)Lcom/zelvo/context/service/DataSetIdent;");
    check(env, "activateContext");
    jstring path = env->NewStringUTF(BENCH_SOURCE_LIBRARY);
    result = env->CallStaticObjectMethod(layer, activate, path, nullptr, target, container);
    check(env, "activateContext");
    env->DeleteLocalRef(path);
    if (!result) fail("activation of the bench source failed");
  } else {
    jmethodID deactivate = env->GetStaticMethodID(layer, "deactivateContext",
        "(Lcom/zelvo/context/service/DataSetIdent;Lcom/zelvo/context/service/CFExceptionContainer;)Z");
    check(env, "deactivateContext");
    if (!env->CallStaticBooleanMethod(layer, deactivate, ident, container)) fail("deactivation failed");
    check(env, "deactivateContext");
  }
  env->DeleteLocalRef(container);
  env->DeleteLocalRef(layer);
  return result;
}

long targetCount(JNIEnv* env, jobject target) {
  jclass cls = env->GetObjectClass(target);
  const jlong count = env->CallLongMethod(target, env->GetMethodID(cls, "count", "()J"));
  env->CallVoidMethod(target, env->GetMethodID(cls, "reset", "()V"));
  env->DeleteLocalRef(cls);
  check(env, "CountingTarget");
  return count;
}

// Args: threads, and 0 for threads attached by the publisher per item or 1 for
// threads that stay attached. Each iteration runs kRounds rounds of one batch per
// path (bare, host, bare with exception checks) in rotating order, so that
// whatever else the machine does falls on all alike.
void BM_Publish(benchmark::State& state) {
  constexpr int kRounds = 10;
  JNIEnv* env = mainEnv();
  Batch batch;
  batch.threads = static_cast<int>(state.range(0));
  batch.attached = state.range(1) != 0;
  batch.count = (batch.attached ? 4000 : 600) / batch.threads;

  jobject local = newObject(env, kTargetClass);
  jobject target = env->NewGlobalRef(local);
  env->DeleteLocalRef(local);
  jobject ident = callLayer(env, target, nullptr);
  void* library = dlopen(BENCH_SOURCE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  auto publisherOf = library ? reinterpret_cast<ContextFramework::ISourcePublisher* (*)()>(
                                   dlsym(library, "BenchSourcePublisher"))
                             : nullptr;
  ContextFramework::ISourcePublisher* publisher = publisherOf ? publisherOf() : nullptr;
  if (!publisher) fail("no publisher from the bench source");

  // Warm both paths up (JIT, first attachments) before anything is timed.
  runBatch(Path::Bare, batch, publisher, target);
  runBatch(Path::Host, batch, publisher, target);
  targetCount(env, target);

  // Seconds per path; the order within a round rotates.
  double seconds[3] = {0, 0, 0};
  constexpr Path kPaths[3] = {Path::Bare, Path::Host, Path::BareChecked};
  for (auto _ : state) {
    double iteration = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (int k = 0; k < 3; ++k) {
        const int p = (round + k) % 3;
        const double spent = runBatch(kPaths[p], batch, publisher, target);
        seconds[p] += spent;
        iteration += spent;
      }
    }
    state.SetIterationTime(iteration);
  }
  const double bareSeconds = seconds[0];
  const double hostSeconds = seconds[1];
  const double checkedSeconds = seconds[2];
  const double items = static_cast<double>(batch.threads) * static_cast<double>(batch.count) *
                       kRounds * static_cast<double>(state.iterations());
  if (targetCount(env, target) != static_cast<long>(3 * items)) fail("the target missed items");
  callLayer(env, target, ident);
  dlclose(library);
  env->DeleteLocalRef(ident);
  env->DeleteGlobalRef(target);

  state.counters["bare_items_per_s"] = items / bareSeconds;
  state.counters["host_items_per_s"] = items / hostSeconds;
  // Wall time per item on one thread.
  state.counters["bare_us_per_item"] = bareSeconds * 1e6 * batch.threads / items;
  state.counters["host_us_per_item"] = hostSeconds * 1e6 * batch.threads / items;
  state.counters["checked_us_per_item"] = checkedSeconds * 1e6 * batch.threads / items;
  state.counters["ratio"] = bareSeconds / hostSeconds;  // host throughput / bare throughput
  state.counters["ratio_checked"] = checkedSeconds / hostSeconds;  // against the checking loop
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
