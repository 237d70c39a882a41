#pragma once
// Small media files written by the tests themselves: an MPEG audio file with
// an ID3v2 tag (and an optional cover), a FLAC file with a cover, an MP4
// audio file (an optional cover and protection box), an ASF header, an AVI
// video, PNG and JPEG pictures. Each is a few KB; the playing time of the
// audio file comes from its VBR header, so it can claim minutes without
// holding them. The audio file is the simulator's (earbudsim/Mp3Writer.h),
// which fills the simulated volumes with the same files.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "earbudsim/Mp3Writer.h"

namespace fixtures {

using earbudsim::Append;
using earbudsim::Bytes;
using earbudsim::MakeMp3;
using earbudsim::Put32BE;
using earbudsim::PutId3TextFrame;
using earbudsim::PutSyncSafe;
using earbudsim::PutText;
using earbudsim::WriteFile;

inline void Put32LE(Bytes& b, uint32_t v) {
  for (int s = 0; s <= 24; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Put16LE(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// An ID3v2.4 attached picture (APIC), the front cover.
inline void PutId3Picture(Bytes& tag, const std::string& mime, const Bytes& picture) {
  Bytes body;
  body.push_back(0);  // ISO-8859-1 texts
  PutText(body, mime);
  body.push_back(0);
  body.push_back(3);  // front cover
  body.push_back(0);  // empty description
  Append(body, picture);
  PutText(tag, "APIC");
  PutSyncSafe(tag, static_cast<uint32_t>(body.size()));
  tag.push_back(0);
  tag.push_back(0);
  Append(tag, body);
}

// A FLAC stream of `seconds` at 44.1 kHz, 16-bit stereo, with no audio
// frames: its stream information and, when given, a picture block.
inline Bytes MakeFlac(int seconds, const std::string& mime, const Bytes& picture) {
  Bytes file;
  PutText(file, "fLaC");
  const bool withPicture = !picture.empty();
  Bytes info;
  info.push_back(0x10);  // minimum block size 4096
  info.push_back(0x00);
  info.push_back(0x10);  // maximum block size 4096
  info.push_back(0x00);
  for (int i = 0; i < 6; ++i) info.push_back(0);  // frame sizes unknown
  const uint64_t samples = 44100ull * static_cast<uint64_t>(seconds);
  const uint64_t packed = (uint64_t{44100} << 44) | (uint64_t{1} << 41) | (uint64_t{15} << 36) | samples;
  for (int s = 56; s >= 0; s -= 8) info.push_back(static_cast<uint8_t>(packed >> s));
  for (int i = 0; i < 16; ++i) info.push_back(0);  // no MD5 signature
  file.push_back(withPicture ? 0x00 : 0x80);       // STREAMINFO, last when alone
  file.push_back(0);
  file.push_back(0);
  file.push_back(static_cast<uint8_t>(info.size()));
  Append(file, info);
  if (withPicture) {
    Bytes block;
    Put32BE(block, 3);  // front cover
    Put32BE(block, static_cast<uint32_t>(mime.size()));
    PutText(block, mime);
    Put32BE(block, 0);  // description
    for (int i = 0; i < 4; ++i) Put32BE(block, 0);  // width, height, depth, colours: unknown
    Put32BE(block, static_cast<uint32_t>(picture.size()));
    Append(block, picture);
    file.push_back(0x80 | 6);  // PICTURE, last
    file.push_back(static_cast<uint8_t>(block.size() >> 16));
    file.push_back(static_cast<uint8_t>(block.size() >> 8));
    file.push_back(static_cast<uint8_t>(block.size()));
    Append(file, block);
  }
  return file;
}

// An MP4 box: 32-bit size, type, payload.
inline Bytes Mp4Box(const char type[4], const Bytes& payload) {
  Bytes b;
  Put32BE(b, static_cast<uint32_t>(payload.size() + 8));
  PutText(b, std::string(type, 4));
  Append(b, payload);
  return b;
}
// A box with version 0 and zero flags before the payload.
inline Bytes Mp4FullBox(const char type[4], const Bytes& payload, uint32_t flags = 0) {
  Bytes b;
  Put32BE(b, flags);
  Append(b, payload);
  return Mp4Box(type, b);
}

// What an MP4 audio fixture holds.
struct Mp4Options {
  int seconds = 5;
  Bytes cover;                 // "covr" data when not empty
  uint32_t coverType = 13;     // 13 JPEG, 14 PNG
  bool protectedEntry = false;  // an "enca" sample entry with a "sinf" box
};

// The sound sample entry ("mp4a", or "enca" with a protection box).
inline Bytes Mp4SoundEntry(bool protectedEntry) {
  Bytes entry;
  for (int i = 0; i < 6; ++i) entry.push_back(0);
  entry.push_back(0);
  entry.push_back(1);  // data reference 1
  for (int i = 0; i < 8; ++i) entry.push_back(0);  // version 0
  entry.push_back(0);
  entry.push_back(2);  // channels
  entry.push_back(0);
  entry.push_back(16);  // sample size
  for (int i = 0; i < 4; ++i) entry.push_back(0);
  Put32BE(entry, 44100u << 16);
  if (protectedEntry) {
    Bytes frma;
    PutText(frma, "mp4a");
    Bytes schm;
    PutText(schm, "cenc");
    Put32BE(schm, 0x10000);
    Bytes sinf = Mp4Box("frma", frma);
    Append(sinf, Mp4FullBox("schm", schm));
    Append(entry, Mp4Box("sinf", sinf));
  }
  return Mp4Box(protectedEntry ? "enca" : "mp4a", entry);
}

inline Bytes MakeMp4Audio(const Mp4Options& options = {}) {
  Bytes ftypBody;
  PutText(ftypBody, "M4A ");
  Put32BE(ftypBody, 0);
  PutText(ftypBody, "M4A isommp42");
  Bytes file = Mp4Box("ftyp", ftypBody);

  const uint32_t duration = static_cast<uint32_t>(options.seconds) * 1000;
  const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  Bytes mvhd;
  Put32BE(mvhd, 0);
  Put32BE(mvhd, 0);
  Put32BE(mvhd, 1000);  // time scale
  Put32BE(mvhd, duration);
  Put32BE(mvhd, 0x10000);  // rate 1.0
  mvhd.push_back(1);       // volume 1.0
  mvhd.push_back(0);
  for (int i = 0; i < 10; ++i) mvhd.push_back(0);
  for (uint32_t m : matrix) Put32BE(mvhd, m);
  for (int i = 0; i < 6; ++i) Put32BE(mvhd, 0);
  Put32BE(mvhd, 2);  // next track id

  Bytes tkhd;
  Put32BE(tkhd, 0);
  Put32BE(tkhd, 0);
  Put32BE(tkhd, 1);  // track id
  Put32BE(tkhd, 0);
  Put32BE(tkhd, duration);
  for (int i = 0; i < 8; ++i) tkhd.push_back(0);
  for (int i = 0; i < 4; ++i) tkhd.push_back(0);  // layer, alternate group
  tkhd.push_back(1);                               // volume 1.0
  tkhd.push_back(0);
  tkhd.push_back(0);
  tkhd.push_back(0);
  for (uint32_t m : matrix) Put32BE(tkhd, m);
  Put32BE(tkhd, 0);
  Put32BE(tkhd, 0);

  Bytes mdhd;
  Put32BE(mdhd, 0);
  Put32BE(mdhd, 0);
  Put32BE(mdhd, 44100);
  Put32BE(mdhd, 44100u * static_cast<uint32_t>(options.seconds));
  mdhd.push_back(0x55);  // "und"
  mdhd.push_back(0xC4);
  mdhd.push_back(0);
  mdhd.push_back(0);

  Bytes hdlr;
  Put32BE(hdlr, 0);
  PutText(hdlr, "soun");
  for (int i = 0; i < 12; ++i) hdlr.push_back(0);
  PutText(hdlr, "SoundHandler");
  hdlr.push_back(0);

  Bytes stsd;
  Put32BE(stsd, 1);
  Append(stsd, Mp4SoundEntry(options.protectedEntry));
  Bytes empty4;
  Put32BE(empty4, 0);
  Bytes stsz;
  Put32BE(stsz, 0);
  Put32BE(stsz, 0);
  Bytes stbl = Mp4FullBox("stsd", stsd);
  Append(stbl, Mp4FullBox("stts", empty4));
  Append(stbl, Mp4FullBox("stsc", empty4));
  Append(stbl, Mp4FullBox("stsz", stsz));
  Append(stbl, Mp4FullBox("stco", empty4));

  Bytes dref;
  Put32BE(dref, 1);
  Append(dref, Mp4FullBox("url ", Bytes(), 1));
  Bytes minf = Mp4FullBox("smhd", Bytes(4, 0));
  Append(minf, Mp4Box("dinf", Mp4FullBox("dref", dref)));
  Append(minf, Mp4Box("stbl", stbl));

  Bytes mdia = Mp4FullBox("mdhd", mdhd);
  Append(mdia, Mp4FullBox("hdlr", hdlr));
  Append(mdia, Mp4Box("minf", minf));
  Bytes trak = Mp4FullBox("tkhd", tkhd, 7);
  Append(trak, Mp4Box("mdia", mdia));

  Bytes moov = Mp4FullBox("mvhd", mvhd);
  Append(moov, Mp4Box("trak", trak));
  if (!options.cover.empty()) {
    Bytes data;
    Put32BE(data, options.coverType);
    Put32BE(data, 0);  // locale
    Append(data, options.cover);
    Bytes metaHdlr;
    Put32BE(metaHdlr, 0);
    PutText(metaHdlr, "mdirappl");
    for (int i = 0; i < 8; ++i) metaHdlr.push_back(0);
    metaHdlr.push_back(0);
    Bytes meta = Mp4FullBox("hdlr", metaHdlr);
    Append(meta, Mp4Box("ilst", Mp4Box("covr", Mp4Box("data", data))));
    Append(moov, Mp4Box("udta", Mp4FullBox("meta", meta)));
  }
  Append(file, Mp4Box("moov", moov));
  Append(file, Mp4Box("mdat", Bytes()));
  return file;
}

// ASF GUIDs as they lie in the file.
inline Bytes AsfGuid(const char* text) {
  // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": the first three fields are
  // stored little-endian, the last two as written.
  auto hex = [](const char* p) { return static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)); };
  Bytes g;
  for (int i = 3; i >= 0; --i) g.push_back(hex(text + 2 * i));
  for (int i = 1; i >= 0; --i) g.push_back(hex(text + 9 + 2 * i));
  for (int i = 1; i >= 0; --i) g.push_back(hex(text + 14 + 2 * i));
  for (int i = 0; i < 2; ++i) g.push_back(hex(text + 19 + 2 * i));
  for (int i = 0; i < 6; ++i) g.push_back(hex(text + 24 + 2 * i));
  return g;
}
inline constexpr const char* kAsfHeaderObject = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr const char* kAsfFileProperties = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
inline constexpr const char* kAsfContentEncryption = "2211B3FB-BD23-11D2-B4B7-00C04FB4D8A0";
inline constexpr const char* kAsfExtendedContentEncryption = "298AE614-2622-4C17-B935-DAE07EE9289C";

inline void Put64LE(Bytes& b, uint64_t v) {
  for (int s = 0; s < 64; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
// An ASF object: GUID, 64-bit size, payload.
inline Bytes AsfObject(const char* guid, const Bytes& payload) {
  Bytes b = AsfGuid(guid);
  Put64LE(b, payload.size() + 24);
  Append(b, payload);
  return b;
}
// An ASF header object holding the given objects, then a data object head.
inline Bytes MakeAsfHeader(const std::vector<Bytes>& objects) {
  Bytes body;
  for (const Bytes& o : objects) Append(body, o);
  Bytes file = AsfGuid(kAsfHeaderObject);
  Put64LE(file, body.size() + 30);
  Put32LE(file, static_cast<uint32_t>(objects.size()));
  file.push_back(1);
  file.push_back(2);
  Append(file, body);
  Append(file, AsfObject("75B22636-668E-11CF-A6D9-00AA0062CE6C", Bytes(26, 0)));
  return file;
}
// The payload of a content-encryption object: empty secret, protection
// type "DRM", empty key id and licence address.
inline Bytes AsfContentEncryptionPayload() {
  Bytes p;
  Put32LE(p, 0);
  Put32LE(p, 4);
  PutText(p, "DRM");
  p.push_back(0);
  Put32LE(p, 0);
  Put32LE(p, 0);
  return p;
}

// The encoded bytes of a picture of the given size in "png" or "jpeg".
inline Bytes EncodePicture(int width, int height, const char* type) {
  Bytes bytes;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!pixbuf) return bytes;
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr)) {
    bytes.assign(reinterpret_cast<uint8_t*>(buffer), reinterpret_cast<uint8_t*>(buffer) + size);
  }
  if (error) g_error_free(error);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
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
