/*
 * Holds up to two pictures for a key and limits how many such objects keep theirs loaded. Request
 * either queues a task or loads at once, and the loaded message is passed on to the owner.
 * SBindingImageBuffer keeps its entries in order of last touch, with a reference on each, and
 * evicts from the front when it exceeds its capacity. m_imageLock guards both picture pointers.
 */
#include "framework/SBindingImage.h"

#include "framework/SImage.h"
#include "framework/SImageBindingTaskOperator.h"
#include "framework/ThreadCheck.h"

SBindingImage::SBindingImage(const CString& key) : m_key(key) {}

SBindingImage::~SBindingImage() {
  olvo::MutexLock lock(m_imageLock);
  delete m_image;
  delete m_secondImage;
  m_image = m_secondImage = nullptr;
}

void SBindingImage::Release() {
  // fetch_sub returns the old count, so 1 means this was the last reference.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void SBindingImage::Dispatcher_Invoked(SInvokeArgument* arg) {
  if (!arg || arg->message != kBindingImageLoadedMessage) return;
  if (m_owner) m_owner->BindingImage_Loaded(this);
}

void SBindingImage::Load(BOOL async) { Request(async, SImageBindingTask::kImage); }

void SBindingImage::LoadSecond(BOOL async) {
  if (HasSecondImage()) Request(async, SImageBindingTask::kSecondImage);
}

void SBindingImage::Request(BOOL async, int kind) {
  // Once a direct load has stored false, later requests do nothing.
  if (!m_loadable.load()) return;
  if (async == 1) {
    SImage* present = kind == SImageBindingTask::kImage ? GetLoadedImage() : GetSecondImage();
    if (!present) SImageBindingTaskOperator::GetInstance().AddTask(new SImageBindingTask(this, kind));
    // Done even when the picture is present, to renew its place in the buffer. Touch asserts the
    // user-interface thread, so this path belongs there.
    if (SBindingImageBuffer* buffer = GetBuffer()) buffer->Touch(this);
  } else {
    m_loadable.store(LoadImage());
  }
}

SBindingImageBuffer* SBindingImage::GetBuffer() { return &SBindingImageBuffer::Instance(); }

SImage* SBindingImage::GetSecondImage() {
  olvo::MutexLock lock(m_imageLock);
  return m_secondImage;
}

SImage* SBindingImage::GetLoadedImage() {
  olvo::MutexLock lock(m_imageLock);
  return m_image;
}

// The pictures stay owned by this object; a pointer to one is good only until DropPictures, which
// a Touch of another image can cause.
SImage* SBindingImage::GetImage() {
  if (SImage* second = GetSecondImage()) return second;
  if (SImage* image = GetLoadedImage()) return image;
  return GetDefaultImage();
}

void SBindingImage::SetLoadedImage(SImage* image) { StoreOnce(false, image); }
void SBindingImage::SetSecondImage(SImage* image) { StoreOnce(true, image); }

// Takes ownership of the image in either case. The first one stored stays, because its pointer may
// already have been handed out; a later one is deleted.
void SBindingImage::StoreOnce(bool second, SImage* image) {
  {
    olvo::MutexLock lock(m_imageLock);
    SImage*& slot = second ? m_secondImage : m_image;
    if (!slot) {
      slot = image;
      return;
    }
  }
  delete image;
}

void SBindingImage::DropPictures() {
  OLVO_ASSERT_UI_THREAD();
  SImage* image;
  SImage* second;
  {
    olvo::MutexLock lock(m_imageLock);
    // Detached under the lock and deleted after it, so no getter can return a picture that is
    // being deleted.
    image = m_image;
    second = m_secondImage;
    m_image = m_secondImage = nullptr;
  }
  delete image;
  delete second;
}

SBindingImageBuffer::~SBindingImageBuffer() { Clear(); }

SBindingImageBuffer& SBindingImageBuffer::Instance() {
  static SBindingImageBuffer buffer;
  return buffer;
}

void SBindingImageBuffer::Touch(SBindingImage* image) {
  OLVO_ASSERT_UI_THREAD();
  if (!image) return;
  // Taken before the old entry's reference is released, so the count cannot reach zero in between.
  image->AddRef();
  auto found = m_index.find(image);
  if (found != m_index.end()) {
    m_entries.erase(found->second);
    image->Release();  // the old entry's; the new one is held
  }
  m_entries.push_back(image);
  m_index[image] = std::prev(m_entries.end());
  while (static_cast<int>(m_entries.size()) > m_capacity) EvictOldest();
}

void SBindingImageBuffer::EvictOldest() {
  OLVO_ASSERT_UI_THREAD();
  if (m_entries.empty()) return;
  SBindingImage* image = m_entries.front();
  m_entries.pop_front();
  m_index.erase(image);
  // The pictures go even if others still hold the object; Release comes last because it may delete
  // it.
  image->DropPictures();
  image->Release();
}

void SBindingImageBuffer::Clear() {
  OLVO_ASSERT_UI_THREAD();
  while (!m_entries.empty()) EvictOldest();
}
