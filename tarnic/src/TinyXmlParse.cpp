#include "TinyXmlParse.h"

#include <tinyxml.h>

#include <mutex>
#include <string>

namespace tarnic {

bool ParseXml(TiXmlDocument& doc, std::string_view text, bool condenseWhiteSpace) {
  static std::mutex lock;
  const std::string terminated(text);
  std::lock_guard guard(lock);
  const bool previous = TiXmlBase::IsWhiteSpaceCondensed();
  TiXmlBase::SetCondenseWhiteSpace(condenseWhiteSpace);
  doc.Parse(terminated.c_str(), nullptr, TIXML_ENCODING_UTF8);
  TiXmlBase::SetCondenseWhiteSpace(previous);
  return !doc.Error() && doc.RootElement() != nullptr;
}

}  // namespace tarnic
