#pragma once
// Rows of the framework's lists and tables. An SItem maps field names (the
// column keys: "FilePath", "Title", "PlayLength", "Image" ...) to typed
// values; field names are case-sensitive.
#include <atomic>
#include <map>

#include "olvo/cstring.h"
#include "olvo/types.h"

class SBindingImage;

// The typed value of one field. Copies copy every member; the picture
// binding pointer is copied without a reference (the item list releases the
// one reference a row's "Image" value stands for when the row leaves it).
class SItemData {
 public:
  enum Kind { kNone = 0, kText = 1, kInt = 2, kInt64 = 3, kObject = 4 };

  SItemData() = default;
  SItemData(const CString& text_) : text(text_), kind(kText) {}  // NOLINT: implicit, like a value
  SItemData(const wchar_t* text_) : text(text_), kind(kText) {}  // NOLINT
  explicit SItemData(UINT64 value) : value64(value), kind(kInt64) {}
  virtual ~SItemData() = default;
  SItemData(const SItemData&) = default;
  SItemData& operator=(const SItemData&) = default;

  // An integer value; the text is emptied.
  void SetInt(int value_) {
    text.Empty();
    value = value_;
    kind = kInt;
  }
  // A picture binding on which the caller has taken one reference.
  void SetObject(SBindingImage* object_) {
    text.Empty();
    value = 0;
    object = object_;
    kind = kObject;
  }
  // The text member, whatever the kind (empty for numbers and objects).
  CString GetString() const { return text; }

  CString text;
  int value = 0;
  SBindingImage* object = nullptr;
  UINT64 value64 = 0;
  int kind = kNone;
};

// One row. Lookups through Find never add a field, so a reader can never
// change a row that another thread is sorting.
class SItem : public std::map<CString, SItemData> {
 public:
  SItem() = default;
  virtual ~SItem() = default;
  SItem(const SItem&) = delete;
  SItem& operator=(const SItem&) = delete;

  // Adds the field unless the row has it; an existing field keeps its value.
  void SetValue(const CString& name, const SItemData& value);
  // Replaces every field with a copy of the other row's (not the count).
  void CopyFrom(const SItem& other);
  // The field's value, or null when the row lacks it.
  const SItemData* Find(const CString& name) const;
  // The field's text; empty when the row lacks the field.
  CString GetText(const CString& name) const;

  // The list holds one reference; snapshots take more. The last release
  // deletes the row. Any thread.
  void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  int GetRefCount() const { return m_refs.load(); }

  // The row stands for one reference of the picture under "Image", given
  // up when the row is deleted: a snapshot that still holds the row after
  // it left its list can still draw the picture.
  void HoldPictureReference() { m_holdsPicture = true; }

 private:
  std::atomic<int> m_refs{0};
  bool m_holdsPicture = false;
};
