/*
 * Implements the Header/Footer value dialog on TValueDialogForm. It has four file rows, each with
 * a "..." tagged 0 to 3 that shares one click handler, and a condition panel of four direction
 * boxes. EditHeaderFooter splits the two combined values across the four edits, hides the
 * conditions, and on OK joins the values back into HeaderEdit and FooterEdit. EditHeaderFooterFile
 * reads a five-line file into the edits and boxes; on OK it writes the file again and asks the
 * host to reload services. The free functions reach the single dialog through ValueDialog.
 */
#include "pages/contentfilter/HeaderFooterForm.h"

#include <vector>

#include "console/ControlKit.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/remote/RemoteFiles.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {
// 10 is 2 | 8: the local-to-remote and remote-to-remote bits of the direction flags.
constexpr int kDefaultDirections = 10;  // local to remote, remote to remote
}

THeaderFooterForm::THeaderFooterForm(TComponent* owner) : TValueDialogForm(owner) {
  Layout("HeaderFooterForm", "Header/Footer", 400, 250);
  const TControlKit kit(*this);
  // Each file row: its label, the file's edit and a "..." that picks the
  // file, tagged with the row.
  HeaderL = kit.Label("HeaderL", this, "Header text file:", 8, 12, 110, 16);
  HeaderEdit = kit.Edit("HeaderEdit", this, 120, 8, 244, 21);
  ButtonA = kit.Button("ButtonA", this, "...", 368, 8, 24, 21);
  HHTMLL = kit.Label("HHTMLL", this, "Header HTML file:", 8, 40, 110, 16);
  HeaderHTMLEdit = kit.Edit("HeaderHTMLEdit", this, 120, 36, 244, 21);
  Button1 = kit.Button("Button1", this, "...", 368, 36, 24, 21);
  // Tags 1 to 3 index the edits after the header text edit in ButtonBClick's array.
  Button1->Tag = 1;
  FooterL = kit.Label("FooterL", this, "Footer text file:", 8, 68, 110, 16);
  FooterEdit = kit.Edit("FooterEdit", this, 120, 64, 244, 21);
  ButtonB = kit.Button("ButtonB", this, "...", 368, 64, 24, 21);
  ButtonB->Tag = 2;
  FHTMLL = kit.Label("FHTMLL", this, "Footer HTML file:", 8, 96, 110, 16);
  FooterHTMLEdit = kit.Edit("FooterHTMLEdit", this, 120, 92, 244, 21);
  Button2 = kit.Button("Button2", this, "...", 368, 92, 24, 21);
  Button2->Tag = 3;
  for (TButton* b : {ButtonA, Button1, ButtonB, Button2}) b->OnClick = [this](TComponent* s) { ButtonBClick(s); };
  CL = kit.Label("CL", this, "Condition:", 8, 124, 110, 16);
  CheckboxPanel = kit.Panel("CheckboxPanel", this, 120, 120, 272, 80);
  L2L = kit.Check("L2L", CheckboxPanel, "Local to local", 0, 0, 200, 17);
  L2R = kit.Check("L2R", CheckboxPanel, "Local to remote", 0, 20, 200, 17);
  R2R = kit.Check("R2R", CheckboxPanel, "Remote to remote", 0, 40, 200, 17);
  R2L = kit.Check("R2L", CheckboxPanel, "Remote to local", 0, 60, 200, 17);
  OnShow = [this](TComponent*) {
    Focus(HeaderEdit);
    HeaderEdit->SelectAll();
  };
}

// For example, "h.txt;h.htm" splits into "h.txt" and "h.htm". Only the first two ";"-separated
// tokens are used.
std::pair<std::string, std::string> THeaderFooterForm::SplitPair(const std::string& value) {
  return {GetToken(value, 0, ';'), GetToken(value, 1, ';')};
}

// ("t.txt", "f.htm") gives "t.txt;f.htm", ("", "f.htm") gives "f.htm", ("t.txt", "") gives
// "t.txt", and two empty parts give "".
std::string THeaderFooterForm::JoinPair(const std::string& text, const std::string& html) {
  if (text.empty()) return html;
  if (html.empty()) return text;
  return text + ";" + html;
}

void THeaderFooterForm::ButtonBClick(TComponent* Sender) {
  if (!Sender) return;
  TEdit* edits[] = {HeaderEdit, HeaderHTMLEdit, FooterEdit, FooterHTMLEdit};
  // Tags outside 0 to 3 are ignored. An empty chosen name leaves the edit as it was.
  if (Sender->Tag < 0 || Sender->Tag > 3) return;
  TEdit* edit = edits[Sender->Tag];
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  dialog.FileName = edit->Text();
  if (dialog.Execute() && !dialog.FileName.empty()) edit->SetText(dialog.FileName);
}

bool THeaderFooterForm::EditHeaderFooter() {
  // The caller must already have put the combined values into HeaderEdit and FooterEdit. After
  // Cancel those edits hold only the split parts, which callers do not read back.
  auto [headerText, headerHtml] = SplitPair(HeaderEdit->Text());
  auto [footerText, footerHtml] = SplitPair(FooterEdit->Text());
  HeaderEdit->SetText(headerText);
  HeaderHTMLEdit->SetText(headerHtml);
  FooterEdit->SetText(footerText);
  FooterHTMLEdit->SetText(footerHtml);
  CheckboxPanel->SetVisible(false);
  CL->SetVisible(false);
  const bool ok = ShowModal() == mrOk;
  if (ok) {
    HeaderEdit->SetText(JoinPair(HeaderEdit->Text(), HeaderHTMLEdit->Text()));
    FooterEdit->SetText(JoinPair(FooterEdit->Text(), FooterHTMLEdit->Text()));
  }
  // The condition panel is shown again after both OK and Cancel, because EditHeaderFooterFile
  // expects it visible.
  CheckboxPanel->SetVisible(true);
  CL->SetVisible(true);
  return ok;
}

bool THeaderFooterForm::EditHeaderFooterFile(const std::string& fileName) {
  std::string text;
  TFetchResult fetched;
  if (RemoteMode) {
    TServerFileEdit edit;
    fetched = edit.Fetch(fileName, text);
  } else {
    fetched = LoadLocalFile(fileName, text);
  }
  // Only Failed stops the edit. Missing continues with an empty text and the default flags.
  if (fetched == TFetchResult::Failed) {
    ShowError(this, RemoteMode ? MT::cCommandTCPErr : MT::cCommandErr);
    return false;
  }
  // An existing file whose content is empty skips the parsing below and opens with no direction
  // ticked.
  std::int64_t flags = fetched == TFetchResult::Missing ? kDefaultDirections : 0;
  for (TEdit* e : {HeaderEdit, HeaderHTMLEdit, FooterEdit, FooterHTMLEdit}) e->SetText("");
  std::string kept[2];
  if (!text.empty()) {
    std::vector<std::string> lines = SplitLines(text);
    // Short files are padded with empty lines. Lines after the fifth are dropped, so they are not
    // written back on save.
    lines.resize(5);
    for (std::string& line : lines) line = StripComments(Trim(line));
    auto [headerText, headerHtml] = SplitPair(lines[0]);
    auto [footerText, footerHtml] = SplitPair(lines[1]);
    HeaderEdit->SetText(headerText);
    HeaderHTMLEdit->SetText(headerHtml);
    FooterEdit->SetText(footerText);
    FooterHTMLEdit->SetText(footerHtml);
    // The two kept lines are trimmed, stripped of comments and cut with Utf8CutLength to 255, then
    // written back unchanged.
    kept[0] = lines[2].substr(0, Utf8CutLength(lines[2], 255));
    kept[1] = lines[3].substr(0, Utf8CutLength(lines[3], 255));
    flags = StrToNum(lines[4]);
  }
  // Flags 10, for instance, tick "Local to remote" and "Remote to remote".
  L2L->SetChecked(flags & 1);
  L2R->SetChecked(flags & 2);
  R2L->SetChecked(flags & 4);
  R2R->SetChecked(flags & 8);
  CheckboxPanel->SetVisible(true);
  CL->SetVisible(true);
  if (ShowModal() != mrOk) return false;
  // Ticking "Local to local" and "Remote to local" gives 1 | 4 = 5.
  const int directions = (L2L->Checked() ? 1 : 0) | (L2R->Checked() ? 2 : 0) | (R2L->Checked() ? 4 : 0) |
                         (R2R->Checked() ? 8 : 0);
  // Each pair is written as text ";" HTML even when a part is empty, unlike JoinPair. A text file
  // alone, for instance, becomes "t.txt;".
  const std::string out = HeaderEdit->Text() + ";" + HeaderHTMLEdit->Text() + "\r\n" + FooterEdit->Text() + ";" +
                          FooterHTMLEdit->Text() + "\r\n" + kept[0] + "\r\n" + kept[1] + "\r\n" +
                          std::to_string(directions) + "\r\n";
  if (RemoteMode)
    PutRemoteFile(fileName, out, false, true);
  else
    SaveStringToFile(out, fileName);
  // The reload request follows the write in both local and remote mode.
  PageHost().ReloadServices();
  return true;
}

bool EditHeaderFooter(std::string& header, std::string& footer) {
  // HeaderEdit and FooterEdit carry the values in and out, so they are read only after a true
  // result.
  THeaderFooterForm* form = ValueDialog<THeaderFooterForm>();
  form->HeaderEdit->SetText(header);
  form->FooterEdit->SetText(footer);
  if (!form->EditHeaderFooter()) return false;
  header = form->HeaderEdit->Text();
  footer = form->FooterEdit->Text();
  return true;
}

bool EditHeaderFooterFile(const std::string& fileName) {
  return ValueDialog<THeaderFooterForm>()->EditHeaderFooterFile(fileName);
}

const TPageRow& HeaderFooterFormRow() {
  static const TPageRow row{
      .FormName = "THeaderFooterForm", .CreationRank = 22, .Factory = MakeConsoleForm<THeaderFooterForm>};
  return row;
}
