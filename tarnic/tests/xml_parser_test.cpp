// Reading replies into node trees.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "olvo/testing/UserSandbox.h"
#include "tarnic/XMLParser.h"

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
  for (const char* bad : {"", "not xml at all", "<R><A>x</A>", "<R><A>x</R>", "\x01\x02\xff"}) {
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

struct NestingCase {
  const char* name;
  std::string xml;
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
  std::thread([&] { loaded = CXMLParser().LoadText(GetParam().xml, &root, true); }).join();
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
        NestingCase{"DeepClosed", Nested(200000, true), false},
        NestingCase{"DeepUnclosed", Nested(200000, false), false},
        NestingCase{"DeepUnderSiblings", "<R><S/>" + Nested(100000, true) + "</R>", false},
        NestingCase{"ModeratelyDeep", Nested(200, true), true},
        // Markup that opens nothing does not count as nesting.
        NestingCase{"ManySiblings", "<R>" + Repeated("<a/><b x=\"1\" />", 50000) + "</R>", true},
        NestingCase{"TagsInsideCdata", "<R><![CDATA[" + Nested(100000, false) + "]]></R>", true},
        NestingCase{"TagsInsideComment", "<R><!--" + Nested(100000, false) + "--></R>", true},
        NestingCase{"QuotedBracket", "<R a=\"x>y\" b='/>'>" + Nested(100, true) + "</R>", true}),
    [](const auto& info) { return std::string(info.param.name); });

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
