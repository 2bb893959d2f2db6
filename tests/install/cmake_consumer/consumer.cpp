// Uses each part of an installed tree once and checks the answer; exits non-zero
// with a message on the first thing that does not work.
#include <android/log.h>
#include <context/ISourceAccess.h>
#include <ruvo/SharedLibrary.h>
#include <vossel/String.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "classifier/audio_classifier.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

// One second of a quiet 440 Hz tone through the engine with the demo models.
void classifier() {
  audioclassifier* a = nullptr;
  audioClassifierInit(&a, 128, 63, 2, 12, MODELS_DIR, "configModels_16s.txt", "params.txt");
  check(a != nullptr, "the classifier opens the installed demo models");
  check(audioClassifierGetNumClasses(a) > 0, "the demo models have background classes");
  std::vector<int16_t> frame(128);
  for (int f = 0; f < 63; ++f) {
    for (int i = 0; i < 128; ++i) {
      frame[i] = static_cast<int16_t>(1000 * std::sin(2 * M_PI * 440 * (f * 128 + i) / 8000.0));
    }
    audioClassifierCalcFrm(frame.data(), a);
  }
  std::vector<float> levels(63);
  audioClassifierGetFrameLevel(a, levels.data());
  check(levels[62] > 0 && levels[62] < 120, "a tone has a frame level in dB");
  audioClassifierFree(a);
}

// The foundation libraries and the plug-in contract.
void foundation() {
  ContextFramework::String text("context");
  check(std::strcmp(text.c_str(), "context") == 0, "libvossel copies a text");
  check(__android_log_print(ANDROID_LOG_DEBUG, "consumer", "logged") >= 0, "liblog takes a line");

  using RuvoSharedLibrary::ISharedLibrary;
  ISharedLibrary* plugin = ISharedLibrary::Load(SAMPLE_PLUGIN, false);
  check(plugin != nullptr, "the installed sample plug-in loads");
  if (plugin != nullptr) {
    check(reinterpret_cast<CreateSourceInstanceFn>(plugin->GetSymbol("CreateSourceInstance")) != nullptr &&
              reinterpret_cast<FinalizeSourceFn>(plugin->GetSymbol("FinalizeSource")) != nullptr,
          "the sample plug-in exports the contract's two functions");
    ISharedLibrary::Unload(plugin);
  }
  ISharedLibrary* host = ISharedLibrary::Load(HOST_LIBRARY, false);
  check(host != nullptr && host->GetSymbol("JNI_OnLoad") != nullptr,
        "the installed host loads and has its load hook");
  ISharedLibrary::Unload(host);
}

}  // namespace

int main() {
  classifier();
  foundation();
  return failures == 0 ? 0 : 1;
}
