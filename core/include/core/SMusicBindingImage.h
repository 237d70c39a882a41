#pragma once
// The album picture of one music row, keyed by the music file's path: the
// image worker loads the file's cover as a 40 × 40 thumbnail, or the
// default music picture for an audio file without one. Until then views
// draw the default picture, which every music binding shares.
#include "framework/SBindingImage.h"

class SMusicBindingImage : public SBindingImage {
 public:
  explicit SMusicBindingImage(const CString& filePath);
  ~SMusicBindingImage() override;

  SBindingImage* Clone() override;
  // TRUE at once when a picture is there; on the image worker otherwise.
  BOOL LoadImage() override;
  SImage* GetDefaultImage() override;

  // The shared default picture, loaded on first need from the program's
  // pictures and kept until the program ends: a view may be drawing it on
  // one thread while a binding dies on another, so no binding releases it.
  // Null while the picture file cannot be loaded (tried again next time).
  static SImage* SharedDefaultImage();

  static constexpr const wchar_t* kDefaultPicturePath = L"\\res\\music_manager\\MediaControllerThumbMusic.png";
  static constexpr int kThumbnailSize = 40;
};
