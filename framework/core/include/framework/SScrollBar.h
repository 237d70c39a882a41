#pragma once
// The default scroll bar: a gradient track, two arrow triangles and a
// gradient thumb, darker while it is dragged. User-interface thread only.
#include "framework/SScrollBarBase.h"

class SScrollBar : public SScrollBarBase {
 public:
  CString GetBaseClassName() const override { return L"SScrollBar"; }
  CString GetClassName() const override { return L"SScrollBar"; }

 protected:
  void OnDraw(SDC* dc) override;
};
