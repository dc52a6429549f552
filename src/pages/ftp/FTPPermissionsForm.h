#pragma once
// TFTPPermissionsForm, the "Path Permissions" dialog: one path permission
// (`Entry`) of an FTP user or group. Made once at start-up, shown modally by
// the user dialog; Esc closes it as Cancel and only OK stores the controls.
//
// - The size is shown in megabytes (SIZE div 1024) and stored as the typed
//   number times 1024, kept to 32 bits.
// - The path is stored as typed; the model normalizes it on its next read.
// - "..." picks a folder below the open site dialog's home directory and
//   puts it in as a relative virtual path ("/Pub/Docs/", "/" for the home
//   itself); home and folder are compared ignoring the case of A-Z. A
//   folder outside the home changes nothing. With no home the whole folder
//   becomes the path.
#include <cstdint>
#include <string>

#include "pages/ftp/FTPConstUnit.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

class TFTPPermissionsForm : public ui::TForm {
 public:
  explicit TFTPPermissionsForm(ui::TComponent* owner);
  ~TFTPPermissionsForm() override;
  UI_CLASS(TFTPPermissionsForm)

  TFTPPermission Entry;

  // Empty path, size 0, every flag set ("Inherit" too).
  void ClearEntry();
  void FormShow(ui::TComponent* Sender);
  void EntryToControls();
  void ControlsToEntry();
  void BrowseButtonClick(ui::TComponent* Sender);

  // The relative path a chosen folder gives under `home` (the site's home
  // directory as typed); nullopt-like empty result when outside it.
  static bool RelativePath(const std::string& home, const std::string& folder, std::string& relative);
  // Megabytes shown for a size in kilobytes, and the size stored for them.
  static std::uint32_t SizeToMegabytes(std::uint32_t kilobytes) { return kilobytes / 1024; }
  static std::uint32_t MegabytesToSize(const std::string& text);

  ui::TEdit* PathEdit = nullptr;
  ui::TButton* BrowseButton = nullptr;
  ui::TCheckBox* Inherit = nullptr;
  ui::TCheckBox* Read = nullptr;
  ui::TCheckBox* Access = nullptr;
  ui::TCheckBox* List = nullptr;
  ui::TCheckBox* Write = nullptr;
  ui::TCheckBox* Rename = nullptr;
  ui::TCheckBox* Append = nullptr;
  ui::TCheckBox* MakeDir = nullptr;
  ui::TCheckBox* RemoveDir = nullptr;
  ui::TCheckBox* Delete = nullptr;
  TAdvancedEdit* MaxSize = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TFTPPermissionsForm* FTPPermissionsForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& FTPPermissionsFormRow();
