#pragma once
// CXMLParser: reads an XML document (a file or a reply held in memory) into
// a tree of plain node records with wide texts, so the web-service client
// can walk replies by element name without touching the XML library.
// A parser is used by one thread at a time.
#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "olvo/cstring.h"

// Items kept in insertion order, each also found by name; with several
// items of one name, Find gives the one added last.
template <class T>
class XmlCollection {
 public:
  void Add(const CString& name, T value) {
    m_index[name] = m_items.size();
    m_items.emplace_back(name, std::move(value));
  }
  int GetCount() const { return static_cast<int>(m_items.size()); }
  const CString& GetNameAt(int i) const { return m_items.at(static_cast<size_t>(i)).first; }
  const T& GetAt(int i) const { return m_items.at(static_cast<size_t>(i)).second; }
  const T* Find(const CString& name) const {
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_items[it->second].second;
  }
  void RemoveAll() {
    m_items.clear();
    m_index.clear();
  }

 private:
  std::vector<std::pair<CString, T>> m_items;
  std::unordered_map<CString, size_t> m_index;
};

// One element: its name, the text of its first child when that is a text
// (or CDATA) node, its attributes and its child elements. A node owns its
// children.
struct XmlNode {
  XmlNode() = default;
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

  CString name;
  CString text;
  XmlCollection<CString> attributes;
  XmlCollection<std::unique_ptr<XmlNode>> children;
  // Index of the next child to hand out while walking (see NextChild).
  int cursor = 0;

  // The child at `cursor`, raising it; null at the end.
  XmlNode* NextChild() {
    if (cursor < 0 || cursor >= children.GetCount()) return nullptr;
    return children.GetAt(cursor++).get();
  }
  void Clear() {
    name.Empty();
    text.Empty();
    attributes.RemoveAll();
    children.RemoveAll();
    cursor = 0;
  }
};

class CXMLParser {
 public:
  CXMLParser() = default;
  virtual ~CXMLParser() = default;

  // Reads the file at `path` into `root` (emptied first). `condenseWhiteSpace`
  // folds runs of white space in texts. False when the file cannot be read
  // or is not well-formed XML; `root` is then left empty.
  bool Load(const CString& path, XmlNode* root, bool condenseWhiteSpace);
  // The same for a document held in memory (UTF-8).
  bool LoadText(std::string_view xml, XmlNode* root, bool condenseWhiteSpace);
};
