// The activation's parameters, read from the subscription tuplet's options:
// "key=value" pairs separated by ';' (blanks around keys and values are
// dropped, so a path may hold blanks but no ';').
//   input=file:PATH | stdin | fd:N | capture[:DEVICE]   (required)
//   rate=HZ            headerless PCM of stdin / fd (default 8000), capture (16000)
//   alsa_config=TEXT   ALSA configuration replacing the system's, for capture
//   models=DIR         model directory (default: the demo models)
//   block_frames=N     frames per block, 16 ms each (63)
//   history=N          blocks of history for levels and classes (10)
//   merge_gap_ms=MS    join speech across shorter pauses (300)
//   min_speech_ms=MS   drop shorter speech (100)
//   every=N            publish one block item per N blocks (1)
//   realtime=0|1       play a file at its own pace instead of at once (0)
#ifndef AUDIO_SOURCE_OPTIONS_H
#define AUDIO_SOURCE_OPTIONS_H

#include "Capture.h"

#include <classifier/classifier_stream.h>

#include <string>

namespace audio_source {

struct Options {
  enum class Input { File, Descriptor, Capture };
  Input input = Input::File;
  std::string path;  // File
  int fd = -1;       // Descriptor (0 for stdin)
  int rate = 8000;   // Descriptor: the PCM's rate, Hz
  CaptureRequest capture;
  std::string models;  // empty: DefaultModelDirectory()
  ClassifierStreamConfig stream = classifierStreamDefaults();
  int every = 1;
  bool realtime = false;
};

// Reads text into options. False with a one-line message naming the key at
// fault for an unknown key, a bad number or a missing input.
bool ParseOptions(const std::string& text, Options& options, std::string& error);

// The demo model set: installed beside the plug-in (share/tarnel/models/demo/
// relative to its folder) when this library runs from an installed tree, else
// the one of the source tree it was built from.
std::string DefaultModelDirectory();

}  // namespace audio_source

#endif
