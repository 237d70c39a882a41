#include "framework/controls/HoverFade.h"

#include "framework/SBasicTransition.h"
#include "framework/SWindowBase.h"

namespace hoverfade {

void Run(SWindowBase& widget, const std::function<void()>& change) {
  SDC* before = widget.PaintSnapshot();
  widget.StopAnimation(kAnimation);
  change();
  SDC* after = widget.PaintSnapshot();
  // Input stays on during the fade: a click that follows the pointer onto
  // the button within the fade is a click, not something to swallow.
  widget.StartAnimation(kAnimation, kDurationMs, 1, 0, new SDissolveTransition(before, after), TRUE);
}

}  // namespace hoverfade
