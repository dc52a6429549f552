/*
 * Implements the calendar dialog. A file-level pointer tracks the one dialog that exists. PickDate
 * turns a yyyy/mm/dd text into a date value and then a calendar date, and GetDateText runs the
 * same path backwards. PickDateText ties these together: it makes the dialog on first use and
 * reuses it on later calls.
 */
#include "console/forms/DateForm.h"

#include <cmath>
#include <ctime>

#include "console/PageRow.h"
#include "foundation/mime/MailHelpers.h"

using namespace ui;

namespace {

// Each constructor sets this pointer. A destructor clears it only when it still points at that
// same form.
TDateForm* dateFormInstance = nullptr;

// Days from 1899/12/30 to 1970/01/01.
constexpr int kUnixEpochDays = 25569;

}  // namespace

TDateForm* DateForm() { return dateFormInstance; }

bool PickDateText(std::string& date) {
  TDateForm* form = DateForm();
  // The dialog is made once and not released here, so later calls find it through DateForm() and
  // reuse it.
  if (!form) form = Application().CreateForm<TDateForm>();
  if (form->PickDate(date) != mrOk) return false;
  date = form->GetDateText();
  return true;
}

std::chrono::year_month_day TDateForm::DateOfValue(double value) {
  // The fraction is dropped, and NaN or infinity count as 0. For example, 25569.75 floors to
  // 25569, and subtracting the epoch gives day 0 of sys_days, 1970/01/01.
  const double whole = std::isfinite(value) ? std::floor(value) : 0;
  return std::chrono::year_month_day{
      std::chrono::sys_days{std::chrono::days{static_cast<long>(whole) - kUnixEpochDays}}};
}

double TDateForm::ValueOfDate(std::chrono::year_month_day date) {
  // This is the inverse for whole days: 1970/01/01 has a count of 0 and gives 25569.0.
  return static_cast<double>(std::chrono::sys_days{date}.time_since_epoch().count() + kUnixEpochDays);
}

TDateForm::TDateForm(TComponent* owner) : TForm(owner) {
  SetName("DateForm");
  SetCaption("Calendar");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 250, 230);
  Calendar = Make<TMonthCalendar>("Calendar", this);
  Calendar->ShowTodayCircle = false;
  Calendar->SetBounds(8, 8, 234, 180);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(86, 196, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(167, 196, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  dateFormInstance = this;
}

TDateForm::~TDateForm() {
  if (dateFormInstance == this) dateFormInstance = nullptr;
}

TModalResult TDateForm::PickDate(const std::string& text) {
  if (text.empty()) {
    // Today as the user's calendar shows it.
    const std::time_t now = std::chrono::system_clock::to_time_t(Application().Clock().Now());
    std::tm local{};
    // localtime_r fills `local` for the user's time zone. tm_year counts from 1900 and tm_mon from
    // 0, hence the added 1900 and 1.
    localtime_r(&now, &local);
    Calendar->SetDate(std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday);
  } else {
    Calendar->SetDate(DateOfValue(TextToDate(text)));
  }
  return ShowModal();
}

std::string TDateForm::GetDateText() const { return DateToText(ValueOfDate(Calendar->Date())); }

void TDateForm::FormShow(TComponent*) { OKButton->SetFocus(); }

const TPageRow& DateFormRow() {
  static const TPageRow row{.FormName = "TDateForm", .CreationRank = 46, .Factory = CreateConsoleForm<TDateForm>};
  return row;
}
