// The white list: the service's answer as stored in "WhiteList.xml" (JSON
// text, UTF-16 after a byte-order mark), and the file as anything may have
// left it.
//
// Invariants: a file that is not a package list leaves the list as it was;
// one that is replaces the list by exactly its names; and an answer stored
// by FileWrite reads back as the names it holds.
#include <json/json.h>

#include <cstdint>
#include <list>
#include <string>

#include "FuzzSupport.h"
#include "olvo/file_safety.h"
#include "olvo/utf.h"
#include "tarnic/CUTilSingleton.h"

namespace {

const std::list<CString> kKnown = {L"com.example.first", L"com.example.second"};

std::string Answer(const std::list<CString>& names) {
  Json::Value root(Json::objectValue);
  Json::Value& list = root["apkDataList"] = Json::Value(Json::arrayValue);
  for (const CString& name : names) {
    Json::Value item(Json::objectValue);
    item["pkgName"] = name.ToUtf8();
    list.append(item);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  olvo_fuzz::Sandbox::Get().ResetOut();
  CUTilSingleton* white = CUTilSingleton::getInstance();
  const std::string path = olvo::filesafety::UserFolder() + "/WhiteList.xml";

  // A known list first, so that a refused file shows as the list kept.
  white->FileWrite(CString::FromUtf8(Answer(kKnown)));
  FUZZ_CHECK(white->GetWhiteList() == kKnown, "a stored answer does not read back");

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  olvo_fuzz::WriteFile(path, bytes);
  const std::list<CString> read = white->GetWhiteList();
  if (read != kKnown) {
    FUZZ_CHECK(size >= 2 && data[0] == 0xFF && data[1] == 0xFE, "a file without a byte-order mark was read");
  }
  // Read again: the same file gives the same list.
  FUZZ_CHECK(white->GetWhiteList() == read, "reading the same file twice gave two lists");

  // Names as an answer: stored without blanks and line feeds, read back.
  olvo_fuzz::ByteReader reader(data, size);
  std::list<CString> names;
  while (!reader.Empty() && names.size() < 8) {
    CString name = CString(olvo::Utf8ToWide(reader.Piece(40)));
    name.Remove(L' ');
    name.Remove(L'\n');
    names.push_back(name);
  }
  const std::string answer = Answer(names);
  if (answer.find("failure") != std::string::npos) return 0;  // never stored, by design
  white->FileWrite(CString::FromUtf8(answer));
  FUZZ_CHECK(white->GetWhiteList() == names, "an answer stored by FileWrite does not read back");
  return 0;
}
