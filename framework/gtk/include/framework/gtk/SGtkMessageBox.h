#pragma once
// A desktop message box for a program that has no window of its own yet
// (a start-up failure): modal, one OK button, the program's title.
#include "olvo/cstring.h"

void ShowGtkMessageBox(const CString& title, const CString& text);
