#pragma once
// What the window host calls while something is dragged over a frame that
// registered for drops (IHostWindow::RegisterDropTarget). Points are client
// pixels of the frame; key state is MK_* flags. Calls come on the
// user-interface thread, synchronously inside the host's drag handling.
//
// Order: DragEnter when the drag comes over the window, DragOver on every
// move (also when the pointer rests), then either DragLeave (the drag left
// or was cancelled) or Drop (DragLeave is not called after a Drop). The
// data object of DragEnter/DragOver offers formats only; Drop's carries
// the data.
#include "framework/SGeometry.h"
#include "olvo/types.h"

class SDataObject;

class IHostDropTarget {
 public:
  virtual ~IHostDropTarget() = default;
  // The answer is a DROPEFFECT_* value: COPY accepts, NONE refuses.
  virtual DWORD DragEnter(SDataObject* data, DWORD keyState, const SPoint& point) = 0;
  virtual DWORD DragOver(SDataObject* data, DWORD keyState, const SPoint& point) = 0;
  // TRUE when a widget took the data.
  virtual BOOL Drop(SDataObject* data, DWORD effect, const SPoint& point) = 0;
  virtual void DragLeave() = 0;
};
