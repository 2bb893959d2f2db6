// The JSON texts the audio source publishes, one per item (shapes in the
// README): speech started and ended, a block's level and leading background
// class, the end of the input, and an error. Seconds count from the start of
// the input; a level is in dBFS.
#ifndef AUDIO_SOURCE_ITEMS_H
#define AUDIO_SOURCE_ITEMS_H

#include <classifier/classifier_stream.h>

#include <string>
#include <vector>

namespace audio_source {

// {"type":"speech_started","time":S}
std::string SpeechStartedItem(const ClassifierStreamSegment& segment);
// {"type":"speech_ended","time":E,"start":S}
std::string SpeechEndedItem(const ClassifierStreamSegment& segment);
// {"type":"block","start":S,"end":E,"frames":N,"speech_frames":N,"level_dbfs":L,
//  "background":NAME,"ratio":R}; level null for digital silence, background
// and ratio null before the engine has seen enough non-speech.
std::string BlockItem(const ClassifierStreamBlock& block, const std::vector<std::string>& classNames);
// {"type":"end","time":S}: the input ended after S seconds.
std::string EndItem(double seconds);
// {"type":"error","message":TEXT}
std::string ErrorItem(const std::string& message);

}  // namespace audio_source

#endif
