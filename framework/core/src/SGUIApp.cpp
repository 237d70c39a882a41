#include "framework/SGUIApp.h"

#include <atomic>

#include "framework/SImageBindingTaskOperator.h"
#include "framework/SWindowRegistry.h"

namespace {
std::atomic<SGUIApp*> g_app{nullptr};
}

SGUIApp::SGUIApp() {
  m_dispatcher.SetApplication(this);
  g_app.store(this);
}

SGUIApp::~SGUIApp() {
  SGUIApp* self = this;
  g_app.compare_exchange_strong(self, nullptr);
  m_dispatcher.SetApplication(nullptr);
}

SGUIApp* SGUIApp::GetInstance() { return g_app.load(); }

BOOL SGUIApp::InitInstance() {
  // The worker that produces the pictures of image bindings; its start
  // result does not decide the program's start.
  SImageBindingTaskOperator::GetInstance().Start();
  return TRUE;
}

int SGUIApp::Run() { return m_dispatcher.Run(); }

int SGUIApp::ExitInstance() {
  // Waited for, not only stopped: a picture it finishes now is announced to
  // this dispatcher, which must still be there (it deletes the announcement
  // undelivered when it goes, giving up the image's reference).
  SImageBindingTaskOperator& worker = SImageBindingTaskOperator::GetInstance();
  worker.Stop();
  worker.Join();
  return static_cast<int>(m_dispatcher.GetCurrentMessage().wParam);
}

BOOL SGUIApp::OnIdle(LONG count) {
  (void)count;
  return FALSE;
}

BOOL SGUIApp::PreTranslateMessage(SMSG* msg) {
  IWindowProc* window = SWindowRegistry::Instance().Find(msg->hwnd);
  return window != nullptr ? window->PreTranslateMessage(msg) : FALSE;
}
