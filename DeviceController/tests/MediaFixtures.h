#pragma once
// Small media files written by the tests themselves: an MPEG audio file with
// an ID3v2 tag, an AVI video, PNG and JPEG pictures. Each is a few KB; the
// playing time of the audio file comes from its VBR header, so it can claim
// minutes without holding them.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline void Put32BE(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Put32LE(Bytes& b, uint32_t v) {
  for (int s = 0; s <= 24; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Put16LE(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutSyncSafe(Bytes& b, uint32_t v) {
  for (int s = 21; s >= 0; s -= 7) b.push_back(static_cast<uint8_t>((v >> s) & 0x7F));
}
// Byte by byte: GCC 12 misreads vector range inserts at -O3 (-Wstringop-overflow).
inline void PutText(Bytes& b, const std::string& s) {
  for (char c : s) b.push_back(static_cast<uint8_t>(c));
}
inline void Append(Bytes& b, const Bytes& more) {
  for (uint8_t c : more) b.push_back(c);
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// An ID3v2.4 text frame in UTF-8.
inline void PutId3TextFrame(Bytes& tag, const char id[4], const std::string& text) {
  PutText(tag, std::string(id, 4));
  PutSyncSafe(tag, static_cast<uint32_t>(text.size() + 1));
  tag.push_back(0);
  tag.push_back(0);
  tag.push_back(3);  // UTF-8
  PutText(tag, text);
}

// MPEG-1 Layer III, 128 kbit/s, 48 kHz, stereo: 384-byte frames of 24 ms.
// The first frame carries a "Xing" header whose frame count gives the
// playing time; the frames after it are silent.
inline Bytes MakeMp3(const std::string& album, const std::string& artist, int seconds, int audioFrames = 8) {
  Bytes file;
  if (!album.empty() || !artist.empty()) {
    Bytes frames;
    if (!album.empty()) PutId3TextFrame(frames, "TALB", album);
    if (!artist.empty()) PutId3TextFrame(frames, "TPE1", artist);
    PutText(file, "ID3");
    file.push_back(4);
    file.push_back(0);
    file.push_back(0);
    PutSyncSafe(file, static_cast<uint32_t>(frames.size()));
    Append(file, frames);
  }
  const size_t kFrameBytes = 384;
  const uint8_t header[4] = {0xFF, 0xFB, 0x94, 0x00};
  const uint32_t totalFrames = static_cast<uint32_t>(seconds) * 1000 / 24;
  Bytes xing(header, header + 4);
  xing.resize(4 + 32, 0);  // side information of a stereo MPEG-1 frame
  PutText(xing, "Xing");
  Put32BE(xing, 0x1);  // frame count present
  Put32BE(xing, totalFrames);
  xing.resize(kFrameBytes, 0);
  Append(file, xing);
  for (int i = 0; i < audioFrames; ++i) {
    Bytes frame(header, header + 4);
    frame.resize(kFrameBytes, 0);
    Append(file, frame);
  }
  return file;
}

inline void PutChunk(Bytes& b, const char id[4], const Bytes& body) {
  PutText(b, std::string(id, 4));
  Put32LE(b, static_cast<uint32_t>(body.size()));
  Append(b, body);
  if (body.size() % 2) b.push_back(0);
}
inline Bytes List(const char type[4], const Bytes& body) {
  Bytes b;
  PutText(b, std::string(type, 4));
  Append(b, body);
  return b;
}

// An uncompressed AVI of `width` × `height` at one frame per second, holding
// `seconds` empty (dropped) frames.
inline Bytes MakeAvi(uint32_t width, uint32_t height, uint32_t seconds) {
  Bytes avih;
  Put32LE(avih, 1000000);  // microseconds per frame
  Put32LE(avih, 0);
  Put32LE(avih, 0);
  Put32LE(avih, 0x10);     // has index
  Put32LE(avih, seconds);  // total frames
  Put32LE(avih, 0);
  Put32LE(avih, 1);        // streams
  Put32LE(avih, 0);
  Put32LE(avih, width);
  Put32LE(avih, height);
  for (int i = 0; i < 4; ++i) Put32LE(avih, 0);

  Bytes strh;
  PutText(strh, "vids");
  PutText(strh, "DIB ");
  Put32LE(strh, 0);
  Put32LE(strh, 0);
  Put32LE(strh, 0);
  Put32LE(strh, 1);        // scale
  Put32LE(strh, 1);        // rate: 1 frame per second
  Put32LE(strh, 0);
  Put32LE(strh, seconds);  // length in frames
  Put32LE(strh, 0);
  Put32LE(strh, 0xFFFFFFFF);
  Put32LE(strh, 0);
  Put16LE(strh, 0);
  Put16LE(strh, 0);
  Put16LE(strh, static_cast<uint16_t>(width));
  Put16LE(strh, static_cast<uint16_t>(height));

  Bytes strf;  // BITMAPINFOHEADER
  Put32LE(strf, 40);
  Put32LE(strf, width);
  Put32LE(strf, height);
  Put16LE(strf, 1);
  Put16LE(strf, 24);
  Put32LE(strf, 0);  // BI_RGB
  Put32LE(strf, width * height * 3);
  for (int i = 0; i < 4; ++i) Put32LE(strf, 0);

  Bytes strl;
  PutChunk(strl, "strh", strh);
  PutChunk(strl, "strf", strf);
  Bytes hdrl;
  PutChunk(hdrl, "avih", avih);
  PutChunk(hdrl, "LIST", List("strl", strl));

  Bytes movi;
  Bytes idx1;
  uint32_t offset = 4;
  for (uint32_t i = 0; i < seconds; ++i) {
    PutChunk(movi, "00db", Bytes());
    PutText(idx1, "00db");
    Put32LE(idx1, 0x10);
    Put32LE(idx1, offset);
    Put32LE(idx1, 0);
    offset += 8;
  }

  Bytes riff;
  PutText(riff, "AVI ");
  PutChunk(riff, "LIST", List("hdrl", hdrl));
  PutChunk(riff, "LIST", List("movi", movi));
  PutChunk(riff, "idx1", idx1);
  Bytes file;
  PutChunk(file, "RIFF", riff);
  return file;
}

// A picture of the given size in "png" or "jpeg", drawn with gdk-pixbuf.
inline bool WritePicture(const std::string& path, int width, int height, const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!pixbuf) return false;
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  GError* error = nullptr;
  const gboolean ok = gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr);
  if (error) g_error_free(error);
  g_object_unref(pixbuf);
  return ok;
}

}  // namespace fixtures
