#pragma once
// The drag record a frame's agent hands to the drop handlers of a widget.
#include "framework/SGeometry.h"
#include "olvo/types.h"

class SDataObject;
class SWindowFrame;

struct SDropInfo {
  SWindowFrame* window = nullptr;  // the frame under the drag
  SDataObject* data = nullptr;     // null for a leave
  // The drop's effect for OnDrop, 0 otherwise; enter and over write their
  // answer here.
  DWORD dropEffect = 0;
  DWORD keyState = 0;  // MK_* of the drag; 0 for a drop and a leave
  SPoint point;        // the cursor in the frame's client pixels
  // Drag images are drawn by the drag source on this desktop, so they are
  // always "available": widgets may register as drop targets.
  BYTE dragImagesAvailable = 1;
  // CF_TEXT when the data offered text as the drag entered, else CF_HDROP.
  UINT format = 0;
};
