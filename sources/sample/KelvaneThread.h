// The sample's publishing thread: once per timer interval it publishes a
// { "value": [{ "randomNumber": N }] } item through the source's publisher.
#ifndef KELVANE_KELVANETHREAD_H
#define KELVANE_KELVANETHREAD_H

#include <context/ISourcePublisher.h>
#include <ruvo/EventProcessingThread.h>
#include <vossel/DataSetIdent.h>
#include <vossel/String.h>

#include <atomic>
#include <thread>

class KelvaneThread : public RuvoThread::CEventProcessingThread {
 public:
  // publisher is borrowed from the source; ident is copied; interval in seconds.
  KelvaneThread(ContextFramework::ISourcePublisher* publisher,
                ContextFramework::DataSetIdent& ident, int interval);
  ~KelvaneThread() override;

  // Publishes one item on the thread; always true, so the timer keeps running.
  bool ProcessEvent() override;

  // Whether the caller runs on this object's thread (as a stop from inside its
  // own publish does). Any thread.
  bool IsCurrentThread() const;
  // Asks the thread to end after the event it is in, and to publish nothing more
  // meanwhile. Only on the thread itself, which cannot wait for its own end.
  void StopFromWithin();

 protected:
  // Notes the thread's id, on the thread, before the timer starts.
  bool InitRun() override;

  // { "value": [{ "randomNumber": N }] } with a fresh N from 1 to 10.
  ContextFramework::String GetRandomNumber();

 private:
  ContextFramework::ISourcePublisher* m_publisher;
  ContextFramework::DataSetIdent m_dataSetIdent;
  std::atomic<std::thread::id> m_threadId{};  // none until the thread runs
};

#endif
