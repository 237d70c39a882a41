/*
 * Gives a music file's picture: its embedded cover, or a default picture for audio without a
 * usable one. The key is the file path, and a clone takes only that and loads for itself.
 */
#include "core/SMusicBindingImage.h"

#include <atomic>

#include "core/SPcMediaInfo.h"
#include "framework/SImage.h"
#include "olvo/mutex.h"
#include "tarnic/MediaType.h"
#include "tarnic/SUtil.h"

SMusicBindingImage::SMusicBindingImage(const CString& filePath) : SBindingImage(filePath) {}

// The shared default picture stays: it lives as long as the program.
SMusicBindingImage::~SMusicBindingImage() = default;

SBindingImage* SMusicBindingImage::Clone() { return new SMusicBindingImage(GetKey()); }

BOOL SMusicBindingImage::LoadImage() {
  if (GetLoadedImage() != nullptr) return TRUE;
  // The cover keeps its proportions inside the square: one of 600 by 300 fills the width and half
  // the height.
  SImage* picture = SPcMediaInfo::LoadThumbnail(GetKey(), kThumbnailSize, kThumbnailSize);
  if (picture == nullptr && SUtil::GetMultimediaType(GetKey()) == MEDIA_TYPE_AUDIO) {
    picture = SImage::LoadFromFile(SImage::ResolvePath(kDefaultPicturePath, 0));
  }
  // Nothing is stored on failure, so the next call tries again.
  if (picture == nullptr) return FALSE;
  SetLoadedImage(picture);
  return TRUE;
}

SImage* SMusicBindingImage::GetDefaultImage() { return SharedDefaultImage(); }

SImage* SMusicBindingImage::SharedDefaultImage() {
  static std::atomic<SImage*> shared{nullptr};
  static olvo::Mutex loading;
  if (SImage* image = shared.load(std::memory_order_acquire)) return image;
  olvo::MutexLock hold(loading);
  // Another thread may have finished loading while this one waited for the lock.
  if (SImage* image = shared.load(std::memory_order_relaxed)) return image;
  SImage* image = SImage::LoadFromFile(SImage::ResolvePath(kDefaultPicturePath, 0));
  shared.store(image, std::memory_order_release);
  return image;
}
