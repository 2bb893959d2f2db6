// Evaluation of a model directory with the classifier engine itself: clean
// speech is mixed with background sounds at a fixed speech level and several
// signal-to-noise ratios, frames are labelled from the clean speech's energy,
// and the engine's per-frame decisions are scored against the labels.
#ifndef TARNEL_TOOLS_EVALUATE_EVALUATE_H
#define TARNEL_TOOLS_EVALUATE_EVALUATE_H

#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_io/audio_io.h"
#include "classifier/level_cue.h"
#include "modelio/model_writer.h"

namespace tarnel::tools {

constexpr double kCleanSnr = std::numeric_limits<double>::infinity();  // no noise added

// speechLabels (frame labels from a clean signal's energy) is in audio_io.

// RMS of the frames labelled speech, relative to full scale (32768), in dB.
double activeLevelDb(const std::vector<int16_t>& clean, const std::vector<bool>& labels);

// speech scaled to an active level of speechDb (dBFS) plus noise (repeated to
// the speech's length) scaled to speechDb - snrDb by its overall RMS; rounded
// and saturated to int16. clipped receives the number of saturated samples.
std::vector<int16_t> mixAtSnr(const std::vector<int16_t>& speech, const std::vector<bool>& labels,
                              const std::vector<int16_t>& noise, double speechDb, double snrDb,
                              std::size_t& clipped);

// sound scaled to an overall RMS of levelDb (dBFS), rounded and saturated to
// int16; clipped receives the number of saturated samples. Silence stays silent.
std::vector<int16_t> atLevel(const std::vector<int16_t>& sound, double levelDb, std::size_t& clipped);

// What the engine said about each frame of one signal.
struct FrameDecisions {
  std::vector<int32_t> smoothedLlr;  // Q10
  std::vector<bool> speech;          // speech state 1
  std::vector<int> backgroundClass;  // argmax of the background LLRs, -1 unless judged non-speech
  // Every background class's ratio (Q10) per frame, frame-major, numClasses a
  // frame; read only where backgroundClass is not -1.
  std::vector<int32_t> backgroundLlr;
  int numClasses = 0;
};

// The class a block of frames [first, first + count) is named for, as the
// classifying tool names a block: the highest mean ratio over the block's
// frames judged non-speech; -1 when none is.
int blockLeadingClass(const FrameDecisions& d, std::size_t first, std::size_t count);

// The engine refused a model set (its message).
struct EngineRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs a fresh engine (frames of 128 samples, 12 cepstra) from modelDir (ending
// in '/') with its configModels_16s.txt and the parameter file paramsFile
// (default params.txt) over pcm, its per-frame marks off, at a sensitivity
// level of the model set (default: its own thresholds). Throws EngineRefused
// when the engine does not take the model set or has no such level.
FrameDecisions runEngine(const std::string& modelDir, const std::vector<int16_t>& pcm,
                         const std::string& paramsFile = "params.txt",
                         int32_t sensitivity = -1 /* AUDIO_CLASSIFIER_SENSITIVITY_TUNED */);

// Checks that modelDir holds a loadable model set; false with a message if not
// (the engine itself would end the process).
bool checkModelDir(const std::string& modelDir, std::vector<std::string>& classNames,
                   std::string& error);

struct Thresholds {
  int32_t speech = 0;
  int32_t nonspeech = -1;
  double balancedAccuracy = 0.0;  // mean of speech and non-speech recall at these thresholds
  double accuracy = 0.0;          // share of all frames decided right at these thresholds
};

// What a tuning maximises: the mean of speech and non-speech recall (each
// class counts the same, however many frames it has), or the share of frames
// decided right (the mean frame accuracy of an evaluation table).
enum class TuneFor { kBalancedAccuracy, kAccuracy };

// Chooses thresholds from smoothed LLRs and labels: the speech threshold
// maximises the criterion (the lowest such threshold on a tie); the
// non-speech threshold is one above it, so that every frame is either speech
// or non-speech and every non-speech frame is scored for its background.
Thresholds chooseThresholds(const std::vector<int32_t>& llr, const std::vector<bool>& labels,
                            TuneFor criterion = TuneFor::kBalancedAccuracy);

// Moves the speech threshold of modelDir into its speech model, so that the
// model set's natural decision boundary is a smoothed ratio of 0, the boundary
// the provider's per-frame voice activity (getFrameVad) is fixed to. Every
// component constant of the speech classifier's class model loses the speech
// threshold T of params.txt: the model's log-likelihood, a log-add over
// (constant - quadratic term), then drops by exactly T, and so does every raw
// ratio. params.txt gets thresholds 0 and (non-speech threshold - T); alpha and
// dB_offset are kept. With weights that sum to 16384 (alpha 0, 0.5) the
// smoothed ratios drop by exactly T once the start-up difference has decayed
// (the smoothing starts from 0 either way); with weights that sum to 16383
// (most alphas) they run a few Q10 units higher. Nothing is written when a
// constant would leave the int32 range or the files do not parse.
struct FoldResult {
  int32_t folded = 0;           // T, taken off every speech component constant
  int32_t thresholdNonspeech = -1;  // the non-speech threshold written
  std::string modelFile;        // the speech model file rewritten
};
bool foldSpeechThreshold(const std::string& modelDir, FoldResult& result, std::string& error);

// The level cue's keys of cue into values (none when the cue is off; the
// typical level's only when it takes part).
void setCueValues(modelio::TuningValues& values, const LevelCueSettings& cue);

// Runs the evaluation tool on args (without the program name); the table goes
// to out (and to --table), messages to err. Returns the exit status.
int runEvaluate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tarnel::tools

#endif
