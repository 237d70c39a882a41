#pragma once
// Media kinds as bit values, shared by the path helpers, the media
// file-format table and the clipboard file list.
enum EMediaType {
  MEDIA_TYPE_NONE = 0,
  MEDIA_TYPE_ALBUM = 0x200000,
  MEDIA_TYPE_AUDIO = 0x1000000,
  MEDIA_TYPE_VIDEO = 0x2000000,
  MEDIA_TYPE_IMAGE = 0x4000000,
  MEDIA_TYPE_TEXT = 0x8000000,
};
