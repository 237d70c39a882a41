#pragma once
// What a widget's tool tip shows: a text, the delays of the tool-tip
// window, and the kind of panel that draws it. The widget that carries a
// content owns it; the tool-tip window only points at it, and a content
// that goes away takes itself out of the window first, so a pending or
// shown tip never reaches a deleted content.
//
// User-interface thread only.
#include "framework/SGeometry.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

class SToolTipPanel;
class SWindowBase;

class SToolTipContent {
 public:
  explicit SToolTipContent(const CString& text) : m_text(text) {}
  virtual ~SToolTipContent();
  SToolTipContent(const SToolTipContent&) = delete;
  SToolTipContent& operator=(const SToolTipContent&) = delete;

  // The panel kind: contents of one kind share one panel.
  virtual CString GetTypeName() const { return L"DefaultTooltip"; }
  // A new panel for this kind, owned by the tool-tip window.
  virtual SToolTipPanel* CreatePanel();
  // Called when the content is attached to its owner widget.
  virtual void Update() {}

  const CString& GetText() const { return m_text; }
  void SetText(const CString& text) { m_text = text; }
  SWindowBase* GetOwner() const { return m_owner; }
  void SetOwner(SWindowBase* owner) { m_owner = owner; }
  // From handing the content to the window to showing the tip.
  int GetShowDelay() const { return m_showDelay; }
  void SetShowDelay(int ms) { m_showDelay = ms; }
  // From the owner's request to hide the tip to hiding it.
  int GetHideDelay() const { return m_hideDelay; }
  void SetHideDelay(int ms) { m_hideDelay = ms; }

 private:
  CString m_text;
  SWindowBase* m_owner = nullptr;
  int m_showDelay = 500;
  int m_hideDelay = 20;
};

// Tips drawn by the shadow panel: a white balloon placed at the cursor or
// against a target rectangle, wrapped beyond a maximum width.
class SShadowToolTipContentBase : public SToolTipContent {
 public:
  enum Type { kNormal = 0, kCenterAligned = 1, kLeftAligned = 2, kRightAligned = 3 };

  SShadowToolTipContentBase(const CString& text, int type) : SToolTipContent(text), m_type(type) {}

  // "TOOLTIP_TYPE_..." of the type; empty for an unknown type.
  CString GetTypeName() const override;

  int GetType() const { return m_type; }
  int GetMaxWidth() const { return m_maxWidth; }
  void SetMaxWidth(int width) { m_maxWidth = width; }
  // Places the tip against this rectangle (screen pixels) instead of its
  // owner.
  void SetTargetRect(const SRect& rect) {
    m_targetRect = rect;
    m_targetSet = 1;
  }
  BOOL HasTargetRect() const { return m_targetSet == 1 ? TRUE : FALSE; }
  const SRect& GetTargetRect() const { return m_targetRect; }

 private:
  int m_maxWidth = 500;
  SRect m_targetRect;
  int m_targetSet = 0;
  int m_type;
};

// A plain text tip of one of the four placement types (list panels).
class TarnicToolTipContent : public SShadowToolTipContentBase {
 public:
  TarnicToolTipContent(const CString& text, int type) : SShadowToolTipContentBase(text, type) {}
  SToolTipPanel* CreatePanel() override;
  // Extra text flags for the panel this content creates.
  void SetFormatFlags(UINT flags) { m_formatFlags = flags; }
  UINT GetFormatFlags() const { return m_formatFlags; }

 private:
  UINT m_formatFlags = 0;
};

// A tip that is needed only while the owner's own text does not fit its
// width. The font id and the text flags are read through pointers into the
// owner, so later changes of the owner are followed.
class SAutoToolTipContent : public SShadowToolTipContentBase {
 public:
  SAutoToolTipContent(const CString& text, int extraWidth, int* fontId, UINT* formatFlags)
      : SShadowToolTipContentBase(text, kNormal), m_extraWidth(extraWidth), m_fontId(fontId), m_formatFlags(formatFlags) {}
  SToolTipPanel* CreatePanel() override;
  // The need test: sets or clears the owner's tool-tip flag, and makes an
  // owner that cuts its text end it with an ellipsis.
  void Update() override;

 private:
  int m_extraWidth;
  int* m_fontId;
  UINT* m_formatFlags;
};
