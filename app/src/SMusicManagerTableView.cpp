/*
 * Shows the music on the earbuds as a table and takes music files dropped on it. A drop runs from
 * OnDrop through CollectDroppedMusic, which opens folders and filters by extension, and ends as a
 * list of paths given to the owner. On the drawing side, CreateCell picks a cell for a column, and
 * picture cells get a surface drawn once by ThumbnailOf and kept in m_thumbnails. Column widths
 * hang together: what the titled columns gain and what the check-box column needs comes out of the
 * title column, so SetEditMode, AddColumn and FitColumnsToTitles must agree.
 */
#include "app/SMusicManagerTableView.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "framework/SDC.h"
#include "framework/SDataObject.h"
#include "framework/SDropInfo.h"
#include "framework/SFont.h"
#include "framework/controls/SSeeThroughScrollBar.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace musictable {

namespace fs = std::filesystem;

// Built once, on the first call, by cutting the string at its semicolons. With start at 0 the
// first semicolon is at 4, giving ".mp3", and the next piece starts at 5. The closing semicolon
// adds no empty entry, because start has then reached the length.
const std::vector<CString>& MusicExtensions() {
  static const std::vector<CString> extensions = [] {
    std::vector<CString> out;
    const CString all = L".mp3;.wma;.asf;.wav;.m4a;.aac;.mp4;";
    int start = 0;
    while (start < all.GetLength()) {
      int end = all.Find(L';', start);
      if (end < 0) end = all.GetLength();
      if (end > start) out.push_back(all.Mid(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  return extensions;
}

// The list is in lower case and the comparison is exact, so the extension is lowered first: ".MP3"
// then matches ".mp3". A path without an extension is no music.
BOOL IsMusicPath(const CString& path) {
  CString extension = SUtil::GetFileExtension(path);
  if (extension.IsEmpty()) return FALSE;
  extension.MakeLower();
  for (const CString& e : MusicExtensions()) {
    if (extension == e) return TRUE;
  }
  return FALSE;
}

namespace {

void CollectFolder(const fs::path& folder, std::vector<CString>& out) {
  std::error_code ec;
  // Links to folders are not entered (a link back up would never end);
  // folders that cannot be read are left out.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // An error while opening the folder or stepping on ends this walk; the files found before it
  // stay in the result.
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    // Only files that can be read as a whole: no folders, no links that
    // lead nowhere, no pipes or devices that would keep a copy waiting.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const CString path = CString::FromUtf8(it->path().string());
    if (!IsMusicPath(path)) continue;
    TLOG(1, L"[%s] %s", L"SMusicManagerTableView::OnDrop", path);
    out.push_back(path);
  }
}

}  // namespace

// Results follow the order of the dropped names, with a folder's files in its place. Duplicates
// are not removed: a file dropped together with its own folder is listed twice.
std::vector<CString> CollectDroppedMusic(const std::vector<CString>& names) {
  std::vector<CString> out;
  for (const CString& name : names) {
    TLOG(1, L"[%s] Selected FileName/FolderName to Drop=%s", L"SMusicManagerTableView::OnDrop", name);
    if (name.IsEmpty()) {
      TLOG(1, L"[%s] FileName is empty", L"SMusicManagerTableView::OnDrop");
      continue;
    }
    const fs::path path(name.ToUtf8());
    std::error_code ec;
    // The status follows links, so a dropped link to a folder is opened, while links to folders
    // met inside it are not.
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) continue;
    if (fs::is_directory(status)) {
      TLOG(1, L"[%s] FILE_ATTRIBUTE_DIRECTORY", L"SMusicManagerTableView::OnDrop");
      CollectFolder(path, out);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    // An empty file dropped by name is left out, as is one whose size cannot be read.
    const auto size = fs::file_size(path, ec);
    if (ec || size == 0) continue;
    if (!IsMusicPath(name)) continue;
    TLOG(1, L"[%s] Make FileName Param : %s  ", L"SMusicManagerTableView::OnDrop", SUtil::GetFilename(name, 1));
    out.push_back(name);
  }
  return out;
}

}  // namespace musictable

// Without a prepared surface the base cell draws the picture. Otherwise the surface is centred:
// half of the spare width and height goes to each side, and a thumbnail larger than the cell gives
// a negative offset and overhangs evenly.
void SMusicThumbnailCell::Draw(SDC* dc, const SRect* cell, STTableView* table) {
  if (preparedSurface == nullptr) {
    SImageTableCell::Draw(dc, cell, table);
    return;
  }
  const SSize size(thumbnailWidth, thumbnailHeight);
  dc->DrawDC(&size, preparedSurface, 0, 0, cell->left + (cell->Width() - thumbnailWidth) * 0.5,
             cell->top + (cell->Height() - thumbnailHeight) * 0.5, 0, 0, 1.0);
}

SMusicManagerTableView::SMusicManagerTableView() {
  rowHeight = 46;
  UseSeeThroughScrollBars(*this);
}

SMusicManagerTableView::~SMusicManagerTableView() {
  // Each entry holds the reference that ThumbnailOf took for it. The owner is cleared only where
  // it is still this table, since another owner may have taken the binding since, and it is
  // cleared before the release, which may free the binding.
  for (SBindingImage* binding : m_ownedBindings) {
    if (binding->GetOwner() == this) binding->SetOwner(nullptr);
    binding->Release();
  }
}

void SMusicManagerTableView::OnCreate() {
  STTableView::OnCreate();
  // The rows' font. The rows are painted white and near-white, so the text
  // keeps the table's dark colour: white text there could not be read.
  SetOwnFont(GetFont(113));
  RegisterDropTarget();
  // Check-box cells made by CreateCell borrow raw pointers to these two pictures, so the pictures
  // must stay in place while such cells exist.
  m_checked.reset(SImage::LoadFromFile(SImage::ResolvePath(CString(L"\\res\\Common\\check_select.png"), 0)));
  m_unchecked.reset(SImage::LoadFromFile(SImage::ResolvePath(CString(L"\\res\\Common\\check_unselect.png"), 0)));
  m_thumbnails.Clear();
  m_editMode = FALSE;
  SetEditMode(FALSE);
}

namespace {

constexpr int kTitleColumnWidth = 297;
constexpr int kTitleColumnEditWidth = 247;
// The title column never narrows below this for other columns' titles.
constexpr int kTitleColumnLeast = 150;

void SetWidth(STableColumnInfoMap& columns, const wchar_t* key, int width) {
  if (columns.Find(key) == nullptr) return;  // the owner has not added it
  STableColumnInfo& info = columns.GetInfo(key);
  info.width = info.minWidth = info.maxWidth = width;
}

}  // namespace

// Add each key once: a repeated key would get a second entry in m_titledColumns and its growth
// would be counted twice. The three keys left out there have no designed width to grow from; the
// title column is what pays for the others.
void SMusicManagerTableView::AddColumn(const CString& key, const CString& title, int width) {
  STableColumnInfo info;
  info.title = title;
  info.width = info.minWidth = info.maxWidth = width;
  const CString k = key.IsEmpty() ? title : key;
  GetHeader().GetColumnMap().SetInfo(k, info);
  if (k.CompareNoCase(L"Checkbox") != 0 && k.CompareNoCase(L"Image") != 0 && k.CompareNoCase(L"FileName") != 0) {
    m_titledColumns.emplace_back(k, width);
  }
  FitColumnsToTitles();
}

// Starts from the designed widths, not the current ones, so repeated calls give the same result.
// If Artist is designed at 160 and its title needs 190, growth is 30 and the title column goes
// from 297 to 267, or from 247 to 217 in edit mode. A growth of 160 would leave 137, so 150 is
// used.
void SMusicManagerTableView::FitColumnsToTitles() {
  STableColumnInfoMap& columns = GetHeader().GetColumnMap();
  int growth = 0;
  for (const auto& [key, designed] : m_titledColumns) {
    const STableColumnInfo* info = columns.Find(key);
    if (info == nullptr) continue;
    const int width = std::max(designed, GetHeader().TitleWidth(info->title));
    growth += width - designed;
    SetWidth(columns, key.GetString(), width);
  }
  const int title = m_editMode ? kTitleColumnEditWidth : kTitleColumnWidth;
  SetWidth(columns, L"FileName", std::max(kTitleColumnLeast, title - growth));
}

void SMusicManagerTableView::SetEditMode(BOOL edit) {
  STableColumnInfoMap& columns = GetHeader().GetColumnMap();
  // The 50 given to the check boxes is what the title column gives up, 297 less 247. m_editMode
  // must be set before FitColumnsToTitles, which reads it to choose between the two.
  SetWidth(columns, L"Checkbox", edit ? 50 : -1);
  m_editMode = edit;
  FitColumnsToTitles();
  // The check-box column's header is the box that ticks every row, with the
  // number of ticked rows under it, never its key written out.
  GetHeader().checkAllDisplay = edit ? TRUE : FALSE;
  m_recordedSelected = GetSelectedCount();
  GetHeader().Invalidate();
  Layout();
  Invalidate();
}

SCell* SMusicManagerTableView::CreateCell(const wchar_t* key, int row) {
  // Trimmed before the lookup below, so that this trim cannot take the surface the new cell is
  // about to hold.
  m_thumbnails.Trim();
  const CString k(key);
  if (k.CompareNoCase(L"Checkbox") == 0) {
    auto* cell = new SCheckBoxTableCell;
    cell->checkedPicture = m_checked.get();
    cell->uncheckedPicture = m_unchecked.get();
    return cell;
  }
  if (k.CompareNoCase(L"FileSize") == 0) return new SFileSizeTableCell;
  if (k.CompareNoCase(L"Image") == 0) {
    auto* cell = new SMusicThumbnailCell;
    cell->preparedSurface = ThumbnailOf(row);
    return cell;
  }
  return new SDefaultTableCell;
}

// Returns null when there is no list, no image object in the row or no picture loaded yet; the
// cell then draws itself. The surface belongs with m_thumbnails, so the caller must not free it.
SDC* SMusicManagerTableView::ThumbnailOf(int row) {
  SItemList* list = GetItemList();
  if (list == nullptr) return nullptr;
  // The reference is taken inside the list's lock, because the row may change or go as soon as the
  // lock is released. The Release at the end matches it.
  SBindingImage* binding = list->WithLocked([row](SItemList::Locked& rows) -> SBindingImage* {
    SItem* item = rows.GetAt(row);
    const SItemData* image = item != nullptr ? item->Find(L"Image") : nullptr;
    if (image == nullptr || image->object == nullptr) return nullptr;
    image->object->AddRef();  // held while used here
    return image->object;
  });
  if (binding == nullptr) return nullptr;
  if (SBindingImageBuffer* buffer = binding->GetBuffer()) {
    buffer->SetCapacity(kKeptThumbnails);
    while (buffer->GetCount() > kKeptThumbnails) buffer->EvictOldest();
  }
  // The owner is set before Load, so that the notice of a finished load has this table to reach.
  // The extra reference is kept until the destructor, which needs the binding alive to clear the
  // owner.
  if (binding->GetOwner() != this) {
    binding->SetOwner(this);
    binding->AddRef();
    m_ownedBindings.push_back(binding);
  }
  binding->Load(TRUE);
  SDC* surface = nullptr;
  if (SImage* picture = binding->GetImage()) {
    surface = m_thumbnails.Get(picture);
    if (surface == nullptr) {
      surface = CreateOffscreenDC(kThumbnailSize, kThumbnailSize);
      const SSize box(kThumbnailSize, kThumbnailSize);
      surface->DrawImage(&box, picture, SPoint(0, 0), 0, 0);
      m_thumbnails.Put(picture, surface);
    }
  }
  binding->Release();
  return surface;
}

// The notice names an image but no row, so the whole table is repainted.
void SMusicManagerTableView::BindingImage_Loaded(SBindingImage* image) {
  (void)image;
  Invalidate();
}

// Asked again in OnDragOver, because an add can begin while the drag is still over the table.
DWORD SMusicManagerTableView::OnDragEnter(SDropInfo* info) {
  if (OwnerTakesDrops()) return STTableView::OnDragEnter(info);
  if (info != nullptr) info->dropEffect = DROPEFFECT_NONE;
  return DROPEFFECT_NONE;
}

DWORD SMusicManagerTableView::OnDragOver(SDropInfo* info) {
  if (OwnerTakesDrops()) return STTableView::OnDragOver(info);
  if (info != nullptr) info->dropEffect = DROPEFFECT_NONE;
  return DROPEFFECT_NONE;
}

BOOL SMusicManagerTableView::OnDrop(SDropInfo* info) {
  // Cleared before the early returns, so a refused or empty drop does not leave the files of the
  // one before.
  m_droppedFiles.clear();
  if (info == nullptr || info->data == nullptr) return TRUE;
  // The drag was answered before the add began: taken now, its files would
  // wait for nothing and be lost.
  if (!OwnerTakesDrops()) {
    TLOG(1, L"[%s] an add is under way: the drop is refused", L"SMusicManagerTableView::OnDrop");
    return FALSE;
  }
  const std::vector<CString> names = info->data->GetFileList();
  if (names.empty()) return TRUE;
  TLOG(1, L"[%s] Count=%d", L"SMusicManagerTableView::OnDrop", static_cast<int>(names.size()));
  m_droppedFiles = musictable::CollectDroppedMusic(names);
  // The owner gets a copy and m_droppedFiles keeps its own. The call is made even when no music
  // was found, with an empty list.
  if (m_owner != nullptr) m_owner->AddDroppedFiles(std::vector<CString>(m_droppedFiles));
  return TRUE;
}
