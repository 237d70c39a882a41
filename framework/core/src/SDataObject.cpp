/*
 * Holds a file list and a text along with the formats they can be had in; setting either offers
 * its formats, each listed only once.
 */
#include "framework/SDataObject.h"

#include <algorithm>

BOOL SDataObject::IsFormatAvailable(UINT format) const {
  return std::find(m_formats.begin(), m_formats.end(), format) != m_formats.end() ? TRUE : FALSE;
}

void SDataObject::Offer(UINT format) {
  if (!IsFormatAvailable(format)) m_formats.push_back(format);
}

void SDataObject::SetFileList(const std::vector<CString>& files) {
  m_files = files;
  Offer(CF_HDROP);
}

void SDataObject::SetText(const CString& text) {
  m_text = text;
  Offer(CF_TEXT);
  Offer(CF_UNICODETEXT);
}
