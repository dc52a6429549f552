#pragma once
// TDateForm, "Calendar": the calendar dialog behind the date buttons of the
// main window's pages and of the content filter's time conditions.
//
// PickDate sets the calendar to the date of a "yyyy/mm/dd" text (a text that
// is not one gives the date value 0, 1899/12/30), or to today (the
// application's clock) for an empty text, and shows the dialog; the OK
// button has the focus. GetDateText gives the calendar's date as
// "yyyy/mm/dd". Esc closes as Cancel. User-interface thread only.
#include <chrono>
#include <string>

#include "ui/UI.h"

class TDateForm : public ui::TForm {
 public:
  explicit TDateForm(ui::TComponent* owner);
  ~TDateForm() override;
  UI_CLASS(TDateForm)

  ui::TModalResult PickDate(const std::string& text);
  std::string GetDateText() const;

  // A date value (days from 1899/12/30) and the calendar's date.
  static std::chrono::year_month_day DateOfValue(double value);
  static double ValueOfDate(std::chrono::year_month_day date);

  void FormShow(ui::TComponent* Sender);

  ui::TMonthCalendar* Calendar = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TDateForm* DateForm();

// The calendar started at `date` (a yyyy/mm/dd text); true, and the chosen
// date in `date`, on OK. The dialog is made when the program has none.
bool PickDateText(std::string& date);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& DateFormRow();
