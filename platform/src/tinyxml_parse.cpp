/*
 * Parses text into a TinyXML document under a chosen white-space mode; that mode is process-wide,
 * so one lock covers set, parse and restore.
 */
#include "olvo/tinyxml_parse.h"

#include <tinyxml.h>

#include "olvo/mutex.h"

namespace olvo {

void ParseTinyXml(TiXmlDocument& doc, const char* text, bool condenseWhiteSpace) {
  static Mutex lock;
  MutexLock guard(lock);
  const bool previous = TiXmlBase::IsWhiteSpaceCondensed();
  TiXmlBase::SetCondenseWhiteSpace(condenseWhiteSpace);
  doc.Parse(text, nullptr, TIXML_ENCODING_UTF8);
  TiXmlBase::SetCondenseWhiteSpace(previous);
}

}  // namespace olvo
