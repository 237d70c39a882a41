/*
 * Rows of named values with a shared reference count, whose last release also gives up the picture
 * reference a row holds.
 */
#include "framework/SItemData.h"

#include "framework/SBindingImage.h"

void SItem::SetValue(const CString& name, const SItemData& value) { emplace(name, value); }

void SItem::CopyFrom(const SItem& other) {
  clear();
  for (const auto& field : other) emplace_hint(end(), field.first, field.second);
}

const SItemData* SItem::Find(const CString& name) const {
  auto it = find(name);
  return it == end() ? nullptr : &it->second;
}

CString SItem::GetText(const CString& name) const {
  const SItemData* value = Find(name);
  return value ? value->text : CString();
}

void SItem::Release() {
  // The value returned is the count before the subtraction, so 1 means the last reference; acq_rel
  // makes other threads' earlier writes visible before the delete.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (m_holdsPicture) {
    // Made once: a large delete releases thousands of rows.
    static const CString kImage(L"Image");
    if (const SItemData* image = Find(kImage); image && image->object) image->object->Release();
  }
  delete this;
}
