#pragma once
// The debug-output sink: where trace lines go instead of a debugger. Each
// call hands one complete line to write(2) on stderr, one caller at a time,
// so lines of different threads never interleave, however long. Tests
// capture the lines instead.
#include <string>
#include <string_view>
#include <vector>

namespace olvo {

// Writes `line` (UTF-8, already terminated as the caller wants) as one unit.
void DebugOutput(std::string_view line);
void DebugOutput(std::wstring_view line);

// While an instance lives, lines go to it instead of stderr (one capture at
// a time, process-wide). Thread-safe.
class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  std::vector<std::string> Lines() const;  // each as written, terminators included
  std::string Text() const;                // everything, concatenated
  void Clear();

  void Append(std::string_view line);  // used by the sink

 private:
  struct State;
  State* m_state;  // owned
};

}  // namespace olvo
