// Every picture path written in the sources must be a file the build
// painted into bin/res, letter case included, and a path under "\image"
// must have its double-resolution copy too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Folders of the programs' own code; tests and tools write their own
// pictures.
const char* const kCodeFolders[] = {"framework", "core", "app", "updater", "crashreport", "tarnic", "virelle",
                                    "DeviceController", "platform"};

bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".h";
}

bool UnderTests(const fs::path& p) {
  for (const auto& part : p) {
    if (part == "tests" || part == "testing" || part == "bench") return true;
  }
  return false;
}

// Literal paths such as "\\res\\tooltip\\x.png" as written in C++ source,
// returned with single backslashes.
std::set<std::string> PicturePathsInSources() {
  std::set<std::string> paths;
  const std::regex literal(R"re("(\\\\res\\\\[^"]*?\.png)")re");
  for (const char* folder : kCodeFolders) {
    const fs::path root = fs::path(OLVO_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || !IsSource(entry.path()) || UnderTests(entry.path())) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (std::sregex_iterator it(s.begin(), s.end(), literal), end; it != end; ++it) {
        std::string path = (*it)[1];
        std::string single;
        for (size_t i = 0; i < path.size(); ++i) {
          single += path[i];
          if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') ++i;
        }
        paths.insert(single);
      }
    }
  }
  return paths;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// An exact-case lookup: each component must be listed by its folder as
// written (stat alone would do on a case-sensitive file system; this also
// holds where it is not).
bool ExistsExactly(const std::string& relative) {
  fs::path at = OLVO_RES_PARENT_DIR;
  for (const auto& part : fs::path(relative).relative_path()) {
    bool found = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(at, ec)) {
      if (entry.path().filename() == part) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    at /= part;
  }
  return fs::is_regular_file(at);
}

TEST(ResPicturesTest, EveryPicturePathInTheCodeWasPainted) {
  const std::set<std::string> paths = PicturePathsInSources();
  ASSERT_TRUE(paths.count("\\res\\tooltip\\tooltip_bottom_tail.png")) << "the scan found no picture path";
  for (const std::string& path : paths) {
    // A numbered sequence ("%d%d"): its first picture stands for it here;
    // the loading animation's own tests load every picture of each kind.
    const std::string file = ReplaceAll(ReplaceAll(path, "%d%d", "01"), "\\", "/");
    EXPECT_TRUE(ExistsExactly(file)) << path << " is not in " << OLVO_RES_PARENT_DIR << "/res";
    if (path.find("\\image") != std::string::npos) {
      const std::string doubled = ReplaceAll(ReplaceAll(ReplaceAll(path, "%d%d", "01"), "\\image", "\\image\\WQXGA"),
                                             "\\", "/");
      EXPECT_TRUE(ExistsExactly(doubled)) << path << " has no double-resolution copy";
    }
  }
}

TEST(ResPicturesTest, ALookupWithTheWrongCaseFails) {
  EXPECT_TRUE(ExistsExactly("/res/tooltip/tooltip_left_top.png"));
  EXPECT_FALSE(ExistsExactly("/res/Tooltip/tooltip_left_top.png"));
  EXPECT_FALSE(ExistsExactly("/res/tooltip/Tooltip_left_top.png"));
}

}  // namespace
