#pragma once
// The data-file page: a settings page that edits one server data file as a
// list of row objects. Later pages of this kind give only their file format,
// their columns, their item dialog and where they depart from the pattern.
//
// Life cycle:
// - Made once at start-up. When the main window exists the page places its
//   content panel where the window shows it (HostControl) and registers as
//   the window's page of its kind; the window then shows it when that panel
//   is entered, resets it on every reload and shows the visible one again.
// - FormShow: notes the console's remote flag (every show), loads the file
//   on the first show after a reset. ResetLoaded clears the loaded flag.
// - LoadFile: reads the whole file from the server's config folder: locally,
//   or in remote mode through the file transfer fetch. Ok and Missing give
//   the rows (Missing: none; the first save creates the file). Failed (no
//   answer, a refused or unreadable file) shows the error, empties the list
//   and makes the page read-only: its list and buttons are off and it never
//   writes, so a failed load cannot become an empty file on the server. The
//   next successful load (a reload, or the editor's save) lifts that.
// - Every change made through the list (add, edit, delete, move) posts
//   kPageSaveMessage to the page; its handler (SaveFile) writes all rows at
//   once: atomically locally (temporary file and rename), with the file
//   transfer's put remotely; an empty list deletes the file. A write that
//   fails keeps the rows on screen, shows the error ("File I/O operation
//   error..." locally, "Remote operation error..." remotely) and does not
//   mark the settings changed; the next change tries the whole write again.
//   A write that went through calls AfterSave (by default the main window's
//   ConfigChange, which enables Apply).
// - Saves run one after another in the order they were asked for: a save
//   asked while one is still waiting for the server (whose wait keeps the
//   window's messages running) is made after it, with the rows as they are by
//   then. A save asked while the page is not loaded (reset since) or is
//   read-only writes nothing.
// - "Edit File..." opens the file in the server file editor (when the
//   console has one) and loads the file again when the editor saved it.
//
// Pages that depart from the list pattern (a model of their own, controls
// instead of a list, saves on Apply) override the row hooks (ClearRows,
// RowsFromText, RowsToText, RefreshRows), PageSaveMessage, BeforeLoad,
// ReadPageFile and UpdateEnabled, and call SaveFile themselves; a page whose file holds
// passwords says so in its spec (HoldsSecrets) and is then written mode 0600.
//
// Lines: a line file is read as DataFileLines gives it (DataFileText.h), each
// line one row (ParseLine); written as each row's line followed by CR LF.
//
// Everything runs on the user-interface thread; nothing throws out of the
// handlers. The list owns the rows.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/PageRow.h"
#include "console/ShellServices.h"
#include "pages/common/DataFileText.h"
#include "store/remote/RemoteFiles.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

class IPageHost;

// The page-save message (WM_USER + 255) a page posts to itself after a change.
inline constexpr std::uint32_t kPageSaveMessage = 0x4FF;

// The main window's image list a page's rows draw their image from.
enum class TRowImages {
  None,
  Main,  // the window's image list (rows, menu items, the default toolbar)
  Tree,  // the navigation tree's small images
};

// What a page is made with.
struct TDataFilePageSpec {
  const TPageRow* Row;  // the page's registration row: its kind and panel
  std::string FileName;      // in the server's config folder, e.g. "redirect.dat"
  std::string Caption;       // the page's caption
  std::string PanelName;     // the content panel the page moves into the main window
  std::string ListName;      // its list
  std::vector<std::pair<std::string, int>> Columns;  // caption and width
  // The file holds passwords: a local write creates it mode 0600.
  bool HoldsSecrets = false;
  // Where the rows' images come from.
  TRowImages Images = TRowImages::None;
};

// The part of the page that does not depend on the row type.
class TCustomDataFilePage : public ui::TForm, public ISettingsPage {
 public:
  TCustomDataFilePage(ui::TComponent* owner, TDataFilePageSpec spec);
  ~TCustomDataFilePage() override;

  // The data is loaded since the last reset.
  bool Loaded = false;
  // The console's remote flag as taken at the last show; decides the next
  // load and every save.
  bool Remote = false;

  ui::TComponent* Form() const override { return const_cast<TCustomDataFilePage*>(this); }
  void FormShow() override;
  void ResetLoaded() override;
  void SetListEnabled(bool enabled) override;

  void LoadFile();
  // Writes the rows now (kPageSaveMessage runs it unless a page handles the
  // message itself).
  void SaveFile();
  // Posts kPageSaveMessage.
  void PostSave();
  void FileButtonClick(ui::TComponent* Sender);

  // The page's file: by default in the server's config folder.
  virtual std::string FilePath() const;
  const std::string& FileName() const { return spec_.FileName; }
  // How the last load went (Ok before the first).
  TFetchResult LastLoad() const { return file_.LastFetch(); }
  bool ReadOnly() const { return !file_.SaveAllowed(); }
  // How many writes went through since the page was made.
  int SavesDone() const { return savesDone_; }

  ui::TPanel* ContentPanel = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* EditButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TButton* UpButton = nullptr;
  ui::TButton* DownButton = nullptr;
  ui::TButton* FileButton = nullptr;  // "Edit File..."

  // Places the content panel and registers with the main window, once the
  // whole page is made.
  void AfterConstruction() override;

 protected:
  // Called by the row-typed page once its list exists: binds the buttons.
  void Install(TCustomExtListViewManagement* list);
  // One more button at the end of the page's button row.
  ui::TButton* AddBarButton(const char* name, const char* caption);
  // For a page whose rows have no order of their own: Up and Down are
  // hidden and no longer the list's, and the buttons after them close up.
  void HideMoveButtons();
  // What kPageSaveMessage does; SaveFile unless the page saves on Apply.
  virtual void PageSaveMessage() { SaveFile(); }
  // Runs at the start of every load, before the file is read.
  virtual void BeforeLoad() {}
  // Reads the page's file for LoadFile: remotely its text through the file
  // transfer's fetch, locally the file's bytes. A page whose reader takes a
  // file name reads the file here itself (a remote one from a temporary
  // copy) and may leave `text` empty; RowsFromText follows either way.
  virtual TFetchResult ReadPageFile(const std::string& path, std::string& text);
  // Sets the enabled states of the list, its buttons and "Edit File...";
  // pages with controls of their own extend it.
  virtual void UpdateEnabled();
  bool ListEnabled() const { return listEnabled_; }
  // Where the content panel goes in the main window; nullptr: nowhere (it
  // then stays on the page's own form). By default the content panel named
  // by the page's row.
  virtual ui::TWinControl* HostControl(IPageHost& main);
  // The tab sheet `name` (caption `caption`) of the main window on the page
  // control of the page's panel ("<panel>Pages"; made when the panel has
  // none); made unless it exists. The sheets in `before` are made first when
  // missing, so that sheets keep their order whichever page is made first.
  // The sheets belong to the main window.
  ui::TTabSheet* HostSheet(IPageHost& main, const char* name, const char* caption,
                           std::initializer_list<std::pair<const char*, const char*>> before = {});
  // After a write that went through; the pattern marks the settings changed.
  virtual void AfterSave();

  // The page's format over its rows.
  virtual void ClearRows() = 0;
  virtual void RowsFromText(const std::string& text) = 0;
  virtual std::string RowsToText() const = 0;
  virtual void RefreshRows() = 0;

  // The list's delete question; true for Yes (and then the save is posted).
  bool ConfirmDelete();
  // For RowsFromText: the file read but is not in the page's format, so
  // the page must not replace it; it stays read-only as after a failed load.
  void RefuseSaves() { file_.Record(TFetchResult::Failed); }

 private:
  // Writes the text as the whole file; shows the error when it fails.
  bool WriteText(const std::string& text);

  TDataFilePageSpec spec_;
  TCustomExtListViewManagement* list_ = nullptr;
  ui::TPanel* buttonBar_ = nullptr;
  int nextButtonLeft_ = 0;
  TServerFileEdit file_;
  bool listEnabled_ = true;
  bool saving_ = false;
  bool savePending_ = false;
  int savesDone_ = 0;
  bool registered_ = false;
};

// A data-file page over rows of type T.
template <class T>
class TDataFilePage : public TCustomDataFilePage {
 public:
  TDataFilePage(ui::TComponent* owner, TDataFilePageSpec spec) : TCustomDataFilePage(owner, spec) {
    List = Make<TExtListViewManagement<T>>(spec.ListName, ContentPanel);
    List->SetAlign(ui::alClient);
    for (const auto& [caption, width] : spec.Columns) List->AddColumn(caption, width);
    List->OnItemDisplay = [this](ui::TComponent*, T* row, int& image, std::string& caption,
                                 std::vector<std::string>& sub) { DisplayRow(*row, image, caption, sub); };
    List->OnItemAdd = [this](ui::TComponent*, std::unique_ptr<T>& row) {
      if (AddRow(row) && row) PostSave();
    };
    List->OnItemEdit = [this](ui::TComponent*, T* row) {
      if (EditRow(*row)) PostSave();
    };
    List->OnItemDelete = [this](ui::TComponent*, T*, bool& del) { del = ConfirmDelete(); };
    List->OnItemUp = [this](ui::TComponent*, T*, bool&) { PostSave(); };
    List->OnItemDown = [this](ui::TComponent*, T*, bool&) { PostSave(); };
    Install(List);
  }

  TExtListViewManagement<T>* List = nullptr;

 protected:
  // The line format; pages whose files are not one row a line override
  // RowsFromText and RowsToText instead.
  virtual std::unique_ptr<T> ParseLine(const std::string& line) const = 0;
  virtual std::string FormatLine(const T& row) const = 0;
  // The item dialog: Add returns true with a new row on OK; Edit changes the
  // row and returns true on OK. Cancel changes nothing.
  virtual bool AddRow(std::unique_ptr<T>& row) = 0;
  virtual bool EditRow(T& row) = 0;
  virtual void DisplayRow(T& row, int& image, std::string& caption, std::vector<std::string>& sub) = 0;

  void ClearRows() override { (void)List->Clear(); }
  void RowsFromText(const std::string& text) override {
    for (const std::string& line : DataFileLines(text))
      if (std::unique_ptr<T> row = ParseLine(line)) List->Objects().Add(std::move(row));
  }
  std::string RowsToText() const override {
    std::string text;
    for (int i = 0; i < List->Objects().Count(); ++i) text += FormatLine(*List->Objects()[i]) + "\r\n";
    return text;
  }
  void RefreshRows() override { List->RefreshItems(); }
};
