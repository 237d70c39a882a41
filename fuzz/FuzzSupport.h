#pragma once
// Shared pieces of the fuzz targets: the invariant check, a reader that
// turns the fuzzer's bytes into choices, and a sandbox folder in which a
// target unpacks and writes, so that it can prove nothing landed outside
// its destination.
//
// Every target is one LLVMFuzzerTestOneInput. The same sources build into
// libFuzzer binaries (clang, OLVO_FUZZ=ON) and into plain programs that
// replay a corpus (the regular builds, registered as ctest tests).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace olvo_fuzz {

// Prints the broken invariant with the detail and aborts, so that libFuzzer
// (or the replay driver) reports the input that broke it.
[[noreturn]] void Fail(const char* condition, const char* file, int line, const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                            \
  do {                                                                           \
    if (!(condition)) ::olvo_fuzz::Fail(#condition, __FILE__, __LINE__, detail); \
  } while (0)

// Takes values from the front of the input; past its end every value is 0
// and every text empty.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool Empty() const { return m_at >= m_size; }
  size_t Left() const { return m_size - m_at; }
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  uint64_t U64() { return (static_cast<uint64_t>(U32()) << 32) | U32(); }
  // Up to `count` bytes.
  std::string Bytes(size_t count);
  // A piece whose length (at most `max`) comes first, in one byte.
  std::string Piece(size_t max = 255) { return Bytes(Byte() % (max + 1)); }
  std::string Rest() { return Bytes(Left()); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// The relative path ("a/b") an archive entry name stands for, "" for the
// destination itself, or nothing for a name that must be refused: absolute,
// a drive prefix, or a ".." part. "/" and "\" both separate.
std::optional<std::string> EntryPath(const std::string& name);

// Creates or replaces the file; fails the run when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);

// What a folder holds: relative path -> "d" for a folder, "f:" + content for
// a file, "l:" + target for a symbolic link, "?" for anything else.
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const std::string& folder);
// Adds each folder that leads to `path` ("a" and "a/b" for "a/b/c").
void AddLeadingFolders(Tree& tree, const std::string& path);

// A private folder for one fuzz process, removed at exit:
//   <root>/env/          HOME and the XDG folders point here
//   <root>/work/in/      where a target puts the input file
//   <root>/work/out/     the destination, emptied by ResetOut()
//   <root>/work/...      canaries beside the destination
// Lines of the debug output are captured and dropped, so that a run is not
// slowed down by (or buried in) the log of hostile input.
class Sandbox {
 public:
  static Sandbox& Get();

  const std::string& Root() const { return m_root; }
  std::string Env() const { return m_root + "/env"; }
  std::string In() const { return m_root + "/work/in"; }
  std::string Out() const { return m_root + "/work/out"; }

  // Writes the input file `name` under In() and returns its path.
  std::string PutInput(const std::string& name, std::string_view bytes);
  // Empties the destination (and drops captured log lines).
  void ResetOut();
  // Fails unless everything beside the destination and the input folder is
  // as it was: nothing was written through a ".." or a link.
  void CheckNothingOutside();
  // Fails when the destination holds anything but folders and regular
  // files: unpacking never makes links, devices or pipes. Returns what it
  // holds.
  Tree CheckOnlyPlainFiles();

 private:
  Sandbox();
  std::string m_root;
  Tree m_outside;  // the work folder's canaries as created
};

}  // namespace olvo_fuzz
