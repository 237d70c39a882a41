/*
 * Reads the tags, playing time and frame size of a media file through MediaParser and puts them
 * into a record as text. A reader opens the file first; its getters then fetch their values on
 * first use, keep them and insert them into the record passed in. The two functions at the end tie
 * this together: they make a reader, open it on the record's path and call the getters they need.
 */
#include "devicecontroller/SMediaInfo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devicecontroller/MediaParser.h"
#include "tarnic/Log.h"

namespace {

// Conversion stops at the first character that is no digit, so "1920.5" gives 1920, and empty text
// gives 0.
int LeadingInt(const std::wstring& text) {
  return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

}  // namespace

struct CMediaPropertyReader::Impl {
  MediaParser parser;

  std::wstring General(const wchar_t* parameter) { return parser.Get(MediaStream::General, 0, parameter); }
  // The playing time of the main stream (the video, else the sound), which
  // the container's own figure may round or shorten.
  std::wstring Duration() {
    for (auto kind : {MediaStream::Video, MediaStream::Audio}) {
      if (parser.Count(kind) == 0) continue;
      std::wstring v = parser.Get(kind, 0, L"Duration");
      if (!v.empty()) return v;
    }
    return General(L"Duration");
  }
  // A frame dimension: the first video stream's, else the first picture's.
  std::wstring Frame(const wchar_t* parameter) {
    if (parser.Count(MediaStream::Video) > 0) {
      std::wstring v = parser.Get(MediaStream::Video, 0, parameter);
      if (!v.empty()) return v;
    }
    if (parser.Count(MediaStream::Image) > 0) return parser.Get(MediaStream::Image, 0, parameter);
    return std::wstring();
  }
};

CMediaPropertyReader::CMediaPropertyReader() = default;
CMediaPropertyReader::~CMediaPropertyReader() = default;

BOOL CMediaPropertyReader::Open(const CString& path) {
  if (path.IsEmpty()) return FALSE;
  struct stat st {};
  const std::string native = path.ToUtf8();
  if (stat(native.c_str(), &st) != 0) {
    TLOG(1, L"media properties of %s: %S", path, std::strerror(errno));
    return FALSE;
  }
  if (!S_ISREG(st.st_mode)) {
    TLOG(1, L"media properties of %s: not a file", path);
    return FALSE;
  }
  // The parser stays local until it has opened the file and found a format, so a failed Open
  // leaves m_impl and m_path as they were.
  auto impl = std::make_unique<Impl>();
  if (!impl->parser.Open(path.str())) {
    TLOG(2, L"media properties of %s: cannot be read", path);
    return FALSE;
  }
  // A file the parser recognises no format in (damaged, cut short, or not
  // media at all) gives no properties rather than empty ones.
  if (impl->General(L"Format").empty()) {
    TLOG(2, L"media properties of %s: no media format recognised", path);
    return FALSE;
  }
  m_impl = std::move(impl);
  m_path = path;
  return TRUE;
}

CString CMediaPropertyReader::GetAlbum(MediaProperties& record) {
  // Without an open file the flag stays unset: an empty album goes into the record, and a call
  // after a successful Open can still fetch it.
  if (m_impl && !m_albumRead) {
    m_album = CString(m_impl->General(L"Album"));
    m_albumRead = true;
  }
  record.Insert(L"Album", m_album);
  return m_album;
}

CString CMediaPropertyReader::GetArtist(MediaProperties& record) {
  if (m_impl && !m_artistRead) {
    // The track's contributing artist.
    m_artist = CString(m_impl->General(L"Performer"));
    m_artistRead = true;
  }
  record.Insert(L"Artist", m_artist);
  return m_artist;
}

int CMediaPropertyReader::GetPlayLength(MediaProperties& record) {
  if (m_impl && !m_secondsRead) {
    // Milliseconds, possibly with a fraction; whole seconds are shown.
    const std::wstring ms = m_impl->Duration();
    const double value = ms.empty() ? 0.0 : std::wcstod(ms.c_str(), nullptr);
    // "215040.7" gives 215 seconds. NaN, infinity, zero and negative figures give 0, and the upper
    // bound of 2e12 ms is 2e9 seconds, which still fits an int.
    m_seconds = std::isfinite(value) && value > 0 && value < 2e12 ? static_cast<int>(std::floor(value / 1000.0)) : 0;
    m_secondsRead = true;
  }
  record.Insert(L"PlayLength", SMediaInfo::FormatPlayLength(m_seconds));
  return m_seconds;
}

int CMediaPropertyReader::GetWidth(MediaProperties& record) {
  // Zero doubles as "not read yet", so a file without a width is asked again at the next call.
  if (m_impl && m_width == 0) m_width = LeadingInt(m_impl->Frame(L"Width"));
  if (m_width < 0) m_width = 0;
  record.Insert(L"Width", CString(std::to_wstring(m_width)));
  return m_width;
}

int CMediaPropertyReader::GetHeight(MediaProperties& record) {
  if (m_impl && m_height == 0) m_height = LeadingInt(m_impl->Frame(L"Height"));
  if (m_height < 0) m_height = 0;
  record.Insert(L"Height", CString(std::to_wstring(m_height)));
  return m_height;
}

CString CMediaPropertyReader::GetResolution(MediaProperties& record) {
  CString text;
  // Works from the stored figures alone, so GetWidth and GetHeight have to run before it; if
  // either is 0, an empty text is inserted.
  if (m_width > 0 && m_height > 0) text.Format(L"%d \u00D7 %d", m_width, m_height);
  record.Insert(L"Resolution", text);
  return text;
}

CString SMediaInfo::FormatPlayLength(int seconds) {
  if (seconds < 0) seconds = 0;
  CString text;
  // Minutes are not carried into hours: 3725 seconds gives 62:05.
  text.Format(L"%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

BOOL SMediaInfo::ReadMusicProperties(MediaProperties& record) {
  CMediaPropertyReader reader;
  if (!reader.Open(record.filePath)) return FALSE;
  reader.GetAlbum(record);
  reader.GetArtist(record);
  reader.GetPlayLength(record);
  return TRUE;
}

BOOL SMediaInfo::ReadPictureVideoProperties(MediaProperties& record) {
  CMediaPropertyReader reader;
  if (!reader.Open(record.filePath)) return FALSE;
  // Cleared only once the file has opened, so a file that cannot be read keeps the record's
  // earlier values.
  record.values.clear();
  reader.GetPlayLength(record);
  reader.GetWidth(record);
  reader.GetHeight(record);
  reader.GetResolution(record);
  return TRUE;
}
