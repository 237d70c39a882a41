#pragma once
// Picking existing files with the desktop's own chooser. The chooser is
// modal over its owner; while it is shown the loop goes on with timers,
// posted messages and repaints, but records invoked from other threads
// wait until it has gone (the desktops' own dialog loops deliver none).
// While shown it stands in the popup registry for its owner, so that
// closing all popups cancels it.
//
// User-interface thread only.
#include <vector>

#include "framework/SWindowFrame.h"
#include "framework/host/IFileChooserHost.h"
#include "olvo/cstring.h"

// The chooser's type list from "name|patterns|name|patterns|" (the last
// "|" may be missing): empty fields are skipped, so a doubled separator
// shifts the pairing; a name without patterns gets none. Patterns are
// split at ";" and made to match without regard to case.
std::vector<SFileChooserFilter> ParseFileFilter(const CString& filter);
// A glob that matches what `pattern` matches in any case: "*.mp3" becomes
// "*.[mM][pP]3". Bracket expressions and escaped characters are kept.
CString CaseFoldGlob(const CString& pattern);

// Shows the chooser over `owner` (may be null) and appends the chosen
// files' full paths to `paths` in the chooser's order. 1 when the user
// confirmed; 2 on a cancel, a close, or when no chooser could be shown
// (`paths` then stays as it was). The initial folder is used only when it
// is an existing folder. With `registerPopup` the owner's window stands in
// the popup registry while the chooser is shown.
int ShowOpenFilesDialog(SWindowFrame* owner, std::vector<CString>* paths, const CString& filter,
                        const CString& initialFolder, const CString& title, BOOL multiple, BOOL registerPopup);
