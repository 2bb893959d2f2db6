// Model directories and synthetic audio for the tests of the classifier's JNI API.
//
// Two kinds of model directory, both in the engine's file formats:
//  - constant models (dimension 0): every frame scores exactly the given speech
//    LLR and background-class LLRs, whatever the audio, for exact expectations;
//  - trained models: one speech class against non-speech, and two background
//    classes ("hiss", "rumble"), each a two-component diagonal GMM fitted to the
//    engine's own features of the synthetic signals below, so speech-like audio
//    is mostly judged speech and noise-like audio mostly not.
// Signals are 8000 Hz PCM, generated from a seed (the same seed, the same samples).
#ifndef TESTS_CLASSIFIER_JNI_TEST_MODELS_H
#define TESTS_CLASSIFIER_JNI_TEST_MODELS_H

#include <cstdint>
#include <string>
#include <vector>

namespace classifier_test {

constexpr int32_t kFrameLen = 128;

// Voiced syllables (harmonics of a gliding pitch under two moving formants)
// separated by short quiet gaps.
std::vector<int16_t> speechLike(int32_t frames, uint32_t seed);
// White noise.
std::vector<int16_t> hissLike(int32_t frames, uint32_t seed);
// Low-pass filtered noise.
std::vector<int16_t> rumbleLike(int32_t frames, uint32_t seed);

// times copies of samples, one after the other.
std::vector<int16_t> repeated(const std::vector<int16_t>& samples, int32_t times);

// Writes configModels_16s.txt, params.txt (empty: the engine's defaults) and the
// classifier files into dir (ending with '/'): a speech classifier whose frames
// all score speechLlr (Q10) and one background class per entry of classLlrs
// (named "class0", "class1", ...) scoring that LLR.
void writeConstantModels(const std::string& dir, int32_t speechLlr,
                         const std::vector<int32_t>& classLlrs);

// Writes the trained models into dir (ending with '/'), fitting them first; dir
// must not be used as scratch space by the fit itself (it uses its own).
void writeTrainedModels(const std::string& dir);

}  // namespace classifier_test

#endif
