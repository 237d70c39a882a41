/*
 * Fills the volume's Music folder with numbered MP3 files. Files already there are kept, so a
 * repeated call adds just the missing ones. Each track is written under a hidden temporary name
 * and then renamed, so a failed write leaves no partial track under its final name.
 */
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "earbudsim/Mp3Writer.h"

namespace earbudsim {

namespace {
// A few albums and artists, so that the music view's sorting has something to sort.
constexpr const char* kAlbums[] = {"Harbour Lights", "Slow Tide", "Northern Rooms"};
constexpr const char* kArtists[] = {"Mira Halden", "The Quiet Engines", "Tove Arnell"};
}  // namespace

bool WriteDemoTracks(const std::string& volumeDir, int count) {
  const std::filesystem::path folder = std::filesystem::path(volumeDir) / "Music";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Track %02d.mp3", i);
    const std::filesystem::path file = folder / name;
    if (std::filesystem::exists(file, ec)) continue;
    const std::filesystem::path temp = folder / (std::string(".") + name + ".part");
    // Varies the length between 150 and 269 seconds: track 1 gets 187, track 4 gets 178.
    const int seconds = 150 + (i * 37) % 120;
    if (!WriteFile(temp, MakeMp3(kAlbums[(i - 1) % 3], kArtists[(i - 1) % 3], seconds))) {
      std::filesystem::remove(temp, ec);
      return false;
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  return true;
}

}  // namespace earbudsim
