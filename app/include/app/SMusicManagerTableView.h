#pragma once
// The table of the music tracks in the music view: a check-box column for
// the edit mode, the album thumbnail, title, artist, album, play length and
// size. Thumbnails are drawn once into 44 x 44 surfaces and reused (the 50
// most recent kept); the table redraws when a picture arrives. Music files
// and folders dropped on it go to its owner.
//
// User-interface thread only.
#include <memory>
#include <vector>

#include "framework/SBindingImage.h"
#include "framework/SImage.h"
#include "framework/SImageSDCBuffer.h"
#include "framework/controls/STTableView.h"
#include "olvo/cstring.h"

// Who takes the dropped music files.
class IMusicDropOwner {
 public:
  virtual void AddDroppedFiles(const std::vector<CString>& paths) = 0;
  // False while files could not be added now (an add being prepared, a
  // transfer running): the table then refuses the drag, as the dimmed
  // window does over a running transfer, and the desktop shows it refused.
  virtual bool TakesDrops() const = 0;

 protected:
  ~IMusicDropOwner() = default;
};

namespace musictable {

// The extensions a music file may have (lower case, dot included).
const std::vector<CString>& MusicExtensions();
// TRUE when the path's lower-cased extension is one of them exactly.
BOOL IsMusicPath(const CString& path);
// The music files among dropped names, in their order: a file when it is a
// non-empty music file; every music file below a folder, at any depth, in
// the order the file system lists them. Symbolic links to folders are not
// followed; names and entries that cannot be read are skipped.
std::vector<CString> CollectDroppedMusic(const std::vector<CString>& names);

}  // namespace musictable

// The thumbnail column's cell: the surface the table prepared for the row,
// else the default music picture.
class SMusicThumbnailCell : public SImageTableCell {
 public:
  void Draw(SDC* dc, const SRect* cell, STTableView* table) override;
  SDC* preparedSurface = nullptr;  // the table's cache owns it
};

class SMusicManagerTableView : public STTableView, public IBindingImageDelegate {
 public:
  static constexpr int kThumbnailSize = 44;
  static constexpr int kKeptThumbnails = 50;

  SMusicManagerTableView();
  ~SMusicManagerTableView() override;
  SMusicManagerTableView(const SMusicManagerTableView&) = delete;
  SMusicManagerTableView& operator=(const SMusicManagerTableView&) = delete;

  CString GetBaseClassName() const override { return L"STTableView"; }
  CString GetClassName() const override { return L"SMusicManagerTableView"; }

  // A column record under the key (the title stands for a missing key),
  // the width given as the width and both limits.
  void AddColumn(const CString& key, const CString& title, int width);
  // Shows the check-box column (50) and narrows the title column (247), or
  // hides it (-1) and widens the title (297): the row width stays.
  // A column whose header title is wider than the column (a language's long
  // word for "Time") is widened to show it whole, and the title column,
  // whose track names are shortened by design, gives up as much: the row
  // width stays then too.
  void SetEditMode(BOOL edit);
  BOOL GetEditMode() const { return m_editMode; }
  // The selected-row count as the table last recorded it.
  int GetRecordedSelectedCount() const { return m_recordedSelected; }
  void ResetRecordedSelectedCount() { m_recordedSelected = 0; }

  void SetOwner(IMusicDropOwner* owner) { m_owner = owner; }
  SCell* CreateCell(const wchar_t* key, int row) override;
  // Refused (no effect) while the owner takes no drops.
  DWORD OnDragEnter(SDropInfo* info) override;
  DWORD OnDragOver(SDropInfo* info) override;
  // A drop the owner takes no drops for is refused: FALSE, nothing added.
  BOOL OnDrop(SDropInfo* info) override;
  void BindingImage_Loaded(SBindingImage* image) override;

  SImageSDCBuffer& GetThumbnailCache() { return m_thumbnails; }
  const std::vector<CString>& GetDroppedFiles() const { return m_droppedFiles; }

 protected:
  void OnCreate() override;

 private:
  // The row's thumbnail surface, drawn now when the cache has none; null
  // when the row has no picture binding.
  SDC* ThumbnailOf(int row);
  bool OwnerTakesDrops() const { return m_owner == nullptr || m_owner->TakesDrops(); }
  // Gives the columns of header titles their widths (their own, or the
  // title's where wider) and the title column what is left of its own.
  void FitColumnsToTitles();

  std::unique_ptr<SImage> m_checked;
  std::unique_ptr<SImage> m_unchecked;
  SImageSDCBuffer m_thumbnails;
  std::vector<CString> m_droppedFiles;
  IMusicDropOwner* m_owner = nullptr;
  // The picture bindings that report their loads to this table, held until
  // the table goes: a load that ends after it must find no owner.
  std::vector<SBindingImage*> m_ownedBindings;
  BOOL m_editMode = FALSE;
  int m_recordedSelected = 0;
  // The columns whose titles are fitted, with the widths they were added
  // with.
  std::vector<std::pair<CString, int>> m_titledColumns;
};
