// The sample's publishing thread: once per timer interval it publishes a
// { "value": [{ "randomNumber": N }] } item through the source's publisher.
#ifndef KELVANE_KELVANETHREAD_H
#define KELVANE_KELVANETHREAD_H

#include <context/ISourcePublisher.h>
#include <ruvo/EventProcessingThread.h>
#include <vossel/DataSetIdent.h>
#include <vossel/String.h>

class KelvaneThread : public RuvoThread::CEventProcessingThread {
 public:
  // publisher is borrowed from the source; ident is copied; interval in seconds.
  KelvaneThread(ContextFramework::ISourcePublisher* publisher,
                ContextFramework::DataSetIdent& ident, int interval);
  ~KelvaneThread() override;

  // Publishes one item on the thread; always true, so the timer keeps running.
  bool ProcessEvent() override;

  // { "value": [{ "randomNumber": N }] } with a fresh N from 1 to 10.
  ContextFramework::String GetRandomNumber();

 private:
  ContextFramework::ISourcePublisher* m_publisher;
  ContextFramework::DataSetIdent m_dataSetIdent;
};

#endif
