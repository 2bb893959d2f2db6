// The audio context source: once activated on an input (a file, standard
// input or another descriptor, or live capture), its thread classifies the
// audio with the classifier's streaming API and publishes speech started /
// ended, block levels with the leading background class, the input's end and
// errors as JSON items. Parameters come from the tuplet's options (Options.h).
#ifndef AUDIO_SOURCE_AUDIOSOURCE_H
#define AUDIO_SOURCE_AUDIOSOURCE_H

#include <context/ISourceAccess.h>
#include <context/RefCount.h>
#include <vossel/DataSetIdent.h>

#include <cstdint>
#include <memory>

namespace audio_source {

class AudioSourceThread;

// Codes of the errors the source reports (error source kErrorSource).
inline constexpr int kErrorSource = 2;
inline constexpr int kBadParameters = 1;  // options that cannot be read
inline constexpr int kNoInput = 2;        // the input cannot be opened
inline constexpr int kNoModels = 3;       // the model set does not load
inline constexpr int kNotStarted = 4;     // no thread, or deactivation from the source's own thread

class AudioSource : public ContextFramework::ISourceAccess {
 public:
  AudioSource();

  int32_t AddRef() override;
  int32_t DropRef() override;  // deletes the object when the count reaches 0

  // Opens the input and the classifier stream the options name and starts the
  // thread; publisher is borrowed until DeactivateContext returns. False with
  // an error record (source 2, codes above) when either cannot be opened.
  // On the activating thread; the input's first read happens on the source's.
  bool ActivateContext(const ContextFramework::SubscriptionTuplet& tuplet,
                       const ContextFramework::DataSetIdent& ident,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError** error) override;
  // Stops capture and the thread (within one block) and joins it: nothing is
  // published once it returns. Refused (false, code kNotStarted) on the
  // source's own thread, which cannot wait for itself.
  bool DeactivateContext(const ContextFramework::DataSetIdent& ident,
                         ContextFramework::CFError** error) override;
  // Nothing: the source publishes as its input arrives.
  void UpdateContext() override;

 private:
  ~AudioSource() override;  // stops a thread still running (Stop joins it)

  ContextFramework::RefCount m_refCount;
  ContextFramework::DataSetIdent m_dataSetIdent;
  std::unique_ptr<AudioSourceThread> m_thread;  // only while active
};

}  // namespace audio_source

#endif
