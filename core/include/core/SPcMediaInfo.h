#pragma once
// What the music views show of a music file on the PC: its row (path, name,
// size and dates from the file system, tags from the media property reader,
// a protection mark from the container's header) and its album picture,
// the cover embedded in the file.
//
// Any thread may call these; none keeps state between calls.
#include <cstddef>
#include <cstdint>
#include <map>

#include "olvo/cstring.h"

class SImage;
class SItem;

class SPcMediaInfo {
 public:
  // Fills `row` (expected empty) with the fields of the file at `path`. A
  // file that cannot be opened gives no file-system fields; one without
  // readable tags gives no tags. Rows are not copyable, so the caller owns
  // the one that is filled.
  static void CreateItemFromFile(const CString& path, SItem& row);
  // The file's embedded cover scaled to fit `width` × `height` with its
  // aspect kept, opaque; a new picture the caller owns, or null without a
  // readable cover.
  static SImage* LoadThumbnail(const CString& path, int width, int height);

  // The row of the file at `path` whose tags the reader gave as
  // `properties` (name to text): what CreateItemFromFile does once it has
  // read them.
  static void BuildRow(const CString& path, const std::map<CString, CString>& properties, SItem& row);
  // The cover picture from the bytes of an encoded image (JPEG, PNG...),
  // scaled and made opaque as LoadThumbnail does; null when the bytes do
  // not decode or the box is empty.
  static SImage* DecodeCover(const void* data, size_t size, int width, int height);
};
