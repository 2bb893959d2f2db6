/*
 * Turns an activation's options into a running AudioSourceThread: parse the options, open the
 * matching input, load the classifier stream at the input's rate, then start the thread, stopping
 * at the first failure with an error code from AudioSource.h. The source holds at most one thread,
 * and both a new activation and a deactivation destroy the previous one, which stops and joins it.
 * The object's lifetime follows the host's reference count.
 */
#include "AudioSource.h"

#include "AudioSourceThread.h"
#include "Options.h"

#include <android/log.h>
#include <vossel/Types.h>

namespace audio_source {
namespace {

constexpr const char* kTag = "AudioSource";

// Always returns false so callers can return its result; an error already in *error is kept, so
// only the first failure is recorded, while the log line is written every time.
bool fail(ContextFramework::CFError** error, int code, const std::string& message) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "AudioSource::ActivateContext - failed");
  if (error && !*error) ContextFramework::SetError(error, kErrorSource, code, message.c_str());
  return false;
}

std::unique_ptr<AudioInput> openInput(const Options& options, std::string& error) {
  switch (options.input) {
    case Options::Input::File:
      return OpenFileInput(options.path, error);
    case Options::Input::Descriptor:
      return OpenDescriptorInput(options.fd, options.rate, error);
    case Options::Input::Capture:
      return OpenCaptureInput(options.capture, error);
  }
  return nullptr;
}

}  // namespace

AudioSource::AudioSource() = default;
AudioSource::~AudioSource() = default;

int32_t AudioSource::AddRef() { return m_refCount.Increment(); }

int32_t AudioSource::DropRef() {
  const int32_t count = m_refCount.Decrement();
  // The count is returned from the local copy, since the object may already be deleted.
  if (count == 0) delete this;
  return count;
}

bool AudioSource::ActivateContext(const ContextFramework::SubscriptionTuplet& tuplet,
                                  const ContextFramework::DataSetIdent& ident,
                                  ContextFramework::ISourcePublisher* publisher,
                                  ContextFramework::CFError** error) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "AudioSource::ActivateContext");
  // A second activation without a deactivation in between replaces the running
  // thread instead of leaving it publishing into the previous publisher.
  m_thread.reset();
  Options options;
  std::string message;
  // A null options text is parsed as an empty one.
  if (!ParseOptions(tuplet.options.c_str() ? tuplet.options.c_str() : "", options, message)) {
    return fail(error, kBadParameters, message);
  }
  std::unique_ptr<AudioInput> input = openInput(options, message);
  if (!input) return fail(error, kNoInput, message);
  const std::string models = options.models.empty() ? DefaultModelDirectory() : options.models;
  // Held in an optional so the stream, whose constructor may throw, can be built inside the try
  // and still be moved into the thread after it.
  std::optional<classifier::Stream> stream;
  try {
    stream.emplace(models, input->Rate(), options.stream);
  } catch (const classifier::StreamError& e) {
    return fail(error, kNoModels, "cannot classify with the models in '" + models + "': " + e.what());
  }
  m_dataSetIdent = ident;
  AudioSourceThread::Settings settings;
  settings.blockFrames = options.stream.blockFrames;
  settings.every = options.every;
  settings.realtime = options.realtime;
  // The input and the stream are moved in, so from here on they belong to the thread object.
  auto thread = std::make_unique<AudioSourceThread>(publisher, m_dataSetIdent, std::move(input),
                                                    std::move(*stream), settings);
  // On failure the unstarted thread object is destroyed here and m_thread stays empty, so the
  // source is left inactive.
  if (!thread->Start(message)) return fail(error, kNotStarted, message);
  m_thread = std::move(thread);
  return true;
}

bool AudioSource::DeactivateContext(const ContextFramework::DataSetIdent& /*ident*/,
                                    ContextFramework::CFError** error) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "AudioSource::DeactivateContext");
  // Resetting from the thread itself would destroy a std::thread that is still joinable, which
  // terminates the program, because Stop skips the join on its own thread.
  if (m_thread && m_thread->IsCurrentThread()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "AudioSource::DeactivateContext - on its own thread");
    if (error && !*error) {
      ContextFramework::SetError(error, kErrorSource, kNotStarted,
                                 "the audio source cannot be deactivated from its own thread");
    }
    return false;
  }
  m_thread.reset();  // stops and joins
  return true;
}

void AudioSource::UpdateContext() {}

}  // namespace audio_source
