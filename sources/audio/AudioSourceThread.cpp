/*
 * Runs the source's worker loop: read a block from the input, push it into the classifier stream,
 * publish whatever the stream has ready, and optionally sleep so a stored input keeps real time.
 * Start launches Run on a new thread; Stop fires the shared stop signal, which the input's reads,
 * the pacing wait and Drain all check, then joins. The loop ends on a stop, an input failure, a
 * classifier failure, or after publishing the end of the input.
 */
#include "AudioSourceThread.h"

#include "Items.h"

#include <android/log.h>
#include <vossel/Item.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace audio_source {
namespace {

constexpr const char* kTag = "AudioSourceThread";
using Clock = std::chrono::steady_clock;

}  // namespace

AudioSourceThread::AudioSourceThread(ContextFramework::ISourcePublisher* publisher,
                                     const ContextFramework::DataSetIdent& ident,
                                     std::unique_ptr<AudioInput> input, classifier::Stream stream,
                                     Settings settings)
    : m_publisher(publisher),
      m_dataSetIdent(ident),
      m_input(std::move(input)),
      m_stream(std::move(stream)),
      m_classNames(m_stream.classNames()),
      m_settings(settings) {}

AudioSourceThread::~AudioSourceThread() { Stop(); }

bool AudioSourceThread::Start(std::string& error) {
  if (!m_stop.Valid()) {
    error = "cannot create the audio source's stop signal (out of file descriptors?)";
    return false;
  }
  try {
    // The lambda holds this, so the object must outlive the thread; the destructor's Stop joins it
    // first.
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    error = std::string("cannot start the audio source's thread: ") + e.what();
    return false;
  }
  return true;
}

void AudioSourceThread::RequestStop() { m_stop.Fire(); }

void AudioSourceThread::Stop() {
  RequestStop();
  // A thread never started is not joinable; on its own thread join would throw, so it is skipped
  // and the thread just sees the fired signal.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

// Before Start the id is the default one, which no running thread has, so this gives false.
bool AudioSourceThread::IsCurrentThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

void AudioSourceThread::Publish(const std::string& value) {
  ContextFramework::Item item;
  item.value = value.c_str();
  item.dataSet = m_dataSetIdent;
  m_publisher->PublishContextUpdate(m_dataSetIdent, item);
}

bool AudioSourceThread::Drain() {
  while (const std::optional<ClassifierStreamBlock> block = m_stream.nextBlock()) {
    // With every = 3, blocks 0, 3, 6 and so on are published; m_blocks counts all of them.
    if (m_blocks++ % m_settings.every == 0) Publish(BlockItem(*block, m_classNames));
  }
  // Onsets and segments alternate, each segment's onset first: speech
  // started goes out as soon as the stream is sure of it, speech ended after
  // the pause that closes the segment.
  for (;;) {
    // While speech is open its onset is already out, so only the matching segment is looked for;
    // if that is not ready yet the loop stops and the next call resumes here.
    if (!m_speechOpen) {
      const std::optional<ClassifierStreamSegment> onset = m_stream.nextOnset();
      if (!onset) break;
      Publish(SpeechStartedItem(*onset));
      m_speechOpen = true;
    }
    const std::optional<ClassifierStreamSegment> segment = m_stream.nextSegment();
    if (!segment) break;
    Publish(SpeechEndedItem(*segment));
    m_speechOpen = false;
  }
  return !m_stop.Fired();
}

void AudioSourceThread::Run() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "AudioSourceThread::Run - started");
  // A block's worth of input samples per read: a stop is seen between reads,
  // so within one block.
  // Engine frames are 128 samples at 8000 Hz.
  const int64_t blockSamples =
      std::max<int64_t>(1, static_cast<int64_t>(m_settings.blockFrames) * 128 * m_input->Rate() / 8000);
  std::vector<int16_t> buffer(static_cast<std::size_t>(blockSamples));
  // Inputs that set their own pace are never slept on, whatever realtime says.
  const bool paced = m_settings.realtime && m_input->Stored();
  const Clock::time_point started = Clock::now();
  int64_t samples = 0;
  std::string error;
  try {
    while (!m_stop.Fired()) {
      std::size_t count = 0;
      switch (m_input->Read(buffer.data(), buffer.size(), count, m_stop, error)) {
        case AudioInput::Status::Stopped:
          return;
        case AudioInput::Status::Failed:
          __android_log_print(ANDROID_LOG_ERROR, kTag, "AudioSourceThread::Run - input failed");
          Publish(ErrorItem(error));
          return;
        case AudioInput::Status::End:
          // Flushing lets the stream give out the blocks and segments it still holds before the
          // final items.
          m_stream.flush();
          if (!Drain()) return;
          // Seconds of input read, e.g. 24000 samples at 8000 Hz give 3.0.
          Publish(EndItem(static_cast<double>(samples) / m_input->Rate()));
          __android_log_print(ANDROID_LOG_INFO, kTag, "AudioSourceThread::Run - input ended");
          return;  // quiet until deactivated
        case AudioInput::Status::Samples:
          break;
      }
      m_stream.push(std::span<const int16_t>(buffer.data(), count));
      samples += static_cast<int64_t>(count);
      if (!Drain()) return;
      if (paced) {
        // Due when the samples read so far would have finished playing: after 8064 samples at 8000
        // Hz, 1.008 s after started; rounding up to whole milliseconds never wakes early.
        const auto due = started + std::chrono::microseconds(samples * 1000000 / m_input->Rate());
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        // A true result from WaitFor is taken as a stop and ends the thread.
        if (wait.count() > 0 && m_stop.WaitFor(wait)) return;
      }
    }
  } catch (const classifier::StreamError& e) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "AudioSourceThread::Run - classifier failed");
    Publish(ErrorItem(std::string("the classifier failed: ") + e.what()));
  }
}

}  // namespace audio_source
