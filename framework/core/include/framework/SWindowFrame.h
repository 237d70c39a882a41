#pragma once
// A top-level window hosting one widget tree. The frame owns a native
// window of the host and an agent that keeps the tree and the back buffer.
// Scale mode 0 draws the frame unscaled; mode 1 follows the display scale,
// so that a frame designed 400 x 300 gets an 800 x 600 window at 2.0.
//
// User-interface thread only.
#include <memory>

#include "framework/SDispatcher.h"
#include "framework/SGeometry.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowRegistry.h"
#include "framework/host/IWindowHost.h"
#include "olvo/cstring.h"

class SWindowFrame : public IWindowProc, public IPresentWindow {
 public:
  explicit SWindowFrame(SWindowFrame* owner = nullptr);
  ~SWindowFrame() override;
  SWindowFrame(const SWindowFrame&) = delete;
  SWindowFrame& operator=(const SWindowFrame&) = delete;

  // Derived frames create their window here through CreateEx.
  virtual BOOL Create(SWindowFrame* parent, const SSize& size, const wchar_t* title);
  // Creates the native window for `rect` (design units in scale mode 1),
  // then sends WM_CREATE and WM_SIZE. FALSE when the host made no window or
  // WM_CREATE refused it.
  virtual BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                        const SRect* rect, SWindowFrame* parent, UINT id, void* param, int scaleMode);
  // Sends WM_DESTROY and releases the native window.
  BOOL DestroyWindow();
  BOOL ShowWindow(int command);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The back buffer is shown through the frame's native window.
  BOOL HasHandle() override { return m_hwnd != nullptr && m_window ? TRUE : FALSE; }
  BOOL Present(SDC* picture, int width, int height, BOOL opaque, BYTE constantAlpha) override;
  BOOL PreTranslateMessage(SMSG* msg) override;

  HWND GetSafeHwnd() const { return m_hwnd; }
  IHostWindow* GetHostWindow() const { return m_window.get(); }
  SWindowAgent* GetAgent() { return m_agentPtr; }
  SWindowFrame* GetOwner() const { return m_owner; }

  // The frame size in pixels; design size and scale factor follow.
  void SetFrameSize(const SSize& size);
  SSize GetFrameSize() const { return m_frameSize; }
  SSize GetDesignSize() const { return m_designSize; }
  double GetScaleFactor() const { return m_scaleFactor; }
  int GetScaleMode() const { return m_scaleMode; }
  // 1: the back buffer has no alpha channel; derived frames set 0.
  void SetPlainWindow(BOOL plain) { m_plainWindow = plain; }
  BOOL IsPlainWindow() const { return m_plainWindow; }
  void SetMirroringAllowed(BOOL allowed) { m_mirroringAllowed = allowed; }
  BOOL IsMirroringAllowed() const { return m_mirroringAllowed; }
  // Repaints the whole tree on the next pass.
  void MarkDirty();

  virtual void OnDrawFilter(SDC* picture) { (void)picture; }

 protected:
  virtual int OnCreate();
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnDestroy();
  virtual void OnClose();

  SDispatcherFrame m_modal;

 private:
  void UpdateScale();

  SWindowFrame* m_owner;
  SWindowAgent m_agent;
  SWindowAgent* m_agentPtr;
  BOOL m_plainWindow = TRUE;
  BOOL m_mirroringAllowed = TRUE;
  int m_scaleMode = 0;
  SSize m_frameSize;
  SSize m_designSize;
  double m_scaleFactor = 1.0;
  HWND m_hwnd = nullptr;
  std::unique_ptr<IHostWindow> m_window;
};
