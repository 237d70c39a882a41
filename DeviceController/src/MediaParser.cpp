#include "devicecontroller/MediaParser.h"

#include <MediaInfo/MediaInfo_Const.h>

#include "olvo/on_demand_library.h"
#include "tarnic/Log.h"

static_assert(static_cast<int>(MediaStream::General) == MediaInfoLib::Stream_General);
static_assert(static_cast<int>(MediaStream::Video) == MediaInfoLib::Stream_Video);
static_assert(static_cast<int>(MediaStream::Audio) == MediaInfoLib::Stream_Audio);
static_assert(static_cast<int>(MediaStream::Image) == MediaInfoLib::Stream_Image);

namespace {

// The functions of the library's C interface (MediaInfo_*, the wide-text
// ones), as its own loader declares them.
struct MediaInfoApi {
  void* (*create)() = nullptr;
  void (*destroy)(void*) = nullptr;
  size_t (*open)(void*, const wchar_t*) = nullptr;
  void (*close)(void*) = nullptr;
  const wchar_t* (*get)(void*, int kind, size_t number, const wchar_t* parameter, int infoKind,
                        int searchKind) = nullptr;
  size_t (*count)(void*, int kind, size_t number) = nullptr;
  const wchar_t* (*option)(void*, const wchar_t* name, const wchar_t* value) = nullptr;
};

// The library, loaded the first time a parser is made; null (said once)
// when it cannot be loaded.
const MediaInfoApi* LoadMediaInfo() {
  static const MediaInfoApi* const api = []() -> const MediaInfoApi* {
    static olvo::OnDemandLibrary library(OLVO_MEDIAINFO_LIBRARY);
    static MediaInfoApi table;
    library.Bind(table.create, "MediaInfo_New");
    library.Bind(table.destroy, "MediaInfo_Delete");
    library.Bind(table.open, "MediaInfo_Open");
    library.Bind(table.close, "MediaInfo_Close");
    library.Bind(table.get, "MediaInfo_Get");
    library.Bind(table.count, "MediaInfo_Count_Get");
    library.Bind(table.option, "MediaInfo_Option");
    if (!library.IsUsable()) {
      TLOG(3, L"no media properties can be read: %S", library.Error());
      return nullptr;
    }
    // The parser's process-wide configuration is set up by the first
    // parser; made here, once, before any thread makes its own, so that
    // readers on many threads never race on it.
    table.destroy(table.create());
    return &table;
  }();
  return api;
}

}  // namespace

MediaParser::MediaParser() {
  if (const MediaInfoApi* api = LoadMediaInfo()) m_handle = api->create();
}

MediaParser::~MediaParser() {
  if (m_handle != nullptr) LoadMediaInfo()->destroy(m_handle);
}

void MediaParser::Option(const wchar_t* name, const wchar_t* value) {
  if (m_handle != nullptr) (void)LoadMediaInfo()->option(m_handle, name, value);
}

bool MediaParser::Open(const std::wstring& path) {
  return m_handle != nullptr && LoadMediaInfo()->open(m_handle, path.c_str()) != 0;
}

void MediaParser::Close() {
  if (m_handle != nullptr) LoadMediaInfo()->close(m_handle);
}

std::wstring MediaParser::Get(MediaStream kind, size_t number, const wchar_t* parameter) {
  if (m_handle == nullptr) return std::wstring();
  const wchar_t* value = LoadMediaInfo()->get(m_handle, static_cast<int>(kind), number, parameter,
                                              MediaInfoLib::Info_Text, MediaInfoLib::Info_Name);
  return value != nullptr ? std::wstring(value) : std::wstring();
}

size_t MediaParser::Count(MediaStream kind) {
  // The parser's own default: all the streams of that kind.
  return m_handle != nullptr ? LoadMediaInfo()->count(m_handle, static_cast<int>(kind), static_cast<size_t>(-1)) : 0;
}
