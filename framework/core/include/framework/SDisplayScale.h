#pragma once
// The display scale: one process-wide factor, fixed once before any window
// exists (by the dispatcher's construction) from the screen's resolution,
// 1.0 or 2.0, and lowered when the first window of a program would not fit
// its screen's work area at it (see FitUIScale). Widgets multiply their
// design sizes by it, pictures switch to their double-resolution copies at
// 2.0, and fonts are scaled from it.
#include <functional>

#include "framework/SGeometry.h"

// The scale for a horizontal resolution in dots per inch: 2.0 from 144 DPI
// (a ratio of 1.5 to 96) upwards, else 1.0. There are no scales in between.
double ScaleForDpi(double dpiX);

// The smallest scale a window is shrunk to: below it the programs'
// smallest texts (11 pixels at 1.0) would be drawn under 8 pixels high, too
// small to read. It covers work areas down to 3/4 of a window's size (the
// main window on 800 x 600 and 1024 x 600 screens less a panel); a window
// larger still is placed at the work area's top-left corner, its title bar
// on the screen.
constexpr double kSmallestFitScale = 0.75;

// The largest scale, no larger than `preferred`, at which a window of
// `design` size (design units) is no larger than `area` (pixels) on either
// axis: the display scales 2.0 and 1.0 (whose pictures are drawn pixel for
// pixel), and where even 1.0 is too large, 7/8 or 3/4: eighths are exact
// in binary, so design coordinates turn into pixels and back without a
// rounding error, and hit tests and drawing agree. A window too large at
// 3/4 gets 3/4. An empty design or area changes nothing.
double ScaleToFit(double preferred, const SSize& design, const SSize& area);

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

// Lowers the display scale to ScaleToFit(GetUIScale(), design, area) and
// returns it: a program's top-level window, larger than the screen's work
// area at the display scale, is drawn at the largest scale at which it
// fits, and so is everything the program shows after it (its dialogs,
// menus and pictures), so that every control can be reached. Frames made
// before keep the scale they were made at.
double FitUIScale(const SSize& design, const SSize& area);
