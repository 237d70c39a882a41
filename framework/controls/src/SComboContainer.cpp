#include "framework/controls/SComboContainer.h"

#include <cmath>

#include "framework/SDC.h"
#include "framework/SFrameImageSet.h"
#include "framework/SImage.h"
#include "framework/SWindowMessages.h"

namespace {

// In the frame-set order: corners and edges from the left top.
const wchar_t* const kShadowPictures[SFrameImageSet::kCount] = {
    L"\\res\\combobox\\shadow\\dorp_down_left_top.png",     L"\\res\\combobox\\shadow\\dorp_down_top_middle.png",
    L"\\res\\combobox\\shadow\\dorp_down_right_top.png",    L"\\res\\combobox\\shadow\\dorp_down_left_middle.png",
    L"\\res\\combobox\\shadow\\dorp_down_right_middle.png", L"\\res\\combobox\\shadow\\dorp_down_left_bottom.png",
    L"\\res\\combobox\\shadow\\dorp_down_bottom_middle.png", L"\\res\\combobox\\shadow\\dorp_down_right_bottom.png",
};

}  // namespace

// ---------------------------------------------------------------- SComboListPanel

SComboListPanel::~SComboListPanel() {
  if (m_shadow != nullptr) {
    m_shadow->Release();
    delete m_shadow;
  }
}

void SComboListPanel::OnCreate() {
  if (m_shadow != nullptr) return;
  m_shadow = new SFrameImageSet();
  for (int i = 0; i < SFrameImageSet::kCount; ++i) {
    m_shadow->images[i] = SImage::LoadFromFile(SImage::ResolvePath(kShadowPictures[i], 0));
  }
}

SRect SComboListPanel::DrawBackground(SDC* dc) {
  (void)dc;
  SRect own;
  GetRect(own, kSpaceLocal, TRUE);
  return own;
}

void SComboListPanel::OnDraw(SDC* dc) {
  const SRect own = DrawBackground(dc);
  if (m_shadow != nullptr) SDC::DrawFrameImage(*m_shadow, dc, own.TopLeft(), own.Size());
}

// ---------------------------------------------------------------- SComboContainer

SComboContainer::SComboContainer() { SetPlainWindow(FALSE); }

SComboContainer::~SComboContainer() {
  // The window goes before the widgets it shows.
  if (GetSafeHwnd() != nullptr) DestroyWindow();
}

BOOL SComboContainer::Create(SWindowFrame* parent) {
  const SRect none;
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"SComboContainer", L"Combo container", WS_POPUP, &none, parent,
                  0, nullptr, 1);
}

int SComboContainer::OnCreate() {
  if (SWindowFrame::OnCreate() == -1) return -1;
  if (!m_root.AttachToFrame(GetAgent(), L"SComboListPanel")) return -1;
  const SMargin margin(2, 1, 2, 4);
  const SSize none(0, 0);
  m_list.Create(L"ListPanel", &m_root, &margin, &none, SView::kNoHorizontalBar, TRUE);
  return 0;
}

void SComboContainer::ShowDropDown(const SRect& rect) {
  // Cleared here as well as when the showing is reported: the reveal may
  // end before that report comes round.
  m_list.animationFinished = FALSE;
  m_list.animationValue = 0;
  m_list.StopAnimation(kRevealAnimation);
  m_list.OnAnimationStart(kRevealAnimation);
  m_list.StartAnimation(kRevealAnimation, kRevealMs, 1, 0);
  const int x = static_cast<int>(std::trunc(rect.left));
  const int y = static_cast<int>(std::trunc(rect.top));
  const int w = static_cast<int>(std::trunc(rect.Width()));
  const int h = static_cast<int>(std::trunc(rect.Height()));
  if (IHostWindow* window = GetHostWindow()) {
    const SSize old = window->GetClientSize();
    window->SetBounds(x, y, w, h);
    // As a native move reports a new size before it returns.
    if (old.width != w || old.height != h) WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
  }
  m_list.Layout();
  ShowWindow(SW_SHOW);
  // A tool window never takes the focus: the grab brings the keys instead.
  if (IHostWindow* window = GetHostWindow()) window->GrabPopupInput();
  m_open = TRUE;
  m_loop.m_continue = TRUE;
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) dispatcher->RunMessageLoop(&m_loop);
}

void SComboContainer::Hide() {
  if (IHostWindow* window = GetHostWindow()) window->ReleasePopupInput();
  ShowWindow(SW_HIDE);
  m_open = FALSE;
  m_loop.m_continue = FALSE;
}

LRESULT SComboContainer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SHOWWINDOW:
      if (wParam != 0 && m_list.IsAnimationRunning(kRevealAnimation)) m_list.animationFinished = FALSE;
      break;
    case WM_KILLFOCUS:
      // The grab's end after a close (or a late desktop notice) is no news.
      if (!m_open) return 0;
      break;
    case WM_CLOSE:
      // The drop-down closes as on a loss of the focus: without a choice.
      // The window itself stays for the next opening.
      m_loop.m_continue = FALSE;
      if (m_open && m_list.delegate != nullptr) {
        m_list.delegate->SelectItem_Selected(&m_list, -1);
      } else if (m_open) {
        Hide();
      }
      return 0;
    default:
      break;
  }
  return SWindowFrame::WindowProc(message, wParam, lParam);
}
