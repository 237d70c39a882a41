#pragma once
// A plain widget that fills its area with one colour: the white backdrop
// that dialogs put behind their content.
//
// User-interface thread only.
#include "framework/SWindowBase.h"
#include "olvo/types.h"

class SDC;

class SColorWindowBase : public SWindowBase {
 public:
  SColorWindowBase() = default;
  ~SColorWindowBase() override = default;
  SColorWindowBase(const SColorWindowBase&) = delete;
  SColorWindowBase& operator=(const SColorWindowBase&) = delete;

  CString GetBaseClassName() const override { return L"SColorWindowBase"; }
  CString GetClassName() const override { return L"SColorWindowBase"; }
  // Fills the own area with the colour, square corners.
  virtual void FillBackground(SDC* dc);

  COLORREF color = 0xFFFFFF;  // set before the window is shown

 protected:
  void OnDraw(SDC* dc) override { FillBackground(dc); }
};
