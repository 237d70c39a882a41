#pragma once
// The horizontal progress bar of the three programs: a track and a filled
// bar drawn from three-slice pictures chosen by a style number, the bar's
// length proportional to the position within the maximum. Some styles lay a
// light sweep over the bar when the position has not changed for five
// seconds, so that a stalled transfer still shows movement.
//
// Order of use: construct; set `style`; Create; set the range; SetPos for
// every change; SetStyle when the look must change.
//
// User-interface thread only: workers hand their progress to the
// user-interface thread first.
#include "framework/SLoadingAnimationControl.h"
#include "framework/SWindowBase.h"
#include "olvo/types.h"

class SDC;
class SFrameImageSet;

class TarnicProgressBar : public SWindowBase {
 public:
  // The stall timer: a frame timer of this id, restarted by every change.
  static constexpr UINT kStallTimer = 66778899;
  static constexpr UINT kStallMs = 5000;

  TarnicProgressBar() = default;
  ~TarnicProgressBar() override;
  TarnicProgressBar(const TarnicProgressBar&) = delete;
  TarnicProgressBar& operator=(const TarnicProgressBar&) = delete;

  CString GetClassName() const override { return L"TarnicProgressBar"; }

  // A visible child of `parent` named "TarnicProgressBar"; loads the
  // pictures of the style into the sets that are still empty. FALSE without
  // a parent.
  BOOL Create(SWindowBase* parent, const SMargin* margin, const SSize* size);
  using SWindowBase::Create;
  // Clamped to the maximum from above (no lower bound); a change hides the
  // sweep and restarts the stall timer. Repaints; the previous position.
  int SetPos(int newPosition);
  // Replaces the pictures by those of the style and repaints.
  void SetStyle(int newStyle);

  // The filled length for a width: width x position / maximum, truncated.
  // 0 when there is nothing to fill (a position or a maximum not above 0),
  // where the division would give no number or one of the wrong sign.
  static int BarLength(double width, int position, int maximum);

  const SFrameImageSet* GetBackgroundPictures() const { return m_background; }
  const SFrameImageSet* GetBarPictures() const { return m_bar; }
  // The light sweep laid over the bar; it exists unless the bar was created
  // in a style without one at creation (4, 5, 6).
  SLoadingAnimationControl& GetLoadingAnimation() { return m_loading; }
  BOOL HasLoadingAnimation() const { return m_loadingCreated; }

  int minimum = 0;  // kept for users; neither clamping nor drawing reads it
  int maximum = 100;
  int position = 0;
  int style = 2;

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void OnTimer(UINT id) override;
  virtual void DrawBackground(SDC* dc);
  virtual void DrawBar(SDC* dc);

 private:
  enum class LoadBy { kCreate, kSetStyle };
  void LoadPictures(LoadBy by);
  void ReleasePictures();

  SFrameImageSet* m_background = nullptr;  // owned
  SFrameImageSet* m_bar = nullptr;         // owned
  int m_styleSet = -1;                     // the style SetStyle loaded the pictures of, -1 none
  SLoadingAnimationControl m_loading;
  BOOL m_loadingCreated = FALSE;
};
