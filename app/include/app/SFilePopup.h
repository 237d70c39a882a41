#pragma once
// The transfer popup of the music view. Until it is built no popup ever
// opens, so these are never reached.
#include <memory>

class FileStoreItem;
struct STransferTaskInfo;

class SFilePopup {
 public:
  // The data store saved a transferred file (a file store's worker thread).
  void OnFileStored(const std::shared_ptr<FileStoreItem>& item) { (void)item; }
  // The same-name question of a transfer's duplicate job: the pressed
  // button, 1 to go on (the answers are written into the record).
  int AskSameNameFile(STransferTaskInfo* info) { (void)info; return 0; }
};
