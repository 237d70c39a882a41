#pragma once
// A container that places its children one after another, in a column
// (orientation 0) or a row (any other value), with a fixed spacing after
// each, instead of by their margins. The widget base asks it for each
// child's offset along the stacking axis when it works out the child's
// rectangle. The panel changes neither its own size nor its children's.
//
// User-interface thread only.
#include <vector>

#include "framework/SWindowBase.h"
#include "olvo/types.h"

class SDC;

class SStackPanel : public SWindowBase {
 public:
  static constexpr COLORREF kBorderColor = 0xE3E3E3;

  SStackPanel() = default;
  ~SStackPanel() override;
  SStackPanel(const SStackPanel&) = delete;
  SStackPanel& operator=(const SStackPanel&) = delete;

  CString GetClassName() const override { return L"SStackPanel"; }
  BOOL IsLayoutContainer() override { return TRUE; }
  // Neither re-lays out nor repaints by itself.
  int GetOrientation() override { return m_orientation; }
  void SetOrientation(int orientation) override { m_orientation = orientation; }
  void SetSpacing(int spacing) override { m_spacing = spacing; }
  int GetSpacing() override { return m_spacing; }
  // The sum of the extents (plus spacing) of the children stacked before
  // it, visible or not; 0 for a widget that is not stacked here.
  int GetChildOffset(SWindowBase* child) override;
  // Appends to the stacking order (a child added twice is stacked twice).
  void AddChild(SWindowBase* child) override;
  // Takes the first stacked entry of the child out; TRUE when it was a child.
  BOOL RemoveChild(SWindowBase* child) override;

  COLORREF backgroundColor = 0x00FFFF;
  BOOL border = FALSE;  // a 1-pixel frame in kBorderColor

 protected:
  void OnDraw(SDC* dc) override;

 private:
  // Entries of children that left the tree without RemoveChild (destroyed)
  // are forgotten before the list is used.
  void ForgetDeparted();

  int m_orientation = 0;
  int m_spacing = 0;
  std::vector<SWindowBase*> m_stacked;  // stacking order; not owned
};
