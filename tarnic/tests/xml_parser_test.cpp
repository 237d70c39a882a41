// Reading replies into node trees.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TinyXmlNesting.h"
#include "XMLParser.h"
#include "deep_xml.h"
#include "olvo/testing/UserSandbox.h"
#include "olvo/tinyxml_parse.h"

namespace {

class XmlParserTest : public olvotest::EnvSandbox {};

TEST_F(XmlParserTest, ElementsTextsAndAttributesInDocumentOrder) {
  CXMLParser parser;
  XmlNode root;
  ASSERT_TRUE(parser.LoadText(
      "<RESULT kind=\"fw\" n=\"2\"><ITEM>one</ITEM><OTHER/><ITEM>two</ITEM>"
      "<NAME>\xc3\xa4 \xe2\x82\xac</NAME></RESULT>",
      &root, true));
  EXPECT_EQ(root.name, CString(L"RESULT"));
  ASSERT_EQ(root.attributes.GetCount(), 2);
  EXPECT_EQ(root.attributes.GetNameAt(0), CString(L"kind"));
  EXPECT_EQ(*root.attributes.Find(L"n"), CString(L"2"));
  ASSERT_EQ(root.children.GetCount(), 4);
  std::vector<CString> walked;
  root.cursor = 0;
  while (XmlNode* child = root.NextChild()) walked.push_back(child->name + L"=" + child->text);
  EXPECT_EQ(walked, (std::vector<CString>{L"ITEM=one", L"OTHER=", L"ITEM=two", L"NAME=\u00e4 \u20ac"}));
  // By name, the one added last.
  EXPECT_EQ((*root.children.Find(L"ITEM"))->text, CString(L"two"));
}

TEST_F(XmlParserTest, TextComesOnlyFromAFirstTextChild) {
  CXMLParser parser;
  XmlNode root;
  ASSERT_TRUE(parser.LoadText("<R><A><!-- note -->after</A><B><C/>after</B>"
                              "<D><![CDATA[<ENG>\nHi & bye\n</ENG>]]></D></R>",
                              &root, true));
  EXPECT_EQ((*root.children.Find(L"A"))->text, CString());
  EXPECT_EQ((*root.children.Find(L"B"))->text, CString());
  EXPECT_EQ((*root.children.Find(L"D"))->text, CString(L"<ENG>\nHi & bye\n</ENG>"));
}

TEST_F(XmlParserTest, WhiteSpaceCondensingFollowsTheFlag) {
  CXMLParser parser;
  XmlNode root;
  ASSERT_TRUE(parser.LoadText("<R><A>  a \n  b  </A></R>", &root, true));
  EXPECT_EQ((*root.children.Find(L"A"))->text, CString(L"a b"));
  ASSERT_TRUE(parser.LoadText("<R><A>  a \n  b  </A></R>", &root, false));
  EXPECT_EQ((*root.children.Find(L"A"))->text, CString(L"  a \n  b  "));
}

TEST_F(XmlParserTest, BadInputLeavesAnEmptyRoot) {
  CXMLParser parser;
  XmlNode root;
  ASSERT_TRUE(parser.LoadText("<R><A>x</A></R>", &root, true));
  // The last ones end in a cut-off UTF-8 sequence, where the XML reader
  // would step past the end of the text: in a text, an attribute, a name
  // and the declaration.
  for (const char* bad : {"", "not xml at all", "<R><A>x</A>", "<R><A>x</R>", "\x01\x02\xff", "<R>\xda",
                          "<R a='\xf0", "<R\xe0", "<?xml version=\"1.0\xda"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parser.LoadText(bad, &root, true));
    EXPECT_TRUE(root.name.IsEmpty());
    EXPECT_EQ(root.children.GetCount(), 0);
    root.cursor = 0;
    EXPECT_EQ(root.NextChild(), nullptr);
  }
}

std::string Nested(size_t levels, bool closed) {
  std::string doc;
  for (size_t i = 0; i < levels; ++i) doc += "<a>";
  if (closed) {
    for (size_t i = 0; i < levels; ++i) doc += "</a>";
  }
  return doc;
}

// The document is made when its case runs: the large ones took a good part
// of the suite's start in every shard, whichever cases the shard runs.
struct NestingCase {
  const char* name;
  std::function<std::string()> xml;
  bool accepted;
};

void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.name; }

class XmlNestingTest : public testing::TestWithParam<NestingCase> {};

// A reply nested far deeper than any service sends is refused instead of
// overflowing the stack of the thread that reads it.
TEST_P(XmlNestingTest, DeepDocumentsAreRefusedWithoutACrash) {
  bool loaded = !GetParam().accepted;
  XmlNode root;
  // On a thread of its own, as the web-service client reads replies.
  std::thread([&] { loaded = CXMLParser().LoadText(GetParam().xml(), &root, true); }).join();
  EXPECT_EQ(loaded, GetParam().accepted);
  if (!GetParam().accepted) {
    EXPECT_EQ(root.children.GetCount(), 0);
  }
}

std::string Repeated(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, XmlNestingTest,
    testing::Values(
        NestingCase{"DeepClosed", [] { return Nested(200000, true); }, false},
        NestingCase{"DeepUnclosed", [] { return Nested(200000, false); }, false},
        NestingCase{"DeepUnderSiblings", [] { return "<R><S/>" + Nested(100000, true) + "</R>"; }, false},
        NestingCase{"ModeratelyDeep", [] { return Nested(200, true); }, true},
        // Markup that opens nothing does not count as nesting.
        NestingCase{"ManySiblings", [] { return "<R>" + Repeated("<a/><b x=\"1\" />", 50000) + "</R>"; }, true},
        NestingCase{"TagsInsideCdata", [] { return "<R><![CDATA[" + Nested(100000, false) + "]]></R>"; }, true},
        NestingCase{"TagsInsideComment", [] { return "<R><!--" + Nested(100000, false) + "--></R>"; }, true},
        NestingCase{"QuotedBracket", [] { return "<R a=\"x>y\" b='/>'>" + Nested(100, true) + "</R>"; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// "<R" with `count` distinct attributes on it, then `rest`.
std::string WithAttributes(size_t count, const std::string& rest) {
  std::string doc = "<R";
  for (size_t i = 0; i < count; ++i) doc += " a" + std::to_string(i) + "='" + std::to_string(i % 10) + "'";
  return doc + rest;
}

class XmlAttributeFloodTest : public testing::TestWithParam<NestingCase> {};

// The XML reader compares each attribute of an element with every earlier
// one: a flood of them on one element would keep the reading thread busy
// for minutes, so it is refused before it is parsed.
TEST_P(XmlAttributeFloodTest, FloodsAreRefusedUnparsed) {
  XmlNode root;
  EXPECT_EQ(CXMLParser().LoadText(GetParam().xml(), &root, true), GetParam().accepted);
  if (!GetParam().accepted) {
    EXPECT_TRUE(root.name.IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, XmlAttributeFloodTest,
    testing::Values(
        NestingCase{"OnTheRoot", [] { return WithAttributes(100000, "/>"); }, false},
        NestingCase{"OnAnInnerElement", [] { return "<S><T>" + WithAttributes(100000, "/>") + "</T></S>"; }, false},
        NestingCase{"CutShort", [] { return WithAttributes(100000, ""); }, false},
        // Many attributes spread over many elements are a reply like any other.
        NestingCase{"SpreadOverElements",
                    [] { return "<S>" + Repeated(WithAttributes(20, "/>"), 5000) + "</S>"; }, true},
        NestingCase{"AHundredOnOneElement", [] { return WithAttributes(100, "><V>1</V></R>"); }, true},
        // Markup that holds no attributes does not count.
        NestingCase{"InsideCdata", [] { return "<R><![CDATA[" + WithAttributes(100000, "/>") + "]]></R>"; }, true},
        NestingCase{"InsideAValue", [] { return "<R v='" + Repeated(" a=1", 100000) + "'/>"; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

class XmlDeepBehindTest : public testing::TestWithParam<tarnic_test::DeepBehind> {};

// However the nesting hides behind a node, the reply is refused unparsed.
TEST_P(XmlDeepBehindTest, ReplyIsRefusedWithoutACrash) {
  const std::string reply = "<R>" + GetParam().opening + tarnic_test::OpenElements(1000000);
  for (bool condense : {true, false}) {
    bool loaded = true;
    XmlNode root;
    std::thread([&] { loaded = CXMLParser().LoadText(reply, &root, condense); }).join();
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(root.name.IsEmpty());
    EXPECT_EQ(root.children.GetCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Nodes, XmlDeepBehindTest, testing::ValuesIn(tarnic_test::DeepBehindEachNode()),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.node; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

// The element tree TinyXML built, as deep as it got before it stopped.
size_t TreeDepth(const TiXmlNode& node) {
  size_t below = 0;
  for (const TiXmlNode* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
    below = std::max(below, TreeDepth(*child));
  }
  return below + (node.ToElement() != nullptr ? 1 : 0);
}

// The most attributes TinyXML put on one element.
size_t MostAttributes(const TiXmlNode& node) {
  size_t most = 0;
  if (const TiXmlElement* element = node.ToElement(); element != nullptr) {
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) ++most;
  }
  for (const TiXmlNode* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
    most = std::max(most, MostAttributes(*child));
  }
  return most;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Random documents built from the pieces where a reading can go astray:
// quotes, references, multi-byte characters, the starts and ends of every
// kind of node. Half are loose strings of pieces, half are element trees
// (all named "a", so that an element swallowed or invented on the way still
// meets a fitting end tag) with such pieces in their texts, values,
// comments and other nodes.
class TrickyXml {
 public:
  std::string Next() {
    std::string doc;
    if (m_rng() % 2 == 0) {
      for (int i = Between(1, 40); i > 0; --i) doc += Pick(kMarkup);
    } else {
      AddElement(doc, 1);
    }
    return doc;
  }

 private:
  static constexpr const char* kMarkup[] = {
      "<a>", "<a>", "<a>", "<a>", "<b c='1'>", "</a>", "</a>", "</a>", "</b>", "</a >", "<d/>", "<e f=\"g\"/>",
      "<?pi>", "<?pi?>", "<?xml version='1>'?>", "<?XML v>", "<!-->", "<!--", "-->", "<![CDATA[", "]]>",
      "<!DOCTYPE a>", "<!", "< ", "&#x", "x41;", "&#", "#1;", "&amp;", "&", ";", "\xf0", "\xe2\x82", "\xc3",
      "\xef\xbb\xbf", "\xf5", "\"", "'", "=", "h=", ">", "/>", "<", "/", " ", "\n", "t", "x"};
  static constexpr const char* kFiller[] = {
      "\xf0", "\xe2\x82", "\xc3", "&#x", "x41;", "&#", "#1;", "&lt;", "&", ";", "\"", "'", ">", "/>", "<",
      "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<!", "<a>", "</a>", " ", "\n", "t", "x", "="};

  int Between(int low, int high) { return low + static_cast<int>(m_rng() % static_cast<unsigned>(high - low + 1)); }
  template <size_t N>
  const char* Pick(const char* const (&from)[N]) { return from[m_rng() % N]; }
  std::string Filler() {
    std::string out;
    for (int i = Between(0, 4); i > 0; --i) out += Pick(kFiller);
    return out;
  }

  void AddElement(std::string& doc, int depth) {
    doc += "<a";
    for (int i = Between(0, 3); i > 0; --i) doc += " k" + std::to_string(i) + (i % 2 ? "=\"" : "='") + Filler() + (i % 2 ? "\"" : "'");
    doc += ">";
    for (int i = Between(0, 4); i > 0; --i) {
      switch (Between(0, 7)) {
        case 0:
        case 1:
        case 7:
          if (depth < 8) AddElement(doc, depth + 1);
          break;
        case 2: doc += Filler(); break;
        case 3: doc += "<!--" + Filler() + "-->"; break;
        case 4: doc += "<![CDATA[" + Filler() + "]]>"; break;
        case 5: doc += "<?pi " + Filler() + ">"; break;
        case 6: doc += "<?xml version='" + Filler() + "'?>"; break;
      }
    }
    doc += "</a>";
  }

  std::mt19937 m_rng{22};
};

// The nesting guard walks a document as TinyXML reads it: it must reach at
// least as deep as TinyXML does and count at least the attributes TinyXML
// puts on one element, and exactly as many of both when TinyXML reads the
// document to its end.
TEST(TinyXmlNestingTest, WalkReachesWhereTinyXmlReaches) {
  TrickyXml documents;
  int readToTheEnd = 0;
  int nested = 0;
  for (int round = 0; round < 40000; ++round) {
    const std::string doc = documents.Next();
    // TinyXML may read a few bytes past the end of a text cut short.
    const std::string padded = doc + std::string(8, '\0');
    for (bool condense : {true, false}) {
      TiXmlDocument parsed;
      olvo::ParseTinyXml(parsed, padded.c_str(), condense);
      const size_t reached = TreeDepth(parsed);
      const size_t attributes = MostAttributes(parsed);
      const tarnic::detail::TinyXmlShape walked =
          tarnic::detail::TinyXmlMeasure(padded.c_str(), doc.size(), condense, {1000, 1000});
      ASSERT_GE(walked.depth, reached) << Escaped(doc) << (condense ? " condensed" : " kept");
      ASSERT_GE(walked.attributes, attributes) << Escaped(doc) << (condense ? " condensed" : " kept");
      if (!parsed.Error()) {
        ASSERT_EQ(walked.depth, reached) << Escaped(doc) << (condense ? " condensed" : " kept");
        ASSERT_EQ(walked.attributes, attributes) << Escaped(doc) << (condense ? " condensed" : " kept");
        ++readToTheEnd;
        if (reached >= 3) ++nested;
      }
    }
  }
  // Enough of them must be read through, nested ones among them, or the
  // comparison proves little.
  EXPECT_GT(readToTheEnd, 10000);
  EXPECT_GT(nested, 1000);
}

TEST_F(XmlParserTest, LoadsFiles) {
  const std::string path = Root() + "/reply.xml";
  WriteFile(path, "<?xml version=\"1.0\"?>\n<R><V>1.2</V></R>\n");
  CXMLParser parser;
  XmlNode root;
  ASSERT_TRUE(parser.Load(CString::FromUtf8(path), &root, true));
  EXPECT_EQ((*root.children.Find(L"V"))->text, CString(L"1.2"));
  EXPECT_FALSE(parser.Load(CString::FromUtf8(Root() + "/missing.xml"), &root, true));
  EXPECT_EQ(root.children.GetCount(), 0);
}

}  // namespace
