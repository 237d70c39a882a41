#pragma once
// One tag parser of libmediainfo, through the library's C interface, which
// is made to be opened at run time: the library (with libcurl and the
// libraries both bring) is loaded the first time any parser is made, so a
// program that reads no tags never loads it.
//
// Each parser belongs to one thread at a time; parsers on several threads
// take no lock of ours.
#include <cstddef>
#include <string>

// The parser's kinds of stream (its own numbering).
enum class MediaStream { General = 0, Video = 1, Audio = 2, Image = 5 };

class MediaParser {
 public:
  MediaParser();
  ~MediaParser();
  MediaParser(const MediaParser&) = delete;
  MediaParser& operator=(const MediaParser&) = delete;

  // False when the library could not be loaded (said once, in the log and
  // on the standard error): nothing then opens, and every value is empty.
  bool IsUsable() const { return m_handle != nullptr; }
  // A parser option, as the parser's own Option ("Cover_Data", "base64").
  void Option(const wchar_t* name, const wchar_t* value);
  // Parses the file; false when it cannot be opened or parsed.
  bool Open(const std::wstring& path);
  void Close();
  // The value `parameter` ("Duration", "Album") of the `number`th stream of
  // that kind; empty when there is none.
  std::wstring Get(MediaStream kind, size_t number, const wchar_t* parameter);
  // How many streams of that kind the file has.
  size_t Count(MediaStream kind);

 private:
  void* m_handle = nullptr;
};
