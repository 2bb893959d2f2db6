// The natives of com.zelvo.context.provider.audio.Classifier, called through the
// Java class in a real VM with -Xcheck:jni (the harness fails a test on any JNI
// warning or a Java exception left pending). libClassifier is loaded with
// System.load, so the natives bind by their exported names. Expected values come
// from the engine's own C API fed the same samples.
#include <sys/wait.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "modelio/model_writer.h"
#include "support/jvm.h"
#include "test_files.h"
#include "test_models.h"

namespace {

namespace jvm = tarnel::test::jvm;
using classifier_test::kFrameLen;

constexpr const char* kClassifierClass = "com/zelvo/context/provider/audio/Classifier";
constexpr const char* kDriverClass = "com/zelvo/context/provider/audio/ClassifierDriver";
constexpr float kNoLevel = -900.0f;
const float kMinusInf = -std::numeric_limits<float>::infinity();
// Written into Java arrays before a call, to see what the call wrote.
constexpr float kUntouched = 12345.0f;

// What the getters report after one block.
struct Snapshot {
    int32_t speechFrames = 0;
    std::vector<float> results;  // n + 3
    std::vector<float> levels;   // blockLen
    std::vector<int32_t> vad;    // blockLen
};

void expectSame(const Snapshot& got, const Snapshot& want) {
    EXPECT_EQ(got.speechFrames, want.speechFrames);
    EXPECT_EQ(got.results, want.results);
    EXPECT_EQ(got.levels, want.levels);
    EXPECT_EQ(got.vad, want.vad);
}

// Standard output of the engine (one mark per speech frame, from any thread)
// is kept out of the test log for the scope.
class QuietStdout {
public:
    QuietStdout() { ::testing::internal::CaptureStdout(); }
    ~QuietStdout() { ::testing::internal::GetCapturedStdout(); }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;
};

// ---- The engine through its C API ----

class Reference {
public:
    Reference(const std::string& dir, int32_t blockLen, int32_t numBlocks) {
        audioClassifierInit(&m_a, kFrameLen, blockLen, numBlocks, 12, dir.c_str(),
                            "configModels_16s.txt", "params.txt");
    }
    ~Reference() { audioClassifierFree(m_a); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // Feeds the whole frames of samples and reports as the natives should.
    Snapshot block(const std::vector<int16_t>& samples) {
        Snapshot s;
        const QuietStdout quiet;
        for (size_t f = 0; (f + 1) * kFrameLen <= samples.size(); ++f) {
            audioClassifierCalcFrm(samples.data() + f * kFrameLen, m_a);
            s.speechFrames += audioClassifierGetSpeechState(m_a) == 1 ? 1 : 0;
        }
        const int32_t n = audioClassifierGetNumClasses(m_a);
        std::vector<int32_t> meansQ10(static_cast<size_t>(n));
        audioClassifierGetBackgroundLlr(meansQ10.data(), m_a);
        for (int32_t q10 : meansQ10) {
            s.results.push_back(static_cast<float>(q10 / 1024.0));
        }
        s.results.push_back(audioClassifierGetOverallLevel(m_a));
        s.results.push_back(audioClassifierGetSpeechLevel(m_a));
        s.results.push_back(audioClassifierGetNonspeechLevel(m_a));
        s.levels.resize(static_cast<size_t>(m_a->blockLen));
        audioClassifierGetFrameLevel(m_a, s.levels.data());
        s.vad.resize(static_cast<size_t>(m_a->blockLen));
        audioClassifierGetFrameVad(m_a, s.vad.data());
        return s;
    }

    int32_t numClasses() const { return audioClassifierGetNumClasses(m_a); }

private:
    audioclassifier* m_a = nullptr;
};

// ---- Java arrays ----

jvm::Local<jshortArray> newShorts(JNIEnv* env, const std::vector<int16_t>& values) {
    jvm::Local<jshortArray> a(env, env->NewShortArray(static_cast<jsize>(values.size())));
    env->SetShortArrayRegion(a.get(), 0, static_cast<jsize>(values.size()), values.data());
    return a;
}

std::vector<int16_t> shortsOf(JNIEnv* env, jshortArray a) {
    std::vector<int16_t> out(static_cast<size_t>(env->GetArrayLength(a)));
    env->GetShortArrayRegion(a, 0, static_cast<jsize>(out.size()), out.data());
    return out;
}

jvm::Local<jfloatArray> newFloats(JNIEnv* env, size_t length) {
    const std::vector<float> fill(length, kUntouched);
    jvm::Local<jfloatArray> a(env, env->NewFloatArray(static_cast<jsize>(length)));
    env->SetFloatArrayRegion(a.get(), 0, static_cast<jsize>(length), fill.data());
    return a;
}

std::vector<float> floatsOf(JNIEnv* env, jfloatArray a) {
    std::vector<float> out(static_cast<size_t>(env->GetArrayLength(a)));
    env->GetFloatArrayRegion(a, 0, static_cast<jsize>(out.size()), out.data());
    return out;
}

jvm::Local<jintArray> newInts(JNIEnv* env, size_t length) {
    const std::vector<jint> fill(length, static_cast<jint>(kUntouched));
    jvm::Local<jintArray> a(env, env->NewIntArray(static_cast<jsize>(length)));
    env->SetIntArrayRegion(a.get(), 0, static_cast<jsize>(length), fill.data());
    return a;
}

std::vector<int32_t> intsOf(JNIEnv* env, jintArray a) {
    std::vector<int32_t> out(static_cast<size_t>(env->GetArrayLength(a)));
    env->GetIntArrayRegion(a, 0, static_cast<jsize>(out.size()), out.data());
    return out;
}

// ---- The Java class's static natives ----

jlong initClassifier(JNIEnv* env, const std::string* dir, int32_t blockLen, int32_t numBlocks) {
    jvm::Local<jstring> text;
    if (dir != nullptr) {
        text = jvm::newString(env, dir->c_str());
    }
    return jvm::callStaticLong(env, kClassifierClass, "initClassifier", "(Ljava/lang/String;II)J",
                               text.get(), static_cast<jint>(blockLen), static_cast<jint>(numBlocks));
}

jint calculateBlock(JNIEnv* env, jshortArray samples, jlong handle) {
    const QuietStdout quiet;
    return jvm::callStaticInt(env, kClassifierClass, "calculateBlock", "([SJ)I", samples, handle);
}

void getResults(JNIEnv* env, jlong handle, jfloatArray out) {
    jvm::callStaticVoid(env, kClassifierClass, "getResults", "(J[F)V", handle, out);
}

void getFrameEnergy(JNIEnv* env, jlong handle, jfloatArray out) {
    jvm::callStaticVoid(env, kClassifierClass, "getFrameEnergy", "(J[F)V", handle, out);
}

void getFrameVad(JNIEnv* env, jlong handle, jintArray out) {
    jvm::callStaticVoid(env, kClassifierClass, "getFrameVad", "(J[I)V", handle, out);
}

void freeClassifier(JNIEnv* env, jlong handle) {
    jvm::callStaticVoid(env, kClassifierClass, "freeClassifier", "(J)V", handle);
}

// calculateBlock on samples, then every getter with arrays of exactly the size
// they need.
Snapshot javaBlock(JNIEnv* env, jlong handle, const std::vector<int16_t>& samples,
                   int32_t numClasses, int32_t blockLen) {
    Snapshot s;
    const jvm::Local<jshortArray> block = newShorts(env, samples);
    s.speechFrames = calculateBlock(env, block.get(), handle);
    EXPECT_EQ(shortsOf(env, block.get()), samples) << "calculateBlock changed the samples";
    const jvm::Local<jfloatArray> results = newFloats(env, static_cast<size_t>(numClasses) + 3);
    getResults(env, handle, results.get());
    s.results = floatsOf(env, results.get());
    const jvm::Local<jfloatArray> levels = newFloats(env, static_cast<size_t>(blockLen));
    getFrameEnergy(env, handle, levels.get());
    s.levels = floatsOf(env, levels.get());
    const jvm::Local<jintArray> vad = newInts(env, static_cast<size_t>(blockLen));
    getFrameVad(env, handle, vad.get());
    s.vad = intsOf(env, vad.get());
    EXPECT_FALSE(env->ExceptionCheck());
    return s;
}

std::vector<int16_t> slice(const std::vector<int16_t>& v, size_t first, size_t count) {
    return {v.begin() + static_cast<std::ptrdiff_t>(first),
            v.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

// ---- Fixture ----

class ClassifierJniTest : public jvm::JvmTest {
protected:
    static void SetUpTestSuite() {
        s_trained = new ScratchDir;
        classifier_test::writeTrainedModels(s_trained->dir());
        jvm::loadLibrary(jvm::env(), CLASSIFIER_LIBRARY);
    }
    static void TearDownTestSuite() {
        delete s_trained;
        s_trained = nullptr;
    }

    static const std::string& trainedDir() { return s_trained->dir(); }

private:
    static ScratchDir* s_trained;
};

ScratchDir* ClassifierJniTest::s_trained = nullptr;

// The trained models have two background classes.
constexpr int32_t kTrainedClasses = 2;

TEST_F(ClassifierJniTest, HandleLifeMatchesTheEngine) {
    constexpr int32_t kBlockLen = 10;
    constexpr int32_t kNumBlocks = 4;
    constexpr size_t kBlockSamples = kBlockLen * kFrameLen;
    struct Stretch {
        const char* what;
        std::vector<int16_t> samples;
        bool speech;
    };
    const Stretch stretches[] = {
        {"speech", classifier_test::speechLike(4 * kBlockLen, 11), true},
        {"hiss", classifier_test::hissLike(6 * kBlockLen, 12), false},
        {"rumble", classifier_test::rumbleLike(4 * kBlockLen, 13), false},
        {"speech again", classifier_test::speechLike(3 * kBlockLen, 14), true},
    };
    const jlong handle = initClassifier(env(), &trainedDir(), kBlockLen, kNumBlocks);
    ASSERT_NE(handle, 0);
    Reference ref(trainedDir(), kBlockLen, kNumBlocks);
    bool ratiosReported = false;
    for (const Stretch& s : stretches) {
        int32_t lastSpeechFrames = -1;
        for (size_t first = 0; first < s.samples.size(); first += kBlockSamples) {
            SCOPED_TRACE(::testing::Message() << s.what << ", block at sample " << first);
            const std::vector<int16_t> block = slice(s.samples, first, kBlockSamples);
            const Snapshot got = javaBlock(env(), handle, block, kTrainedClasses, kBlockLen);
            expectSame(got, ref.block(block));
            EXPECT_GE(got.speechFrames, 0);
            EXPECT_LE(got.speechFrames, kBlockLen);
            lastSpeechFrames = got.speechFrames;
            ratiosReported = ratiosReported || got.results[0] != 0.0f || got.results[1] != 0.0f;
        }
        // The models tell the signals apart once the smoothing has followed the
        // change of signal: the last block of a noise stretch holds no speech
        // frame, that of a speech stretch some (its syllables have quiet gaps).
        if (s.speech) {
            EXPECT_GT(lastSpeechFrames, 0) << s.what;
        } else {
            EXPECT_EQ(lastSpeechFrames, 0) << s.what;
        }
    }
    // The history saw enough non-speech for the background ratios.
    EXPECT_TRUE(ratiosReported);
    freeClassifier(env(), handle);
}

// Blocks of any length: only whole frames are processed; the next aligned block
// then finds the handle and the engine in the same place.
TEST_F(ClassifierJniTest, CalculateBlockProcessesOnlyWholeFrames) {
    struct Case {
        size_t count;
        int32_t frames;
    };
    const Case cases[] = {{0, 0}, {128, 1}, {1280, 10}, {1300, 10}, {1407, 10}, {2560, 20}};
    constexpr int32_t kBlockLen = 10;
    const std::vector<int16_t> audio = classifier_test::speechLike(40, 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " samples");
        const jlong handle = initClassifier(env(), &trainedDir(), kBlockLen, 3);
        Reference ref(trainedDir(), kBlockLen, 3);
        const Snapshot got = javaBlock(env(), handle, slice(audio, 0, c.count), kTrainedClasses, kBlockLen);
        expectSame(got, ref.block(slice(audio, 0, static_cast<size_t>(c.frames) * kFrameLen)));
        if (c.count == 0) {
            EXPECT_EQ(got.speechFrames, 0);
        }
        const std::vector<int16_t> next = slice(audio, audio.size() - kBlockLen * kFrameLen, kBlockLen * kFrameLen);
        expectSame(javaBlock(env(), handle, next, kTrainedClasses, kBlockLen), ref.block(next));
        freeClassifier(env(), handle);
    }
}

TEST_F(ClassifierJniTest, FreshHandleReportsNoHistory) {
    for (const int32_t n : {0, 1, 3}) {
        SCOPED_TRACE(::testing::Message() << n << " background classes");
        const ScratchDir dir;
        classifier_test::writeConstantModels(dir.dir(), 0, std::vector<int32_t>(static_cast<size_t>(n), 100));
        constexpr int32_t kBlockLen = 10;  // minNonspeechFrames 30 with 10 blocks
        const jlong handle = initClassifier(env(), &dir.dir(), kBlockLen, 10);
        const Snapshot got = javaBlock(env(), handle, {}, n, kBlockLen);
        std::vector<float> want(static_cast<size_t>(n), 0.0f);
        want.insert(want.end(), {kMinusInf, kNoLevel, kNoLevel});
        EXPECT_EQ(got.results, want);
        EXPECT_EQ(got.levels, std::vector<float>(kBlockLen, kMinusInf));
        EXPECT_EQ(got.vad, std::vector<int32_t>(kBlockLen, 0));
        freeClassifier(env(), handle);
    }
}

// Every frame non-speech, each class scoring a fixed Q10 LLR: after two blocks
// of two frames the history holds one block of two non-speech frames, more than
// the 1 frame the ratios need, and each class's mean is its LLR.
TEST_F(ClassifierJniTest, BackgroundMeansArriveInNaturalLogUnits) {
    struct Case {
        int32_t q10;
        float want;
    };
    const Case cases[] = {
        {2048, 2.0f}, {1536, 1.5f}, {-512, -0.5f}, {1, 1.0f / 1024.0f}, {-7, -7.0f / 1024.0f},
    };
    std::vector<int32_t> classLlrs;
    for (const Case& c : cases) {
        classLlrs.push_back(c.q10);
    }
    const ScratchDir dir;
    classifier_test::writeConstantModels(dir.dir(), -5000, classLlrs);
    const int32_t n = static_cast<int32_t>(classLlrs.size());
    const jlong handle = initClassifier(env(), &dir.dir(), 2, 2);
    Reference ref(dir.dir(), 2, 2);
    const std::vector<int16_t> twoFrames = classifier_test::hissLike(2, 31);
    expectSame(javaBlock(env(), handle, twoFrames, n, 2), ref.block(twoFrames));
    const Snapshot got = javaBlock(env(), handle, twoFrames, n, 2);
    expectSame(got, ref.block(twoFrames));
    for (size_t j = 0; j < std::size(cases); ++j) {
        SCOPED_TRACE(::testing::Message() << "class LLR " << cases[j].q10 << " in Q10");
        EXPECT_EQ(got.results[j], cases[j].want);
    }
    EXPECT_EQ(got.speechFrames, 0);
    freeClassifier(env(), handle);
}

// Calls a static native of Classifier directly (the harness's helpers fail a
// test on any exception) and returns "class: message" of what it threw, or ""
// when it threw nothing.
std::string callThrows(JNIEnv* env, const char* name, const char* signature, ...) {
    const jvm::Local<jclass> cls = jvm::findClass(env, kClassifierClass);
    const jmethodID method = env->GetStaticMethodID(cls.get(), name, signature);
    if (method == nullptr) {
        return "no method " + std::string(name) + ": " + jvm::takeException(env);
    }
    va_list args;
    va_start(args, signature);
    if (signature[std::strlen(signature) - 1] == 'I') {
        env->CallStaticIntMethodV(cls.get(), method, args);
    } else {
        env->CallStaticVoidMethodV(cls.get(), method, args);
    }
    va_end(args);
    return jvm::takeException(env);
}

// A null array throws NullPointerException, a getter's array shorter than its
// result or a block of samples holding some but not one whole frame throws
// IllegalArgumentException, as Java code expects of wrong arguments; nothing
// is read or written then, and the engine processes no frame. A longer array is
// written only as far as the result goes.
TEST_F(ClassifierJniTest, NullAndShortArraysThrowAndAreLeftAlone) {
    enum class Getter { kResults, kLevels, kVad };
    struct Case {
        const char* what;
        Getter getter;
        int32_t extra;  // length beyond what the getter needs; ignored for null
        bool null;
        const char* thrown;  // class of the exception, "" for none
    };
    constexpr int32_t kBlockLen = 4;
    constexpr const char* kNull = "java.lang.NullPointerException";
    constexpr const char* kShort = "java.lang.IllegalArgumentException";
    const Case cases[] = {
        {"results null", Getter::kResults, 0, true, kNull},
        {"results one short", Getter::kResults, -1, false, kShort},
        {"results empty", Getter::kResults, -5, false, kShort},
        {"results exact", Getter::kResults, 0, false, ""},
        {"results longer", Getter::kResults, 3, false, ""},
        {"levels null", Getter::kLevels, 0, true, kNull},
        {"levels one short", Getter::kLevels, -1, false, kShort},
        {"levels longer", Getter::kLevels, 2, false, ""},
        {"vad null", Getter::kVad, 0, true, kNull},
        {"vad one short", Getter::kVad, -1, false, kShort},
        {"vad empty", Getter::kVad, -kBlockLen, false, kShort},
        {"vad longer", Getter::kVad, 2, false, ""},
    };
    const jlong handle = initClassifier(env(), &trainedDir(), kBlockLen, 2);
    Reference ref(trainedDir(), kBlockLen, 2);
    const std::vector<int16_t> samples = classifier_test::speechLike(3 * kBlockLen, 41);

    // Blocks the engine must not see: the blocks after them still match.
    {
        const QuietStdout quiet;
        EXPECT_EQ(callThrows(env(), "calculateBlock", "([SJ)I", nullptr, handle), "java.lang.NullPointerException: samples is null");
        for (const size_t count : {size_t{1}, size_t{127}}) {
            SCOPED_TRACE(::testing::Message() << count << " samples");
            const jvm::Local<jshortArray> part = newShorts(env(), slice(samples, 0, count));
            EXPECT_EQ(callThrows(env(), "calculateBlock", "([SJ)I", part.get(), handle),
                      "java.lang.IllegalArgumentException: samples holds " + std::to_string(count) +
                          " values, not one frame of 128");
        }
    }

    for (size_t b = 0; b < 3; ++b) {
        const std::vector<int16_t> block = slice(samples, b * kBlockLen * kFrameLen, kBlockLen * kFrameLen);
        const Snapshot want = ref.block(block);
        const Snapshot got = javaBlock(env(), handle, block, kTrainedClasses, kBlockLen);
        expectSame(got, want);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", block " << b);
            const std::vector<float>* wantFloats = c.getter == Getter::kResults ? &want.results : &want.levels;
            const int32_t needed = c.getter == Getter::kResults ? kTrainedClasses + 3 : kBlockLen;
            const size_t length = c.null ? 0 : static_cast<size_t>(needed + c.extra);
            std::vector<float> written;
            std::string thrown;
            if (c.getter == Getter::kVad) {
                const jvm::Local<jintArray> vad = newInts(env(), length);
                thrown = callThrows(env(), "getFrameVad", "(J[I)V", handle, c.null ? nullptr : vad.get());
                for (const int32_t v : intsOf(env(), vad.get())) {
                    written.push_back(static_cast<float>(v));
                }
                wantFloats = nullptr;
            } else {
                const jvm::Local<jfloatArray> out = newFloats(env(), length);
                thrown = c.getter == Getter::kResults
                             ? callThrows(env(), "getResults", "(J[F)V", handle, c.null ? nullptr : out.get())
                             : callThrows(env(), "getFrameEnergy", "(J[F)V", handle, c.null ? nullptr : out.get());
                written = floatsOf(env(), out.get());
            }
            EXPECT_EQ(thrown.substr(0, thrown.find(':')), c.thrown) << thrown;
            std::vector<float> expected(length, kUntouched);
            if (!c.null && c.extra >= 0) {
                for (int32_t i = 0; i < needed; ++i) {
                    expected[static_cast<size_t>(i)] =
                        wantFloats != nullptr ? (*wantFloats)[static_cast<size_t>(i)]
                                              : static_cast<float>(want.vad[static_cast<size_t>(i)]);
                }
            }
            EXPECT_EQ(written, expected);
        }
    }
    freeClassifier(env(), handle);
}

// freeClassifier(0) does nothing; neither does any call with a handle that is
// not live: the arrays stay as they were and nothing throws.
TEST_F(ClassifierJniTest, HandlesThatAreNotLiveAreIgnored) {
    const jlong freed = initClassifier(env(), &trainedDir(), 4, 2);
    freeClassifier(env(), freed);
    int32_t somewhere = 0;
    const struct {
        const char* what;
        jlong handle;
    } cases[] = {
        {"zero", 0},
        {"freed", freed},
        {"never created", static_cast<jlong>(reinterpret_cast<intptr_t>(&somewhere))},
    };
    const jvm::Local<jshortArray> samples = newShorts(env(), classifier_test::speechLike(4, 51));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freeClassifier(env(), c.handle);
        EXPECT_EQ(calculateBlock(env(), samples.get(), c.handle), 0);
        const jvm::Local<jfloatArray> results = newFloats(env(), 8);
        getResults(env(), c.handle, results.get());
        EXPECT_EQ(floatsOf(env(), results.get()), std::vector<float>(8, kUntouched));
        const jvm::Local<jfloatArray> levels = newFloats(env(), 4);
        getFrameEnergy(env(), c.handle, levels.get());
        EXPECT_EQ(floatsOf(env(), levels.get()), std::vector<float>(4, kUntouched));
        const jvm::Local<jintArray> vad = newInts(env(), 4);
        getFrameVad(env(), c.handle, vad.get());
        EXPECT_EQ(intsOf(env(), vad.get()), std::vector<int32_t>(4, static_cast<int32_t>(kUntouched)));
        EXPECT_FALSE(env()->ExceptionCheck());
    }
    // The live handles are unaffected.
    const jlong live = initClassifier(env(), &trainedDir(), 4, 2);
    freeClassifier(env(), 0);
    Reference ref(trainedDir(), 4, 2);
    const std::vector<int16_t> block = classifier_test::speechLike(4, 52);
    expectSame(javaBlock(env(), live, block, kTrainedClasses, 4), ref.block(block));
    freeClassifier(env(), live);
}

// Two handles fed on two Java threads at once give what each gives alone.
TEST_F(ClassifierJniTest, TwoHandlesOnTwoJavaThreads) {
    constexpr int32_t kBlockLen = 8;
    constexpr int32_t kNumResults = kTrainedClasses + 3;
    std::vector<int16_t> mixed = classifier_test::hissLike(20 * kBlockLen, 61);
    const std::vector<int16_t> speech = classifier_test::speechLike(20 * kBlockLen, 62);
    mixed.insert(mixed.end(), speech.begin(), speech.end());
    const std::vector<int16_t> first = classifier_test::speechLike(40 * kBlockLen, 63);
    const std::vector<int16_t>& second = mixed;

    const jvm::Local<jshortArray> firstSamples = newShorts(env(), first);
    const jvm::Local<jshortArray> secondSamples = newShorts(env(), second);
    const auto feedAlone = [&](jshortArray samples) {
        const jlong handle = initClassifier(env(), &trainedDir(), kBlockLen, 5);
        jvm::Local<jobject> out;
        {
            const QuietStdout quiet;
            out = jvm::callStaticObject(env(), kDriverClass, "feed", "(J[SII)[F", handle, samples,
                                        static_cast<jint>(kBlockLen), static_cast<jint>(kNumResults));
        }
        freeClassifier(env(), handle);
        return floatsOf(env(), static_cast<jfloatArray>(out.get()));
    };
    const std::vector<float> firstAlone = feedAlone(firstSamples.get());
    const std::vector<float> secondAlone = feedAlone(secondSamples.get());
    ASSERT_EQ(firstAlone.size(), 40u * (1 + kNumResults + 2 * kBlockLen));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const jlong h1 = initClassifier(env(), &trainedDir(), kBlockLen, 5);
        const jlong h2 = initClassifier(env(), &trainedDir(), kBlockLen, 5);
        jvm::Local<jobject> both;
        {
            const QuietStdout quiet;
            both = jvm::callStaticObject(env(), kDriverClass, "feedTogether", "(J[SJ[SII)[[F", h1,
                                         firstSamples.get(), h2, secondSamples.get(),
                                         static_cast<jint>(kBlockLen), static_cast<jint>(kNumResults));
        }
        freeClassifier(env(), h1);
        freeClassifier(env(), h2);
        ASSERT_TRUE(both);
        const auto pair = static_cast<jobjectArray>(both.get());
        const jvm::Local<jfloatArray> a(env(), static_cast<jfloatArray>(env()->GetObjectArrayElement(pair, 0)));
        const jvm::Local<jfloatArray> b(env(), static_cast<jfloatArray>(env()->GetObjectArrayElement(pair, 1)));
        EXPECT_EQ(floatsOf(env(), a.get()), firstAlone);
        EXPECT_EQ(floatsOf(env(), b.get()), secondAlone);
    }
}

// A classifier whose model directory lacks the files ends the whole VM process
// with exit status 3 and the engine's message on standard output; so does a null
// directory. Run in a child VM.
TEST_F(ClassifierJniTest, MissingModelsEndTheJvmWithStatus3) {
    const std::string absent = trainedDir() + "absent/";
    struct Case {
        const char* what;
        std::string directoryArg;  // "" for a null directory
        std::string message;
    };
    const Case cases[] = {
        {"missing directory", absent, "Cannot open models configuration " + absent + "configModels_16s.txt\n"},
        {"null directory", "",
         "Cannot open models configuration configModels_16s.txt: no model directory given\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No -Xcheck:jni here: the engine ends this VM with exit() from native code,
        // and checked JNI's periodic audit of signal handlers can race the
        // process's teardown and print a stray "SIGSEGV handler modified" warning
        // on standard output, which this test compares exactly.
        std::string command = std::string("'") + JAVA_EXECUTABLE + "' -XX:-UsePerfData -cp '" +
                              TEST_CLASS_PATH + "' com.zelvo.context.provider.audio.ClassifierDriver '" +
                              CLASSIFIER_LIBRARY + "'";
        if (!c.directoryArg.empty()) {
            command += " '" + c.directoryArg + "'";
        }
        std::FILE* child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string out;
        char buf[256];
        for (size_t got; (got = std::fread(buf, 1, sizeof buf, child)) > 0;) {
            out.append(buf, got);
        }
        const int status = pclose(child);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ", output: " << out;
        EXPECT_EQ(WEXITSTATUS(status), 3) << out;
        EXPECT_EQ(out, c.message);
    }
}

// ---- The non-exiting path and the calls added with it ----

std::string openOutcome(JNIEnv* env, const std::string* dir, int32_t blockLen, int32_t numBlocks) {
    jvm::Local<jstring> text;
    if (dir != nullptr) {
        text = jvm::newString(env, dir->c_str());
    }
    const jvm::Local<jobject> outcome =
        jvm::callStaticObject(env, kDriverClass, "openOutcome", "(Ljava/lang/String;II)Ljava/lang/String;",
                              text.get(), static_cast<jint>(blockLen), static_cast<jint>(numBlocks));
    return jvm::toStdString(env, static_cast<jstring>(outcome.get()));
}

jlong openClassifier(JNIEnv* env, const std::string& dir, int32_t blockLen, int32_t numBlocks) {
    const jvm::Local<jstring> text = jvm::newString(env, dir.c_str());
    return jvm::callStaticLong(env, kClassifierClass, "openClassifier", "(Ljava/lang/String;II)J", text.get(),
                               static_cast<jint>(blockLen), static_cast<jint>(numBlocks));
}

// calculateBlock with what it printed on standard output.
std::string calculateBlockPrinting(JNIEnv* env, jshortArray samples, jlong handle) {
    ::testing::internal::CaptureStdout();
    jvm::callStaticInt(env, kClassifierClass, "calculateBlock", "([SJ)I", samples, handle);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Every failure of set-up comes to Java as a ClassifierException with the
// engine's status and message, and the VM carries on; a directory with or
// without its final '/' opens.
TEST_F(ClassifierJniTest, OpenClassifierThrowsWhereInitWouldExit) {
    const ScratchDir broken;
    classifier_test::writeConstantModels(broken.dir(), 0, {1});
    modelio::writeBytes(broken.path("speech.gmm"), {1, 0, 0, 0});
    const ScratchDir noBackground;
    classifier_test::writeConstantModels(noBackground.dir(), 0, {1});
    modelio::writeText(noBackground.path("configModels_16s.txt"), "SpeechClassifier speech.txt\n");
    const ScratchDir badAlpha;
    classifier_test::writeConstantModels(badAlpha.dir(), 0, {1});
    modelio::writeText(badAlpha.path("params.txt"), "alpha nan\n");
    const ScratchDir hugeModel;
    classifier_test::writeConstantModels(hugeModel.dir(), 0, {1});
    modelio::writeBytes(hugeModel.path("speech.gmm"), {0xff, 0x7f, 0x18, 0, 0, 0});  // 32767 components
    const std::string absent = trainedDir() + "absent/";
    const std::string withoutSlash = trainedDir().substr(0, trainedDir().size() - 1);
    struct Case {
        const char* what;
        const std::string* dir;  // null: a null Java string
        int32_t blockLen;
        std::string want;
    };
    const Case cases[] = {
        {"missing directory", &absent, 10, "1: Cannot open models configuration " + absent + "configModels_16s.txt"},
        {"null directory", nullptr, 10,
         "1: Cannot open models configuration configModels_16s.txt: no model directory given"},
        {"truncated model file", &broken.dir(), 10, "2: Unexpected mixture file end"},
        {"models configuration without a background classifier", &noBackground.dir(), 10,
         "7: Missing BackgroundClassifier in " + noBackground.dir() + "configModels_16s.txt"},
        {"block length 0", &trainedDir(), 0, "9: Invalid classifier geometry: frame 128, block 0, blocks 10, cepstra 12"},
        {"block length overflowing 32-bit rows", &trainedDir(), 429496730,
         "9: Invalid classifier geometry: frame 128, block 429496730, blocks 10, cepstra 12"},
        {"a parameter value out of its range", &badAlpha.dir(), 10,
         "13: Value nan of alpha in " + badAlpha.dir() + "params.txt is outside 0 ... 1"},
        {"a model beyond the component bound", &hugeModel.dir(), 10,
         "13: Model file " + hugeModel.dir() + "speech.gmm has 32767 components of 24 dimensions, beyond 1024 "
         "components or 1024 dimensions"},
        {"directory with its '/'", &trainedDir(), 10, "opened"},
        {"directory without its '/'", &withoutSlash, 10, "opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(openOutcome(env(), c.dir, c.blockLen, 10), c.want);
    }

    // The exception is the checked ClassifierException, thrown by the native itself.
    {
        const jvm::Local<jclass> cls = jvm::findClass(env(), kClassifierClass);
        const jmethodID open =
            env()->GetStaticMethodID(cls.get(), "openClassifier", "(Ljava/lang/String;II)J");
        ASSERT_NE(open, nullptr);
        const jvm::Local<jstring> dir = jvm::newString(env(), absent.c_str());
        EXPECT_EQ(env()->CallStaticLongMethod(cls.get(), open, dir.get(), 4, 2), 0);
        const jvm::Local<jthrowable> thrown(env(), env()->ExceptionOccurred());
        ASSERT_TRUE(thrown);
        env()->ExceptionClear();
        const jvm::Local<jclass> exceptionClass =
            jvm::findClass(env(), "com/zelvo/context/provider/audio/ClassifierException");
        const jvm::Local<jclass> runtime = jvm::findClass(env(), "java/lang/RuntimeException");
        EXPECT_TRUE(env()->IsInstanceOf(thrown.get(), exceptionClass.get()));
        EXPECT_FALSE(env()->IsInstanceOf(thrown.get(), runtime.get()));
        EXPECT_EQ(jvm::callInt(env(), thrown.get(), "getStatus", "()I"), CLASSIFIER_FILE_CANNOT_OPEN);
    }

    // The VM and the library go on: a handle opened afterwards, without the
    // directory's '/', works like one from initClassifier.
    const jlong handle = openClassifier(env(), withoutSlash, 4, 2);
    ASSERT_NE(handle, 0);
    Reference ref(trainedDir(), 4, 2);
    const std::vector<int16_t> block = classifier_test::speechLike(4, 71);
    expectSame(javaBlock(env(), handle, block, kTrainedClasses, 4), ref.block(block));
    freeClassifier(env(), handle);
}

TEST_F(ClassifierJniTest, FrameMarksSwitchFromJava) {
    const ScratchDir dir;
    classifier_test::writeConstantModels(dir.dir(), 5000, {});  // every frame speech
    constexpr int32_t kBlockLen = 4;
    const jlong handle = openClassifier(env(), dir.dir(), kBlockLen, 2);
    const jvm::Local<jshortArray> block = newShorts(env(), classifier_test::hissLike(kBlockLen, 81));
    const auto setMarks = [&](bool on) {
        jvm::callStaticVoid(env(), kClassifierClass, "setFrameMarks", "(JZ)V", handle,
                            static_cast<jboolean>(on ? JNI_TRUE : JNI_FALSE));
    };
    EXPECT_EQ(calculateBlockPrinting(env(), block.get(), handle), "....");  // on after creation
    setMarks(false);
    EXPECT_EQ(calculateBlockPrinting(env(), block.get(), handle), "");
    setMarks(true);
    EXPECT_EQ(calculateBlockPrinting(env(), block.get(), handle), "....");
    freeClassifier(env(), handle);
    setMarks(false);  // a handle no longer live is ignored
}

// Classifier.setSensitivity picks an operating point of params.txt on a live
// handle and answers with the engine's status.
TEST_F(ClassifierJniTest, SensitivityFromJava) {
    const ScratchDir dir;
    classifier_test::writeConstantModels(dir.dir(), 5000, {});  // every frame speech at the tuning
    modelio::TuningValues tuning;
    tuning.sensitivity[0] = {{0, 1}};
    tuning.sensitivity[3] = {{10000, 10001}};  // above every ratio: no frame speech
    modelio::writeParamFile(dir.dir() + "params.txt", tuning);
    constexpr int32_t kBlockLen = 4;
    const jlong handle = openClassifier(env(), dir.dir(), kBlockLen, 2);
    jvm::callStaticVoid(env(), kClassifierClass, "setFrameMarks", "(JZ)V", handle, static_cast<jboolean>(JNI_FALSE));
    const jvm::Local<jshortArray> block = newShorts(env(), classifier_test::hissLike(kBlockLen, 81));
    const auto set = [&](jint level) {
        return jvm::callStaticInt(env(), kClassifierClass, "setSensitivity", "(JI)I", handle, level);
    };
    struct Case {
        jint level;
        jint status;
        jint speechFrames;  // of the next block
    };
    const Case cases[] = {
        {3, 0, 0},
        {1, AUDIO_CLASSIFIER_NO_OPERATING_POINT, 0},  // level 3 stays
        {4, AUDIO_CLASSIFIER_NO_SUCH_LEVEL, 0},
        {-1, 0, kBlockLen},  // the tuning again
        {0, 0, kBlockLen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        EXPECT_EQ(set(c.level), c.status);
        EXPECT_EQ(calculateBlock(env(), block.get(), handle), c.speechFrames);
    }
    freeClassifier(env(), handle);
    EXPECT_EQ(set(0), CLASSIFIER_FILE_BAD_ARGUMENT);  // no longer live
}

// The count and the names of the background classes, as Java strings: names are
// read as UTF-8, with each ill-formed part replaced by U+FFFD.
TEST_F(ClassifierJniTest, BackgroundClassCountAndNames) {
    const auto utf16 = [&](jobject s) {
        const auto text = static_cast<jstring>(s);
        std::u16string out(static_cast<size_t>(env()->GetStringLength(text)), u'\0');
        env()->GetStringRegion(text, 0, static_cast<jsize>(out.size()), reinterpret_cast<jchar*>(out.data()));
        return out;
    };
    struct Case {
        const char* what;
        std::string classLines;  // "" keeps writeConstantModels' file
        int32_t count;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {"no classes", "head 0\n", 0, {}},
        {"plain names", "", 2, {u"class0", u"class1"}},
        {"UTF-8 and malformed bytes", "head 3\nc 0 caf\xc3\xa9 class0.gmm\nc 1 raw\xff\xc3 class1.gmm\n"
                                      "c 2 clef\xf0\x9d\x84\x9e class0.gmm\n",
         3, {u"caf\u00e9", u"raw\ufffd\ufffd", u"clef\U0001D11E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        classifier_test::writeConstantModels(dir.dir(), 0, {10, 20});
        if (!c.classLines.empty()) {
            modelio::writeText(dir.path("sounds.txt"), c.classLines + "bg sounds_bg.gmm\n");
        }
        const jlong handle = openClassifier(env(), dir.dir(), 4, 2);
        EXPECT_EQ(jvm::callStaticInt(env(), kClassifierClass, "getNumClasses", "(J)I", handle), c.count);
        const jvm::Local<jobject> names = jvm::callStaticObject(env(), kClassifierClass, "getClassNames",
                                                                "(J)[Ljava/lang/String;", handle);
        ASSERT_TRUE(names);
        const auto array = static_cast<jobjectArray>(names.get());
        std::vector<std::u16string> got;
        for (jsize k = 0; k < env()->GetArrayLength(array); ++k) {
            const jvm::Local<jobject> name(env(), env()->GetObjectArrayElement(array, k));
            got.push_back(utf16(name.get()));
        }
        EXPECT_EQ(got, c.names);
        freeClassifier(env(), handle);
        // A handle no longer live has no classes.
        EXPECT_EQ(jvm::callStaticInt(env(), kClassifierClass, "getNumClasses", "(J)I", handle), -1);
        EXPECT_FALSE(jvm::callStaticObject(env(), kClassifierClass, "getClassNames", "(J)[Ljava/lang/String;",
                                           handle));
    }
}

// Several Java threads share one handle: every call runs whole, one at a time.
// All threads feed the same block, so whatever their order the engine sees the
// same frames as one thread feeding all those blocks.
TEST_F(ClassifierJniTest, SeveralJavaThreadsOnOneHandle) {
    constexpr int32_t kBlockLen = 4;
    constexpr int32_t kThreads = 4;
    constexpr int32_t kBlocksEach = 25;
    const std::vector<int16_t> block = classifier_test::speechLike(kBlockLen, 91);
    const jvm::Local<jshortArray> javaSamples = newShorts(env(), classifier_test::repeated(block, kBlocksEach));
    Reference ref(trainedDir(), kBlockLen, 3);
    int32_t wantSpeech = 0;
    Snapshot want;
    for (int32_t b = 0; b < kThreads * kBlocksEach; ++b) {
        want = ref.block(block);
        wantSpeech += want.speechFrames;
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const jlong handle = openClassifier(env(), trainedDir(), kBlockLen, 3);
        jint speech = 0;
        {
            const QuietStdout quiet;
            speech = jvm::callStaticInt(env(), kDriverClass, "feedShared", "(J[SIII)I", handle, javaSamples.get(),
                                        static_cast<jint>(kBlockLen), static_cast<jint>(kTrainedClasses + 3),
                                        static_cast<jint>(kThreads));
        }
        EXPECT_EQ(speech, wantSpeech);
        // The getters of the last block, read once the threads are done.
        Snapshot got = javaBlock(env(), handle, {}, kTrainedClasses, kBlockLen);
        want.speechFrames = 0;
        expectSame(got, want);
        freeClassifier(env(), handle);
    }
}

}  // namespace
