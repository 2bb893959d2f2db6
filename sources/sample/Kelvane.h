// The sample context source: once activated, its thread publishes a random number
// from 1 to 10 as a small JSON text every 5 seconds until it is deactivated.
#ifndef KELVANE_KELVANE_H
#define KELVANE_KELVANE_H

#include <context/ISourceAccess.h>
#include <context/RefCount.h>
#include <vossel/DataSetIdent.h>
#include <vossel/String.h>

#include <cstdint>

class KelvaneThread;

class Kelvane : public ContextFramework::ISourceAccess {
 public:
  Kelvane();
  // Does not touch the running thread: the host deactivates a source before it
  // releases it. Joins a thread that was stopped from inside its own publish.
  ~Kelvane() override;

  int32_t AddRef() override;
  int32_t DropRef() override;  // deletes the object when the count reaches 0

  // Starts the publishing thread (interval 5 s) for ident; publisher is borrowed
  // until DeactivateContext returns. Always true; tuplet and error are not used.
  bool ActivateContext(const ContextFramework::SubscriptionTuplet& tuplet,
                       const ContextFramework::DataSetIdent& ident,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError** error) override;
  // Stops and joins the publishing thread: nothing is published after it returns.
  // Called on that thread itself (from inside its own publish), it cannot wait for
  // it: the thread only publishes nothing more and ends once the event returns;
  // it is joined later, by the next of these calls made on another thread.
  bool DeactivateContext(const ContextFramework::DataSetIdent& ident,
                         ContextFramework::CFError** error) override;
  // Publishes one { "randomNumber": N } item at once, on the caller's thread.
  void UpdateContext() override;

  // { "randomNumber": N } with a fresh N from 1 to 10.
  ContextFramework::String GetRandomNumber();

 private:
  ContextFramework::RefCount m_refCount;                    // 1 at construction
  ContextFramework::ISourcePublisher* m_publisher = nullptr;  // borrowed while active
  ContextFramework::DataSetIdent m_dataSetIdent;
  KelvaneThread* m_thread = nullptr;  // owned; only while active
  // Owned; a thread stopped from inside its own publish, not joined yet.
  KelvaneThread* m_retired = nullptr;

  // Stops thread and deletes it, or retires it when called on it (see DeactivateContext).
  void EndThread(KelvaneThread* thread);
};

#endif
