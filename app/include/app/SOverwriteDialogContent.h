#pragma once
// The same-name question of a transfer: a file being copied to the earbuds
// is already there. Shows the PC file (picture, name, folder, size, date),
// asks overwrite or skip, and whether the choice holds for every further
// file. Hosted in a popup dialog with OK and Cancel.
//
// Use: construct on the stack, SetFilePath, ShowDialog, read the flags
// when the result is IDOK. User-interface thread only.
#include <memory>

#include "app/SPictureWidgets.h"
#include "framework/SWindowBase.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SLabel.h"
#include "framework/controls/STextButton.h"
#include "olvo/cstring.h"

class SImage;
class SWindowFrame;

class SOverwriteDialogContent : public SWindowBase {
 public:
  static constexpr int kWidth = 440;
  static constexpr int kHeight = 307;
  static constexpr int kThumbnailSize = 60;

  SOverwriteDialogContent();
  ~SOverwriteDialogContent() override;

  CString GetClassName() const override { return L"SOverwriteDialogContent"; }

  // Prepares the texts and the picture of the PC file at `path`.
  void SetFilePath(const CString& path);
  // The size and modification-date lines of the file at `path`.
  void SetFileDetails(const CString& path);
  // Runs the question over `parent` (null: the main window). On IDOK (1)
  // writes the choices (overwrite 1 / skip 0; apply to all 1 / 0); any
  // other result (IDCANCEL 2, 8 closed without a button) leaves them.
  int ShowDialog(int* overwrite, int* applyToAll, SWindowFrame* parent);

  const CString& GetFileNameText() const { return m_fileName; }
  const CString& GetFolderText() const { return m_folderPath; }
  const CString& GetSizeText() const { return m_sizeText; }
  const CString& GetModifiedText() const { return m_modifiedText; }
  SImage* GetThumbnail() const { return m_thumbnail.get(); }
  SCheckButton& GetOverwriteRadio() { return m_overwriteRadio; }
  SCheckButton& GetSkipRadio() { return m_skipRadio; }
  SCheckButton& GetApplyAllCheck() { return m_applyAllCheck; }
  SStaticImage& GetPicture() { return m_picture; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  enum StatePicture {
    kCheckMarkNormal,
    kCheckMarkOver,
    kCheckMarkPressed,
    kCheckBox,
    kRadioNormal,
    kRadioNormalHover,
    kRadioNormalPressed,
    kRadioSelected,
    kRadioSelectedHover,
    kRadioSelectedPressed,
    kStatePictureCount
  };

  void CreateLabel(SLabel& label, const CString& name, const SMargin& margin, const SSize& size, UINT format,
                   const CString& text);
  void CreateRadio(SCheckButton& radio, const CString& name, double top, const CString& text);

  SStaticImage m_picture;
  SLabel m_messageLabel, m_nameLabel, m_folderLabel, m_sizeLabel, m_modifiedLabel, m_separator;
  SCheckButton m_overwriteRadio, m_skipRadio;
  SButtonGroup m_choiceGroup;
  SCheckButton m_applyAllCheck;
  CString m_fileName, m_folderPath, m_sizeText, m_modifiedText;
  std::unique_ptr<SImage> m_thumbnail;
  std::unique_ptr<SImage> m_states[kStatePictureCount];
};
