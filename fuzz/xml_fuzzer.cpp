// The XML entry point: a service reply read by CXMLParser, and the same
// bytes as the settings file "setting.xml" read by SSetting::Load.
//
// Invariants: the parser refuses what it cannot parse safely, and nothing
// it accepts lies deeper than its nesting limit (a deeper document could
// overflow the stack of a later walk); reading a reply takes time in
// proportion to its length, whatever its shape (a flood of attributes on
// one element once took time in proportion to its square); a settings file
// that does not load is set aside byte for byte and nothing takes its
// place; one that loads is left as it was, and saving it and loading it
// again gives the same sections, keys and values.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "tarnic/SSetting.h"
#include "XMLParser.h"

namespace {

using olvo_fuzz::Sandbox;
using olvo_fuzz::Tree;

// The parser's promise: documents nested deeper than this are refused.
constexpr size_t kNestingLimit = 256;

size_t Depth(XmlNode& root) {
  size_t deepest = 0;
  std::vector<std::pair<XmlNode*, size_t>> open{{&root, 1}};
  while (!open.empty()) {
    auto [node, depth] = open.back();
    open.pop_back();
    deepest = std::max(deepest, depth);
    for (int i = 0; i < node->children.GetCount(); ++i) open.emplace_back(node->children.GetAt(i).get(), depth + 1);
  }
  return deepest;
}

// Runs of white space as one blank, none at the ends: loading condenses
// texts, and a blank that was written as a character reference comes back
// condensed on the next load.
CString Condensed(const CString& text) {
  std::wstring out;
  for (wchar_t c : text.str()) {
    const bool blank = c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
    if (!blank) {
      out += c;
    } else if (!out.empty() && out.back() != L' ') {
      out += L' ';
    }
  }
  if (!out.empty() && out.back() == L' ') out.pop_back();
  return CString(out);
}

std::vector<std::map<CString, CString>> Sections(SSetting& setting) {
  std::vector<std::map<CString, CString>> sections;
  for (SettingChild* child = setting.GetFirstPosition(); child; child = setting.GetNext()) {
    std::map<CString, CString> values;
    for (const auto& [key, value] : child->Values()) values[key] = Condensed(value);
    sections.push_back(std::move(values));
  }
  return sections;
}

// What reading one input as a reply may take, in processor time spent in
// this thread's own code: a fixed part, and a part per byte far above
// what the reader takes on any input it reads in linear time, even in a
// sanitizer build. User time only, so that neither a loaded machine nor
// the kernel's work for this thread (page faults, reclaim) counts.
constexpr int64_t kFixedUs = 250'000;
constexpr int64_t kPerByteUs = 10;

int64_t ThreadUserUs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<int64_t>(usage.ru_utime.tv_sec) * 1'000'000 + usage.ru_utime.tv_usec;
}

// Reads `bytes` as a reply, condensed and not, checking what each reading
// gives; returns the user time the two readings took.
int64_t ReadAsReply(const std::string& bytes) {
  const int64_t started = ThreadUserUs();
  for (bool condense : {true, false}) {
    XmlNode root;
    if (CXMLParser().LoadText(bytes, &root, condense)) {
      FUZZ_CHECK(Depth(root) <= kNestingLimit, "a reply nested " + std::to_string(Depth(root)) + " levels deep was parsed");
    } else {
      FUZZ_CHECK(root.name.IsEmpty() && root.children.GetCount() == 0, "a refused reply left a tree behind");
    }
  }
  return ThreadUserUs() - started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const int64_t bound = kFixedUs + kPerByteUs * static_cast<int64_t>(size);
  int64_t spent = ReadAsReply(bytes);
  // A reading the scheduler or a page-in got in the way of shows once; a
  // reading that grows faster than its input shows every time.
  if (spent > bound) spent = std::min(spent, ReadAsReply(bytes));
  FUZZ_CHECK(spent <= bound,
             "reading the reply took " + std::to_string(spent) + " us for " + std::to_string(size) + " bytes");

  Sandbox& box = Sandbox::Get();
  box.ResetOut();
  const std::string path = box.Out() + "/setting.xml";
  olvo_fuzz::WriteFile(path, bytes);
  SSetting setting;
  const int loaded = setting.Load(CString::FromUtf8(path), 0);
  const Tree after = olvo_fuzz::ReadTree(box.Out());
  if (loaded != 1) {
    FUZZ_CHECK(after.size() == 1 && after.begin()->first.rfind("setting.xml.corrupt-", 0) == 0 &&
                   after.begin()->second == "f:" + bytes,
               "a settings file that did not load was not set aside as it was");
    FUZZ_CHECK(setting.GetFirstPosition() != nullptr, "a settings file that did not load left no defaults");
    return 0;
  }
  FUZZ_CHECK(after == Tree({{"setting.xml", "f:" + bytes}}), "loading the settings file changed it");
  FUZZ_CHECK(setting.Save() == 1, "a loaded settings file could not be saved");
  SSetting reloaded;
  FUZZ_CHECK(reloaded.Load(CString::FromUtf8(path), 0) == 1, "a saved settings file does not load");
  FUZZ_CHECK(Sections(reloaded) == Sections(setting), "saving and loading again changed the settings");
  return 0;
}
