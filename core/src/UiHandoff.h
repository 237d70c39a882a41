#pragma once
// The file services' ways to the user-interface thread: the two requests to
// the main window.
struct STransferTaskInfo;

namespace olvo::core {

// Asks the main window about a duplicate file and waits for the answer: 1
// goes on; anything else (also no receiver, no dispatcher, an ended loop)
// cancels.
int AskDuplicateFileQuestion(STransferTaskInfo& info);
// Tells the main window of the update service's menu thread, waiting until
// it was told (or could not be).
void SendUpdateServiceNotice(int wParam, int lParam);

}  // namespace olvo::core
