#pragma once
// The "Music View" of the main view, shown while both earbuds are ready.
// Until the music view is built it stands empty: the main view's calls do
// nothing and no transfer popup ever opens.
#include "app/SDeviceInfoView.h"
#include "framework/SSlideView.h"

class IMainViewDelegate;
class SFilePopup;

class SMusicManagerView : public SSlideView {
 public:
  CString GetClassName() const override { return L"SMusicManagerView"; }

  void SetMainViewDelegate(IMainViewDelegate* delegate) { m_mainViewDelegate = delegate; }
  void ClearSelection() {}
  void UpdateDeviceInfo(int refreshInfo, int onlyTrackCount) { (void)refreshInfo; (void)onlyTrackCount; }
  // Lists the earbuds' music again (command 608 and the first ready status).
  void ReloadDeviceTracks() {}
  void UpdateSelectionInfo() {}
  void UpdateMusicTableList() {}
  // Takes the recorded main-earbud files into the shown lists.
  void UpdateDataStore(int kind) { (void)kind; }
  // The end of a task on the user-interface thread (1 transfer, 2 delete, 3 listing).
  void OnTaskResult(int code) { (void)code; }
  // The file service manager's end of a task, passed on by the main view.
  void OnDeviceTaskEnd(int taskKind) { (void)taskKind; }

  SDeviceInfoView& GetDeviceInfoView() { return m_deviceInfoView; }
  // The open transfer popup: the popup sets itself here while it lives.
  SFilePopup* GetFilePopup() const { return m_filePopup; }
  void SetFilePopup(SFilePopup* popup) { m_filePopup = popup; }

 private:
  IMainViewDelegate* m_mainViewDelegate = nullptr;
  SDeviceInfoView m_deviceInfoView;
  SFilePopup* m_filePopup = nullptr;
};
