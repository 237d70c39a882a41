#pragma once
// Small tagged MPEG audio files, written without an encoder: an ID3v2.4 tag
// (album, artist, further frames) and silent MPEG-1 Layer III frames whose
// first "Xing" header gives the playing time, so a file of a few KB can
// claim minutes. The simulator fills its volumes with them (--tracks), and
// the tests write them as fixtures.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace earbudsim {

using Bytes = std::vector<uint8_t>;

inline void Put32BE(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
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
// `extraFrames` are further ID3v2.4 frames (a cover: PutId3Picture).
inline Bytes MakeMp3(const std::string& album, const std::string& artist, int seconds, int audioFrames = 8,
                     const Bytes& extraFrames = {}) {
  Bytes file;
  if (!album.empty() || !artist.empty() || !extraFrames.empty()) {
    Bytes frames;
    if (!album.empty()) PutId3TextFrame(frames, "TALB", album);
    if (!artist.empty()) PutId3TextFrame(frames, "TPE1", artist);
    Append(frames, extraFrames);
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

}  // namespace earbudsim

namespace earbudsim {

// The simulated volume's music: `count` tagged tracks "Track NN.mp3" in
// `volumeDir`/Music, the same bytes on every volume (a pair holds the same
// music). A track already there is left as it is. Each file is written under
// a temporary name and renamed, so a reader never sees half a track.
// Returns false when a track could not be written.
bool WriteDemoTracks(const std::string& volumeDir, int count);

}  // namespace earbudsim
