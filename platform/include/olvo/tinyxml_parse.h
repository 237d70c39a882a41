#pragma once
// TinyXML keeps its white-space condensing in one process-wide switch that a
// parse reads all along. Every parse of the process, whichever library makes
// it, goes through here: the switch is set and the text parsed under one
// lock, and the switch is put back afterwards.
class TiXmlDocument;

namespace olvo {

// Parses the zero-terminated UTF-8 `text` into `doc`. With
// `condenseWhiteSpace` runs of white space in a text become one blank and
// leading and trailing white space is dropped; without it texts are kept as
// they stand. The caller reads the outcome from `doc`.
void ParseTinyXml(TiXmlDocument& doc, const char* text, bool condenseWhiteSpace);

}  // namespace olvo
