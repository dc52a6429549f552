#pragma once
// TDomainAdminForm, "Domain Admin Rights": which kinds of accounts domain
// administrators may manage, as letters on the first line of a
// "domain.dat" ("RIGHTS=" and the letters). The config folder's file holds
// the default of every domain administrator; an administrator's own file
// lies in the mailbox folder. The rest of the file belongs to the server and
// is kept as it is.
//
// Reading (ReadDomainRights): the text is trimmed and ended by CR LF; its
// first line, trimmed, is the rights line when it begins with "RIGHTS="
// (letter case counts); a letter grants its right when it occurs anywhere
// after that; a text without a rights line grants "UML" (user, mailing
// list, list server).
// Writing (WriteDomainRights): the letters of the granted rights in the
// order of kDomainRightsLetters replace the first line when the text began
// with a rights line, or go in front of it as a new line; the text is then
// trimmed and ended by CR LF.
//
// EditRights(path, fallback) reads the file (remotely through the server,
// locally from disk; the remote flag is taken when the dialog opens); an
// empty or missing file is read from the fallback file instead when one is
// named, so the administrator's first save copies the default's other
// lines. A file that exists but cannot be read (or fetched) is not edited:
// the error is shown and nothing is written, so its other lines are never
// lost. "&OK" writes the file; "&Advanced..." writes the boxes first, reads
// the file back, opens it in the server file editor (example "domain.dat")
// and reads it again when the editor saved. Esc closes as Cancel, which
// writes nothing more. A write that fails is shown.
//
// Made once; the user-interface thread only.
#include <array>
#include <string>

#include "ui/UI.h"

inline constexpr const char* kDomainRightsLetters = "UGMLRSCNEV";
inline constexpr const char* kDomainRightsPrefix = "RIGHTS=";
inline constexpr const char* kDefaultDomainRights = "UML";

struct TDomainRightsText {
  std::string Text;       // trimmed, ended by CR LF
  bool HasRightsLine = false;
  std::string Letters;    // what follows "RIGHTS=", or kDefaultDomainRights
};

TDomainRightsText ReadDomainRights(const std::string& fileText);
// The text to store with the rights granted by `letters` (any order).
std::string WriteDomainRights(const TDomainRightsText& loaded, const std::string& letters);

class TDomainAdminForm : public ui::TForm {
 public:
  explicit TDomainAdminForm(ui::TComponent* owner);
  ~TDomainAdminForm() override;
  UI_CLASS(TDomainAdminForm)

  // Shows the dialog on the file; true when it closed with OK and the file
  // was written.
  bool EditRights(const std::string& path, const std::string& fallbackPath);
  // File -> boxes; false, with the error shown, when a file could not be read.
  bool LoadRights();
  // Boxes -> file; false, with the error shown, when it could not be written.
  bool SaveRights();
  void EditFileClick(ui::TComponent* Sender);

  ui::TGroupBox* RightsBox = nullptr;
  ui::TCheckBox* User = nullptr;
  ui::TCheckBox* Group = nullptr;
  ui::TCheckBox* List = nullptr;
  ui::TCheckBox* ListServ = nullptr;
  ui::TCheckBox* Remote = nullptr;
  ui::TCheckBox* Static = nullptr;
  ui::TCheckBox* Catalog = nullptr;
  ui::TCheckBox* Notify = nullptr;
  ui::TCheckBox* Exec = nullptr;
  ui::TCheckBox* View = nullptr;
  ui::TButton* EditFile = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  // The boxes in the order of kDomainRightsLetters.
  std::array<ui::TCheckBox*, 10> Boxes() const;
  bool ReadText(const std::string& path, std::string& text, bool& failed);

  std::string path_;
  std::string fallback_;
  bool remote_ = false;
  TDomainRightsText loaded_;
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TDomainAdminForm& DomainAdminForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& DomainAdminFormRow();
