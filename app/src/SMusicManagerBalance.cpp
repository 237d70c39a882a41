// The music view's balance question: after a listing that found music on the
// main earbud that the other earbud lacks, the user is asked to copy it over.
#include "app/SFilePopup.h"
#include "app/SMusicManagerView.h"
#include "app/SyncNotifyPopup.h"
#include "core/SyncEngine.h"
#include "framework/ThreadCheck.h"
#include "tarnic/Log.h"
#include "virelle/StrRes.h"

namespace {

constexpr UINT kBalanceButtonsOkCancel = 1;
constexpr int kBalanceAnswerOk = 1;

}  // namespace

void SMusicManagerView::RunBalancePopup(SDialogFrame& popup) { popup.RunModal(); }

void SMusicManagerView::ConfirmBalanceSync() {
  OLVO_ASSERT_UI_THREAD();
  const CString product = AfxGetNameRes(L"MNU_OlvoNuvik");
  // On OK the popup (whose opening starts the copy) opens at the click, over
  // the question as it zooms out; the question returns once the popup has
  // closed.
  AskThen(AfxGetStrResFormat(L"MSG_SyncInitial1", 2, product, product), AfxGetStrRes(L"MNU_Notify"),
          kBalanceButtonsOkCancel, [this](int answer) { RunBalanceAnswer(answer); });
}

void SMusicManagerView::RunBalanceAnswer(int answer) {
  if (answer != kBalanceAnswerOk) {
    // Declined or closed: the menu's reload item leads back here later.
    SetReloadItemState(0);
    return;
  }
  if (m_syncEngine->CheckFreeSpaceAvailable()) {
    SFilePopup popup(this);
    popup.SetFrameSize(SSize(SFilePopup::kWidth, SFilePopup::kHeight));
    popup.SetSyncEngine(m_syncEngine.get());
    popup.SetMode(SFilePopup::kBalanceSync);
    TLOG(1, L"SMusicManagerView::ConfirmBalanceSync: the balance sync runs");
    RunBalancePopup(popup);
    UpdateDataStore(1);
    return;
  }
  SyncNotifyPopup notice(this);
  notice.SetFrameSize(SSize(SyncNotifyPopup::kWidth, SyncNotifyPopup::kHeight));
  notice.SetSyncEngine(m_syncEngine.get());
  notice.SetKind(SyncNotifyPopup::kNotEnoughRoom);
  TLOG(1, L"SMusicManagerView::ConfirmBalanceSync: the other earbud lacks room");
  RunBalancePopup(notice);
}
