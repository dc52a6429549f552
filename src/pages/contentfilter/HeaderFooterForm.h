#pragma once
// THeaderFooterForm, "Header/Footer": the header and footer texts added to
// message bodies, each a text file and an HTML file.
//
// A header (or footer) value is one text: the text file, ";" and the HTML
// file; the HTML file alone when the text part is empty, the text file
// alone when the HTML part is empty. SplitPair/JoinPair convert.
//
// Two uses:
// - EditHeaderFooter (a content-filter action; an account's pair): the two
//   values without the direction boxes; on OK both are joined back.
// - EditHeaderFooterFile (the server's and a domain's "tags.dat"): five
//   lines, CR LF ended: header value, footer value, two more values the
//   dialog keeps unchanged, and the direction flags (1 local to local, 2
//   local to remote, 4 remote to local, 8 remote to remote). Lines are read
//   trimmed and without comments. A missing file opens with flags 10; an
//   empty one with none. On OK the file is written anew (put back in remote
//   mode) and the services are told to reload; on Cancel nothing happens.
//   A file that exists but cannot be read (or fetched) is not edited: an
//   error is shown, so that saving cannot wipe the lines the dialog keeps.
#include <string>
#include <utility>

#include "pages/contentfilter/ValueDialog.h"

class THeaderFooterForm : public TValueDialogForm {
 public:
  explicit THeaderFooterForm(ui::TComponent* owner);
  UI_CLASS(THeaderFooterForm)

  static std::pair<std::string, std::string> SplitPair(const std::string& value);
  static std::string JoinPair(const std::string& text, const std::string& html);

  // The caller puts the values into HeaderEdit and FooterEdit and reads them
  // back after a true result.
  bool EditHeaderFooter();
  bool EditHeaderFooterFile(const std::string& fileName);

  void ButtonBClick(ui::TComponent* Sender);

  ui::TLabel* HeaderL = nullptr;
  ui::TEdit* HeaderEdit = nullptr;
  ui::TButton* ButtonA = nullptr;
  ui::TLabel* HHTMLL = nullptr;
  ui::TEdit* HeaderHTMLEdit = nullptr;
  ui::TButton* Button1 = nullptr;
  ui::TLabel* FooterL = nullptr;
  ui::TEdit* FooterEdit = nullptr;
  ui::TButton* ButtonB = nullptr;
  ui::TLabel* FHTMLL = nullptr;
  ui::TEdit* FooterHTMLEdit = nullptr;
  ui::TButton* Button2 = nullptr;
  ui::TLabel* CL = nullptr;
  ui::TPanel* CheckboxPanel = nullptr;
  ui::TCheckBox* L2L = nullptr;
  ui::TCheckBox* L2R = nullptr;
  ui::TCheckBox* R2R = nullptr;
  ui::TCheckBox* R2L = nullptr;
};

// The dialog on a header and footer value pair; true on OK, with both
// values written back.
bool EditHeaderFooter(std::string& header, std::string& footer);
// The dialog on a header/footer settings file (a server path).
bool EditHeaderFooterFile(const std::string& fileName);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& HeaderFooterFormRow();
