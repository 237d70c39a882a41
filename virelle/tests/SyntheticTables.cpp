/*
 * Builds string-table documents in memory for the tests. MakeResx writes a fixed head, then one
 * data element per entry in the order given, with key and text passed through Escape. Nothing is
 * sorted or merged, so repeated keys reach the reader.
 */
#include "SyntheticTables.h"

namespace virelle_test {

namespace {
// Going byte by byte leaves UTF-8 whole, since its multi-byte sequences contain no ASCII bytes.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

std::string MakeResx(const Entries& entries) {
  std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root>\r\n"
      "  <xsd:schema id=\"root\" xmlns=\"\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
      "    <xsd:element name=\"root\" />\r\n  </xsd:schema>\r\n"
      "  <resheader name=\"resmimetype\"><value>text/microsoft-resx</value></resheader>\r\n"
      "  <resheader name=\"version\"><value>2.0</value></resheader>\r\n"
      "  <resheader name=\"reader\"><value>reader</value></resheader>\r\n"
      "  <resheader name=\"writer\"><value>writer</value></resheader>\r\n";
  for (const auto& [key, text] : entries) {
    xml += "  <data name=\"" + Escape(key) + "\" xml:space=\"preserve\">\r\n    <value>" + Escape(text) +
           "</value>\r\n  </data>\r\n";
  }
  xml += "</root>\r\n";
  return xml;
}

}  // namespace virelle_test
