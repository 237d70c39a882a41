#pragma once
// The display scale: one process-wide factor, 1.0 or 2.0, fixed once before
// any window exists (by the dispatcher's construction). Widgets multiply
// their design sizes by it, pictures switch to their double-resolution
// copies at 2.0, and fonts are scaled from it.
#include <functional>

// The scale for a horizontal resolution in dots per inch: 2.0 from 144 DPI
// (a ratio of 1.5 to 96) upwards, else 1.0. There are no scales in between.
double ScaleForDpi(double dpiX);

// The screen's horizontal DPI comes from the window host, which registers
// this before the dispatcher is built; without one the screen counts as
// 96 DPI.
void SetScreenDpiSource(std::function<double()> source);

// Sets the display scale from the screen's DPI. Called once.
void DetectUIScale();

// The display scale (1.0 until DetectUIScale).
double GetUIScale();

// Fixes the scale directly (tests, and hosts that know it already).
void SetUIScale(double scale);
