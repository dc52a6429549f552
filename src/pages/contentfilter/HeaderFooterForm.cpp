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
constexpr int kDefaultDirections = 10;  // local to remote, remote to remote
}

THeaderFooterForm::THeaderFooterForm(TComponent* owner) : TValueDialogForm(owner) {
  Layout("HeaderFooterForm", "Header/Footer", 400, 250);
  auto row = [this](TLabel*& label, const char* labelName, const char* caption, TEdit*& edit, const char* editName,
                    TButton*& button, const char* buttonName, int tag, int top) {
    label = Make<TLabel>(labelName, this);
    label->SetCaption(caption);
    label->SetBounds(8, top + 4, 110, 16);
    edit = Make<TEdit>(editName, this);
    edit->SetBounds(120, top, 244, 21);
    button = Make<TButton>(buttonName, this);
    button->SetCaption("...");
    button->Tag = tag;
    button->SetBounds(368, top, 24, 21);
    button->OnClick = [this](TComponent* s) { ButtonBClick(s); };
  };
  row(HeaderL, "HeaderL", "Header text file:", HeaderEdit, "HeaderEdit", ButtonA, "ButtonA", 0, 8);
  row(HHTMLL, "HHTMLL", "Header HTML file:", HeaderHTMLEdit, "HeaderHTMLEdit", Button1, "Button1", 1, 36);
  row(FooterL, "FooterL", "Footer text file:", FooterEdit, "FooterEdit", ButtonB, "ButtonB", 2, 64);
  row(FHTMLL, "FHTMLL", "Footer HTML file:", FooterHTMLEdit, "FooterHTMLEdit", Button2, "Button2", 3, 92);
  CL = Make<TLabel>("CL", this);
  CL->SetCaption("Condition:");
  CL->SetBounds(8, 124, 110, 16);
  CheckboxPanel = Make<TPanel>("CheckboxPanel", this);
  CheckboxPanel->SetBevelOuter(bvNone);
  CheckboxPanel->SetBounds(120, 120, 272, 80);
  const TControlKit kit(*this);
  L2L = kit.Check("L2L", CheckboxPanel, "Local to local", 0, 0, 200, 17);
  L2R = kit.Check("L2R", CheckboxPanel, "Local to remote", 0, 20, 200, 17);
  R2R = kit.Check("R2R", CheckboxPanel, "Remote to remote", 0, 40, 200, 17);
  R2L = kit.Check("R2L", CheckboxPanel, "Remote to local", 0, 60, 200, 17);
  OnShow = [this](TComponent*) {
    Focus(HeaderEdit);
    HeaderEdit->SelectAll();
  };
}

std::pair<std::string, std::string> THeaderFooterForm::SplitPair(const std::string& value) {
  return {GetToken(value, 0, ';'), GetToken(value, 1, ';')};
}

std::string THeaderFooterForm::JoinPair(const std::string& text, const std::string& html) {
  if (text.empty()) return html;
  if (html.empty()) return text;
  return text + ";" + html;
}

void THeaderFooterForm::ButtonBClick(TComponent* Sender) {
  if (!Sender) return;
  TEdit* edits[] = {HeaderEdit, HeaderHTMLEdit, FooterEdit, FooterHTMLEdit};
  if (Sender->Tag < 0 || Sender->Tag > 3) return;
  TEdit* edit = edits[Sender->Tag];
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  dialog.FileName = edit->Text();
  if (dialog.Execute() && !dialog.FileName.empty()) edit->SetText(dialog.FileName);
}

bool THeaderFooterForm::EditHeaderFooter() {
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
  if (fetched == TFetchResult::Failed) {
    ShowError(this, RemoteMode ? MT::cCommandTCPErr : MT::cCommandErr);
    return false;
  }
  std::int64_t flags = fetched == TFetchResult::Missing ? kDefaultDirections : 0;
  for (TEdit* e : {HeaderEdit, HeaderHTMLEdit, FooterEdit, FooterHTMLEdit}) e->SetText("");
  std::string kept[2];
  if (!text.empty()) {
    std::vector<std::string> lines = SplitLines(text);
    lines.resize(5);
    for (std::string& line : lines) line = StripComments(Trim(line));
    auto [headerText, headerHtml] = SplitPair(lines[0]);
    auto [footerText, footerHtml] = SplitPair(lines[1]);
    HeaderEdit->SetText(headerText);
    HeaderHTMLEdit->SetText(headerHtml);
    FooterEdit->SetText(footerText);
    FooterHTMLEdit->SetText(footerHtml);
    kept[0] = lines[2].substr(0, Utf8CutLength(lines[2], 255));
    kept[1] = lines[3].substr(0, Utf8CutLength(lines[3], 255));
    flags = StrToNum(lines[4]);
  }
  L2L->SetChecked(flags & 1);
  L2R->SetChecked(flags & 2);
  R2L->SetChecked(flags & 4);
  R2R->SetChecked(flags & 8);
  CheckboxPanel->SetVisible(true);
  CL->SetVisible(true);
  if (ShowModal() != mrOk) return false;
  const int directions = (L2L->Checked() ? 1 : 0) | (L2R->Checked() ? 2 : 0) | (R2L->Checked() ? 4 : 0) |
                         (R2R->Checked() ? 8 : 0);
  const std::string out = HeaderEdit->Text() + ";" + HeaderHTMLEdit->Text() + "\r\n" + FooterEdit->Text() + ";" +
                          FooterHTMLEdit->Text() + "\r\n" + kept[0] + "\r\n" + kept[1] + "\r\n" +
                          std::to_string(directions) + "\r\n";
  if (RemoteMode)
    PutRemoteFile(fileName, out, false, true);
  else
    SaveStringToFile(out, fileName);
  PageHost().ReloadServices();
  return true;
}

bool EditHeaderFooter(std::string& header, std::string& footer) {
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
