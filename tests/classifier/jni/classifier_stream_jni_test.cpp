// com.zelvo.context.provider.audio.ClassifierStream in a real VM under
// -Xcheck:jni (the harness fails a test on any JNI warning or a Java exception
// left pending): the demo clip pushed from Java as short[] and float[] in
// pieces gives the segments and blocks the C API gives, and the class turns
// misuse (bad rate, use after close, push after flush) into Java exceptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "classifier/classifier_stream.h"
#include "support/jvm.h"

namespace {

namespace jvm = tarnel::test::jvm;

// JNI slash-form name of the class under test, used both to construct instances and to look up
// method IDs with findClass.
constexpr const char* kStreamClass = "com/zelvo/context/provider/audio/ClassifierStream";
// Directory holding the demo model set and clip.wav; the C API and the Java constructor are both
// given this same path.
const std::string kModels = TARNEL_DEMO_MODELS_DIR;

// Reads the whole clip, skips its 44-byte header and copies the remaining bytes straight into
// 16-bit samples; an odd trailing byte is dropped by the division, e.g. 16045 bytes give (16045 -
// 44) / 2 = 8000 samples.
std::vector<int16_t> demoClip() {
    std::ifstream in(kModels + "/clip.wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm((bytes.size() - 44) / 2);  // the demo clip has a canonical header
    std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
    return pcm;
}

// What the two paths are compared on: segment boundaries and the speech-frame count of each block,
// both in the order they were dequeued.
struct Counts {
    std::vector<std::pair<int64_t, int64_t>> segments;  // input samples
    std::vector<int32_t> blockSpeech;
};

// Reference result from the C API: one stream at 8000 Hz given the whole clip in a single push, so
// any difference in the Java results comes from piecewise pushing, the array type or the JNI
// layer.
Counts fromC(const std::vector<int16_t>& pcm, int32_t sensitivity = CLASSIFIER_STREAM_SENSITIVITY_TUNED) {
    Counts c;
    ClassifierStream* s = nullptr;
    EXPECT_EQ(classifierStreamOpen(&s, kModels.c_str(), 8000, nullptr, nullptr, 0), 0);
    EXPECT_EQ(classifierStreamSetSensitivity(s, sensitivity), 0);
    classifierStreamPushInt16(s, pcm.data(), static_cast<int64_t>(pcm.size()));
    // Flushing before reading lets the stream finish what the end of the clip left open, so the
    // queues hold everything for the comparison.
    classifierStreamFlush(s);
    ClassifierStreamSegment g;
    while (classifierStreamNextSegment(s, &g)) c.segments.emplace_back(g.startSample, g.endSample);
    ClassifierStreamBlock b;
    while (classifierStreamNextBlock(s, &b)) c.blockSpeech.push_back(b.speechFrames);
    classifierStreamFree(s);
    return c;
}

class ClassifierStreamJniTest : public jvm::JvmTest {
protected:
    // Loaded once for the whole suite, before any test constructs a ClassifierStream and calls its
    // native methods.
    static void SetUpTestSuite() { jvm::loadLibrary(jvm::env(), CLASSIFIER_LIBRARY); }

    jvm::Local<jobject> open(int32_t rate) {
        const jvm::Local<jstring> dir = jvm::newString(env(), kModels.c_str());
        return jvm::newObject(env(), kStreamClass, "(Ljava/lang/String;I)V", dir.get(), static_cast<jint>(rate));
    }

    // A record component of type long.
    jlong longOf(jobject record, const char* name) {
        const jvm::Local<jclass> cls(env(), env()->GetObjectClass(record));
        const jmethodID get = env()->GetMethodID(cls.get(), name, "()J");
        if (get == nullptr) {
            ADD_FAILURE() << jvm::takeException(env());
            return 0;
        }
        const jlong value = env()->CallLongMethod(record, get);
        // Every call is followed by taking any exception; the empty string means nothing was
        // thrown.
        const std::string thrown = jvm::takeException(env());
        EXPECT_EQ(thrown, "");
        return value;
    }

    // Takes everything queued from Java.
    void drain(jobject stream, Counts& c) {
        for (;;) {
            const jvm::Local<jobject> seg = jvm::callObject(env(), stream, "nextSegment",
                                                            "()Lcom/zelvo/context/provider/audio/ClassifierStream$Segment;");
            if (seg.get() == nullptr) break;
            c.segments.emplace_back(longOf(seg.get(), "startSample"), longOf(seg.get(), "endSample"));
        }
        for (;;) {
            const jvm::Local<jobject> block = jvm::callObject(env(), stream, "nextBlock",
                                                              "()Lcom/zelvo/context/provider/audio/ClassifierStream$Block;");
            if (block.get() == nullptr) break;
            c.blockSpeech.push_back(jvm::callInt(env(), block.get(), "speechFrames", "()I"));
        }
    }
};

TEST_F(ClassifierStreamJniTest, ShortsAndFloatsInPiecesGiveTheCResults) {
    const std::vector<int16_t> pcm = demoClip();
    const Counts want = fromC(pcm);
    ASSERT_FALSE(want.segments.empty());
    for (const bool floats : {false, true}) {
        SCOPED_TRACE(floats ? "float[]" : "short[]");
        const jvm::Local<jobject> stream = open(8000);
        ASSERT_NE(stream.get(), nullptr);
        Counts got;
        // Piece boundaries fall at 3001, 6002 and so on, and the last piece is whatever remains,
        // e.g. a 10000-sample clip is pushed as 3001, 3001, 3001 and 997 samples.
        constexpr jsize kPiece = 3001;
        for (size_t at = 0; at < pcm.size(); at += kPiece) {
            const jsize n = static_cast<jsize>(std::min<size_t>(kPiece, pcm.size() - at));
            // The piece sits at offset 5 of a larger array.
            if (floats) {
                // Five unused slots sit on each side of the piece, so passing offset 5 and length
                // n checks that native code reads exactly [5, 5 + n) of the array.
                std::vector<float> values(static_cast<size_t>(n) + 10);
                // Dividing by 32768 maps int16 into [-1, 1), e.g. -32768 becomes -1.0f and 16384
                // becomes 0.5f; the test expects the float path to give exactly the int16 results.
                for (jsize i = 0; i < n; ++i) values[static_cast<size_t>(i) + 5] = pcm[at + static_cast<size_t>(i)] / 32768.0f;
                const jvm::Local<jfloatArray> a(env(), env()->NewFloatArray(static_cast<jsize>(values.size())));
                env()->SetFloatArrayRegion(a.get(), 0, static_cast<jsize>(values.size()), values.data());
                jvm::callVoid(env(), stream.get(), "push", "([FII)V", a.get(), 5, n);
            } else {
                std::vector<int16_t> values(static_cast<size_t>(n) + 10);
                std::copy_n(pcm.begin() + static_cast<std::ptrdiff_t>(at), n, values.begin() + 5);
                const jvm::Local<jshortArray> a(env(), env()->NewShortArray(static_cast<jsize>(values.size())));
                env()->SetShortArrayRegion(a.get(), 0, static_cast<jsize>(values.size()), values.data());
                jvm::callVoid(env(), stream.get(), "push", "([SII)V", a.get(), 5, n);
            }
            drain(stream.get(), got);
        }
        jvm::callVoid(env(), stream.get(), "flush", "()V");
        drain(stream.get(), got);
        EXPECT_EQ(got.segments, want.segments);
        EXPECT_EQ(got.blockSpeech, want.blockSpeech);
        jvm::callVoid(env(), stream.get(), "close", "()V");
        jvm::callVoid(env(), stream.get(), "close", "()V");  // a second close does nothing
    }
}

// The demo models carry four operating points; Java picks one as the C API
// does, keeps it across a reset, and refuses a level the set lacks.
TEST_F(ClassifierStreamJniTest, SensitivityIsTheCApis) {
    const std::vector<int16_t> pcm = demoClip();
    const jvm::Local<jobject> stream = open(8000);
    ASSERT_NE(stream.get(), nullptr);
    const jvm::Local<jclass> cls = jvm::findClass(env(), kStreamClass);
    const jmethodID set = env()->GetMethodID(cls.get(), "setSensitivity", "(I)V");
    ASSERT_NE(set, nullptr);
    // Four and -2 both lie outside the set's levels 0 to 3 and must throw
    // IllegalArgumentException.
    for (const jint bad : {4, -2}) {
        env()->CallVoidMethod(stream.get(), set, bad);
        EXPECT_NE(jvm::takeException(env()).find("IllegalArgumentException"), std::string::npos) << bad;
    }
    // The stream still reports -1, the level it reported before any set, so the rejected calls
    // changed nothing.
    EXPECT_EQ(jvm::callInt(env(), stream.get(), "sensitivity", "()I"), -1);
    std::vector<size_t> speechByLevel;
    // One stream is reused for both levels; reset between runs clears the previous run's input
    // while the following check shows the level itself survives.
    for (const jint level : {0, 3}) {
        SCOPED_TRACE("level " + std::to_string(level));
        jvm::callVoid(env(), stream.get(), "setSensitivity", "(I)V", level);
        jvm::callVoid(env(), stream.get(), "reset", "()V");  // the level holds
        EXPECT_EQ(jvm::callInt(env(), stream.get(), "sensitivity", "()I"), level);
        const jvm::Local<jshortArray> a(env(), env()->NewShortArray(static_cast<jsize>(pcm.size())));
        env()->SetShortArrayRegion(a.get(), 0, static_cast<jsize>(pcm.size()), pcm.data());
        jvm::callVoid(env(), stream.get(), "push", "([SII)V", a.get(), 0, static_cast<jint>(pcm.size()));
        jvm::callVoid(env(), stream.get(), "flush", "()V");
        Counts got;
        drain(stream.get(), got);
        // A fresh C stream at the same level is the reference for each run.
        const Counts want = fromC(pcm, level);
        EXPECT_EQ(got.segments, want.segments);
        EXPECT_EQ(got.blockSpeech, want.blockSpeech);
        size_t speech = 0;
        for (int32_t n : got.blockSpeech) speech += static_cast<size_t>(n);
        speechByLevel.push_back(speech);
    }
    // Summed over all blocks, level 0 must mark more frames as speech than level 3 on this clip.
    EXPECT_GT(speechByLevel[0], speechByLevel[1]);
    jvm::callVoid(env(), stream.get(), "close", "()V");
}

TEST_F(ClassifierStreamJniTest, MisuseBecomesJavaExceptions) {
    const jvm::Local<jclass> cls = jvm::findClass(env(), kStreamClass);
    const jmethodID init = env()->GetMethodID(cls.get(), "<init>", "(Ljava/lang/String;I)V");
    const jvm::Local<jstring> dir = jvm::newString(env(), kModels.c_str());
    // Rate 500 is refused: NewObject returns null and leaves a ClassifierException pending, which
    // takeException clears.
    const jvm::Local<jobject> none(env(), env()->NewObject(cls.get(), init, dir.get(), static_cast<jint>(500)));
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_NE(jvm::takeException(env()).find("ClassifierException"), std::string::npos);

    const jvm::Local<jobject> stream = open(16000);
    const jvm::Local<jshortArray> a(env(), env()->NewShortArray(16));
    const jmethodID push = env()->GetMethodID(cls.get(), "push", "([SII)V");
    // Offset 8 plus length 9 reaches index 17 of a 16-element array.
    env()->CallVoidMethod(stream.get(), push, a.get(), 8, 9);  // past the end
    EXPECT_NE(jvm::takeException(env()).find("IndexOutOfBoundsException"), std::string::npos);
    // After flush, a further push throws IllegalStateException until reset.
    jvm::callVoid(env(), stream.get(), "flush", "()V");
    env()->CallVoidMethod(stream.get(), push, a.get(), 0, 16);
    EXPECT_NE(jvm::takeException(env()).find("IllegalStateException"), std::string::npos);
    jvm::callVoid(env(), stream.get(), "reset", "()V");
    jvm::callVoid(env(), stream.get(), "push", "([SII)V", a.get(), 0, 16);
    // Once closed, the stream rejects push with IllegalStateException, and reset does not undo
    // this.
    jvm::callVoid(env(), stream.get(), "close", "()V");
    env()->CallVoidMethod(stream.get(), push, a.get(), 0, 16);
    EXPECT_NE(jvm::takeException(env()).find("IllegalStateException"), std::string::npos);
}

}  // namespace
