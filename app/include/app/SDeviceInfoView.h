#pragma once
// The device information header of the music view. Until the header is built
// it stands empty: its queries do nothing.
#include "framework/SWindowBase.h"

class SDeviceInfoView : public SWindowBase {
 public:
  CString GetClassName() const override { return L"SDeviceInfoView"; }
  // Reads the earbuds' names, versions and track counts again.
  void RefreshInfo() {}
  // Asks the web service for the newest firmware (the offer follows).
  void StartFirmwareVersionQuery() {}
};
