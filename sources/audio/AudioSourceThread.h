// The audio source's worker: one thread that reads its input a block at a
// time, pushes the samples through the classifier's streaming API and
// publishes what comes out (speech started / ended, every Nth block's level
// and leading background class, the end of the input, errors) through the
// host's publisher. Stop() ends it within one block whatever the input is
// doing: every wait of the input and of the real-time pacing also waits on
// the stop signal.
#ifndef AUDIO_SOURCE_AUDIOSOURCETHREAD_H
#define AUDIO_SOURCE_AUDIOSOURCETHREAD_H

#include "AudioInput.h"
#include "StopSignal.h"

#include <classifier/classifier_stream.hpp>
#include <context/ISourcePublisher.h>
#include <vossel/DataSetIdent.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace audio_source {

class AudioSourceThread {
 public:
  struct Settings {
    int blockFrames = 63;   // the stream's block, in 16 ms frames
    int every = 1;          // publish one block item per this many blocks
    bool realtime = false;  // a stored input is played at its own pace
  };

  // publisher is borrowed until Stop() returns; stream was opened at
  // input->Rate(). Nothing runs before Start().
  AudioSourceThread(ContextFramework::ISourcePublisher* publisher, const ContextFramework::DataSetIdent& ident,
                    std::unique_ptr<AudioInput> input, classifier::Stream stream, Settings settings);
  // Stops and joins the thread (Stop()).
  ~AudioSourceThread();
  AudioSourceThread(const AudioSourceThread&) = delete;
  AudioSourceThread& operator=(const AudioSourceThread&) = delete;

  // Starts the thread. False with a message when no thread or stop signal
  // could be made. On the activating thread.
  bool Start(std::string& error);
  // Asks the thread to stop and waits until it has: nothing is published once
  // this returns. Not on the thread itself (it cannot wait for its own end).
  void Stop();
  // Asks the thread to stop without waiting: it publishes at most the rest of
  // the block it is in. Any thread, the source's own included.
  void RequestStop();
  // Whether the caller is this object's thread. Any thread.
  bool IsCurrentThread() const;

 private:
  void Run();
  // Publishes what the stream has queued. False once a stop was asked for.
  bool Drain();
  void Publish(const std::string& value);

  ContextFramework::ISourcePublisher* m_publisher;
  ContextFramework::DataSetIdent m_dataSetIdent;
  std::unique_ptr<AudioInput> m_input;
  classifier::Stream m_stream;
  std::vector<std::string> m_classNames;
  bool m_speechOpen = false;  // speech started published, its end not yet
  Settings m_settings;
  long m_blocks = 0;  // blocks seen so far, published or not
  StopSignal m_stop;
  std::thread m_thread;
};

}  // namespace audio_source

#endif
