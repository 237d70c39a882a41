#pragma once
// The media property readers: the album, artist and playing time of music
// files, and the frame size of pictures and videos, read with libmediainfo
// into a caller's MediaProperties record under fixed keys.
//
// Any thread may call them; each call uses its own reader and takes no lock.
// A file that is missing or cannot be parsed leaves the record as it was.
#include <map>
#include <memory>

#include "olvo/cstring.h"
#include "olvo/types.h"

// The caller's record: values under fixed keys ("Album", "Artist",
// "PlayLength", "Width", "Height", "Resolution"), and the file to read.
struct MediaProperties {
  std::map<CString, CString> values;
  CString filePath;

  // A key already present keeps its value.
  void Insert(const CString& key, const CString& value) { values.emplace(key, value); }
  // The value under `key`, empty when absent.
  CString Get(const CString& key) const {
    auto it = values.find(key);
    return it == values.end() ? CString() : it->second;
  }
};

class SMediaInfo {
 public:
  // Writes "Album", "Artist" and "PlayLength"; other values stay.
  static BOOL ReadMusicProperties(MediaProperties& record);
  // Empties the values, then writes "PlayLength", "Width", "Height" and
  // "Resolution".
  static BOOL ReadPictureVideoProperties(MediaProperties& record);

  // "mm:ss" with at least two digits each; minutes are not folded into hours.
  static CString FormatPlayLength(int seconds);
};

// Reads one file's properties; made for one call. Each getter caches what it
// read, inserts its key into the record and returns the value.
class CMediaPropertyReader {
 public:
  CMediaPropertyReader();
  ~CMediaPropertyReader();
  CMediaPropertyReader(const CMediaPropertyReader&) = delete;
  CMediaPropertyReader& operator=(const CMediaPropertyReader&) = delete;

  // FALSE for an empty path, a missing file, or one the parser cannot open
  // (logged).
  BOOL Open(const CString& path);

  CString GetAlbum(MediaProperties& record);
  CString GetArtist(MediaProperties& record);
  int GetPlayLength(MediaProperties& record);  // seconds
  int GetWidth(MediaProperties& record);       // pixels
  int GetHeight(MediaProperties& record);      // pixels
  CString GetResolution(MediaProperties& record);  // "W × H", or empty when either is 0

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  CString m_path;
  CString m_album;
  CString m_artist;
  int m_seconds = 0;
  int m_width = 0;
  int m_height = 0;
  bool m_albumRead = false;
  bool m_artistRead = false;
  bool m_secondsRead = false;
};
