#pragma once
// A picture that is expensive to produce (an album-art thumbnail), named by
// a text key. A view asks it to load; the one image worker produces it off
// the user-interface thread and the image then tells its owner, on the
// user-interface thread, to redraw. Until then, and after the memory bound
// has evicted it, the default picture is drawn.
//
// Reference counted: the item data that stores it, a drawing view, each
// queued task, the picture buffer and each pending "loaded" message hold one
// reference; the last release deletes it.
#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>

#include "framework/SDispatcher.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/types.h"

class SBindingImage;
class SBindingImageBuffer;
class SImage;

// The message the worker sends when it has finished with an image.
constexpr int kBindingImageLoadedMessage = 1044;

class IBindingImageDelegate {
 public:
  virtual ~IBindingImageDelegate() = default;
  // The worker has finished with the image (loaded or failed).
  virtual void BindingImage_Loaded(SBindingImage* image) = 0;
};

class ILoadImageDelegate {
 public:
  virtual ~ILoadImageDelegate() = default;
  virtual void LoadImage_Done(void* context) = 0;
};

class SBindingImage : public IDispatcherInvokeDelegate, public ILoadImageDelegate {
 public:
  explicit SBindingImage(const CString& key);
  ~SBindingImage() override;

  void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  // The last release deletes the image.
  void Release();
  int GetRefCount() const { return m_refs.load(); }

  // The "loaded" message: tells the owner. The message holds a reference
  // on the image, given up when the dispatcher deletes it.
  void Dispatcher_Invoked(SInvokeArgument* arg) override;
  void LoadImage_Done(void*) override {}

  // A new image of the same kind and key.
  virtual SBindingImage* Clone() = 0;
  // async TRUE: queues a load on the worker unless the picture is there,
  // and marks the image as the most recently used. Otherwise loads now, on
  // the calling thread. Nothing once a load has failed.
  virtual void Load(BOOL async);
  virtual void LoadSecond(BOOL async);
  // Produces the picture (on the worker for an asynchronous load) and
  // stores it with SetLoadedImage; FALSE when it failed.
  virtual BOOL LoadImage() = 0;
  virtual void LoadSecondImage() {}
  virtual SBindingImageBuffer* GetBuffer();
  virtual SImage* GetDefaultImage() = 0;
  virtual SImage* GetSecondImage();
  virtual SImage* GetLoadedImage();
  virtual BOOL HasSecondImage() { return FALSE; }

  // The picture to draw now: the second, else the loaded one, else the
  // default picture.
  SImage* GetImage() OLVO_EXCLUDES(m_imageLock);

  const CString& GetKey() const { return m_key; }
  IBindingImageDelegate* GetOwner() const { return m_owner; }
  void SetOwner(IBindingImageDelegate* owner) { m_owner = owner; }
  BOOL IsLoadable() const { return m_loadable.load(); }
  void SetLoadable(BOOL loadable) { m_loadable.store(loadable); }

  // Deletes both pictures (eviction). User-interface thread.
  void DropPictures();

 protected:
  // Stores a produced picture, taking it over. A picture that is already
  // there is kept and the new one deleted: the user-interface thread may be
  // drawing the one it has, and only it ever deletes pictures.
  void SetLoadedImage(SImage* image);
  void SetSecondImage(SImage* image);

 private:
  void Request(BOOL async, int kind) OLVO_EXCLUDES(m_imageLock);
  void StoreOnce(bool second, SImage* image) OLVO_EXCLUDES(m_imageLock);

  std::atomic<int> m_refs{0};
  IBindingImageDelegate* m_owner = nullptr;
  const CString m_key;
  olvo::Mutex m_imageLock;
  SImage* m_image OLVO_GUARDED_BY(m_imageLock) = nullptr;        // owned
  SImage* m_secondImage OLVO_GUARDED_BY(m_imageLock) = nullptr;  // owned
  std::atomic<BOOL> m_loadable{TRUE};
};

// The binding images whose pictures are held in memory, least recently
// requested first. Each entry holds a reference. User-interface thread only
// (debug builds check it).
class SBindingImageBuffer {
 public:
  SBindingImageBuffer() = default;
  ~SBindingImageBuffer();
  SBindingImageBuffer(const SBindingImageBuffer&) = delete;
  SBindingImageBuffer& operator=(const SBindingImageBuffer&) = delete;

  // The process-wide buffer (capacity 20 until a view raises it).
  static SBindingImageBuffer& Instance();

  // Makes the image the most recent entry, evicting beyond the capacity.
  void Touch(SBindingImage* image);
  // Drops the pictures and the reference of the least recent entry.
  void EvictOldest();
  void Clear();

  int GetCapacity() const { return m_capacity; }
  void SetCapacity(int capacity) { m_capacity = capacity; }
  int GetCount() const { return static_cast<int>(m_entries.size()); }
  BOOL Contains(SBindingImage* image) const { return m_index.count(image) ? TRUE : FALSE; }

 private:
  int m_capacity = 20;
  std::list<SBindingImage*> m_entries;  // least recent first
  std::unordered_map<SBindingImage*, std::list<SBindingImage*>::iterator> m_index;
};
