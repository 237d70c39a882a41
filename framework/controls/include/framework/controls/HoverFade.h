#pragma once
// The hover cross-fade of the styled, image and link buttons: the widget's
// look before and after entering (or leaving) is painted into two pictures,
// and the widget dissolves from the one to the other.
//
// User-interface thread only.
#include <functional>

#include "olvo/types.h"

class SWindowBase;

namespace hoverfade {

// The animation id of the fade and its length.
constexpr int kAnimation = 9009;
constexpr DWORD kDurationMs = 200;

// Runs `change` (the base's enter or leave handling) between two snapshots
// of `widget` and starts the fade, replacing a fade still running. Owners
// stop kAnimation before they go.
void Run(SWindowBase& widget, const std::function<void()>& change);

}  // namespace hoverfade
