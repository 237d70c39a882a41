#pragma once
// A dialog frame that shows a web page or a local HTML document: a white
// content panel with a loading animation, a footer with an OK button, and
// the page in a native child of the dialog's window over the content panel
// above the footer. The page is shown once it has loaded (or failed to)
// and at least 500 ms have passed since the dialog was first shown; it
// follows the dialog by construction. Without a web view the address opens
// in the system browser and the dialog keeps its loading animation.
//
// The caller sets the address and the title, runs the dialog with
// RunModal and deletes it afterwards. User-interface thread only.
#include <memory>

#include "framework/SLoadingAnimationControl.h"
#include "framework/SPanel.h"
#include "framework/controls/SDialogFrame.h"
#include "framework/controls/TarnicButton.h"
#include "framework/host/IWebViewHost.h"

class CHtmlDlg;

// The content panel: its widget timer paces the page's reveal.
class SHtmlContentPanel : public SPanel {
 public:
  explicit SHtmlContentPanel(CHtmlDlg* dialog) : m_dialog(dialog) {}

 protected:
  void OnTimer(UINT id) override;

 private:
  CHtmlDlg* m_dialog;
};

class CHtmlDlg : public SDialogFrame, public IWebViewListener {
 public:
  static constexpr DWORD kRevealDelayMs = 500;
  static constexpr double kFooterHeight = 47;

  explicit CHtmlDlg(SWindowFrame* owner);
  ~CHtmlDlg() override;

  // Before RunModal: an address with a scheme, or a local file's path.
  void SetURL(const CString& address) { m_address = address; }
  const CString& GetURL() const { return m_address; }
  void SetTitle(const CString& title) { SDialogFrame::SetTitle(title); }

  // The address as the web view loads it: as it is when it has a scheme,
  // else a file URI of the path.
  static CString ToUri(const CString& address);
  // Where the page goes: the content panel above the footer, in client
  // pixels of the dialog's window.
  SRect PageRect();

  // OK and the title bar's close button close the dialog; the view goes first.
  void Button_Clicked(SButton* button) override;

  // ---- IWebViewListener
  void WebView_LoadFinished(BOOL failed) override;
  void WebView_NewWindow(const CString& uri) override;
  void WebView_CloseRequested() override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  IWebView* GetView() const { return m_view.get(); }
  BOOL IsLoaded() const { return m_loaded; }
  BOOL IsDelayElapsed() const { return m_delayElapsed; }
  BOOL IsViewerCreated() const { return m_created; }
  SPanel& GetContentPanel() { return m_panel; }
  TarnicButton& GetOkButton() { return m_ok; }
  SLoadingAnimationControl& GetLoadingAnimation() { return m_loading; }

 protected:
  int OnCreate() override;
  void OnClose() override;
  void OnDestroy() override;

 private:
  friend class SHtmlContentPanel;
  // The second button owner: the OK button reports here.
  class OkButtonOwner : public IButtonDelegate {
   public:
    explicit OkButtonOwner(CHtmlDlg* dialog) : m_dialog(dialog) {}
    void Button_Clicked(SButton* button) override { m_dialog->Button_Clicked(button); }

   private:
    CHtmlDlg* m_dialog;
  };

  void OnFirstShow();
  void OnRevealTimer(UINT id);
  void RevealIfReady();
  void DestroyView();

  SHtmlContentPanel m_panel{this};
  TarnicButton m_ok;
  SLoadingAnimationControl m_loading;
  SWindowBase m_footer;
  OkButtonOwner m_okOwner{this};
  std::unique_ptr<IWebView> m_view;
  CString m_address;
  BOOL m_loaded = FALSE;
  BOOL m_delayElapsed = FALSE;
  BOOL m_created = FALSE;
  UINT m_revealTimer = 0;
};
