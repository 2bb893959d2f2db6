/*
 * Start launches Body on a std::thread, and Body runs InitRun, Run and EndRun before clearing
 * m_running. SignalStop raises the stop flag and, with wait, joins under m_startLock, the same
 * lock Start takes.
 */
#include <ruvo/Thread.h>

#include <system_error>

namespace RuvoThread {

CThread::CThread() = default;

CThread::~CThread() {
  // Last resort for a thread nobody stopped: never destroy a joinable std::thread.
  SignalStop(true);
}

bool CThread::Start() {
  std::lock_guard<std::mutex> guard(m_startLock);
  // A thread that has finished but was not joined stays joinable, so Start refuses until
  // SignalStop(true) has joined it.
  if (m_thread.joinable() || m_running) return false;
  m_stop = false;
  m_running = true;
  try {
    m_thread = std::thread(&CThread::Body, this);
  } catch (const std::system_error&) {
    m_running = false;
    return false;
  }
  return true;
}

void CThread::Body() {
  if (!m_stop && InitRun()) Run();
  EndRun();
  m_running = false;
}

void CThread::SignalStop(bool wait) {
  RequestStop();
  if (!wait) return;
  std::lock_guard<std::mutex> guard(m_startLock);
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
    m_thread.join();
  }
}

bool CThread::InitRun() { return true; }
void CThread::EndRun() {}

bool CThread::IsRunning() const { return m_running; }
bool CThread::StopRequested() const { return m_stop; }
void CThread::RequestStop() { m_stop = true; }

}  // namespace RuvoThread
