#pragma once
// A looping picture sequence shown while the program waits: the sync
// animation of the home views (kind 1, optionally with a line of text under
// it) and the progress-bar animations of the loading (2), interval (3) and
// software-update (4) screens. The pictures are loaded once when the
// control is created; an endless linear animation picks the one to draw,
// and only while it runs.
//
// User-interface thread only.
#include <vector>

#include "framework/SWindowBase.h"

class SImage;

class SLoadingAnimationControl : public SWindowBase {
 public:
  SLoadingAnimationControl() = default;
  ~SLoadingAnimationControl() override;

  // The picture paths of a kind, in the order they are shown (empty for a
  // kind without pictures).
  static std::vector<CString> PicturePaths(int kind);
  // The kind's animation id and cycle in milliseconds; 0 for none.
  static int AnimationId(int kind);
  static DWORD CycleMs(int kind);

  // Before Create.
  void SetKind(int kind) { m_kind = kind; }
  int GetKind() const { return m_kind; }
  // Shown from the next paint on.
  void SetText(const CString& text) { m_text = text; }
  const CString& GetText() const { return m_text; }
  void SetTextColor(COLORREF colour) { m_textColor = colour; }
  void SetBackgroundColor(COLORREF colour) { m_backgroundColor = colour; }
  void SetTextShadow(BOOL shadow) { m_textShadow = shadow; }
  // 255: the sync animation fills with the background colour instead of a
  // white veil of that transparency.
  void SetVeilTransparency(int transparency) { m_veil = transparency; }

  // Shows or hides the control; a show (re)starts the sequence from its
  // first picture, a hide stops it.
  void SetVisible(BOOL show) override;

  int GetFrameIndex() const { return m_frameIndex; }
  size_t GetFrameCount() const { return m_frames.size(); }
  // Null when the file was missing or no picture.
  SImage* GetFrame(size_t index) const { return index < m_frames.size() ? m_frames[index] : nullptr; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void OnAnimate(int id, double value) override;
  void OnAnimationStart(int id) override;
  // Only when the step moved on to another picture.
  bool LookChangedByStep() override;
  // The sync animation's step changes its picture alone: the veil, the
  // text and what shows through them are not painted again.
  void InvalidateStepped() override;

 private:
  // What the sync animation's paint depends on besides its picture.
  struct Look {
    double width = 0;
    double height = 0;
    CString text;
    COLORREF textColor = 0;
    COLORREF backgroundColor = 0;
    BOOL textShadow = FALSE;
    int veil = 0;
    bool operator==(const Look&) const = default;
  };
  Look CurrentLook();
  // Where the sync animation draws the picture `index` (local design units).
  SRect PictureRect(size_t index, const Look& look) const;
  void DeleteFrames();

  std::vector<SImage*> m_frames;  // owned
  int m_frameIndex = 0;
  int m_paintedIndex = -1;  // the picture last painted, -1 none
  Look m_paintedLook;       // the rest of the sync animation's look then
  CString m_text;
  int m_kind = 0;
  COLORREF m_textColor = 0x000000;
  COLORREF m_backgroundColor = 0xFFFFFF;
  BOOL m_textShadow = FALSE;
  int m_veil = 76;
};
