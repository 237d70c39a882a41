#pragma once
// Heights of fixed-height texts taken from the font in use: a layout gives
// a line the height it was designed with, and some scripts' fonts need more
// (taller lines, marks above or below the letters).
#include "framework/SFont.h"

// The least height (design units, never below `atLeast`) in which one line
// of `text` in `font`, at the font's scale, shows all of its glyphs.
// `centred`: the line is centred vertically in that height; the height then
// grows two units at a time, so a box grown by as much on each side keeps
// the line where it was. Otherwise the line hangs from the top.
double FitLineHeight(const wchar_t* text, SFontRecord* font, double atLeast, bool centred);
