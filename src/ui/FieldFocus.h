#pragma once
// Naming and reaching the control a refused value came from, so that a
// warning can say which field is wrong and the field is in front when the
// box closes.
//
// FieldCaption gives the caption of the label that names a control: the
// nearest label (or check box or radio button, which switch the field they
// stand before) of the same parent that starts left of the control on its
// row (its middle lies within the control's height), with the "&" accelerator
// markers and a trailing ":" removed. A check box or radio
// button names itself. Empty when no label is found. Pure model: no widget
// is asked.
//
// FocusField shows every tab sheet between the control and its form (each
// page control brings the sheet that holds the control to the front) and
// then focuses the control. A null control is ignored.
#include <string>

namespace ui {

class TControl;
class TWinControl;

std::string FieldCaption(const TControl& control);
// A caption as it shows: "&&" is one "&", a single "&" only marks the
// accelerator and is dropped.
std::string ShownCaption(const std::string& caption);
void FocusField(TWinControl* control);

// The warning for a refused value: "<caption>: <message>", or the message
// alone when the control has no caption.
std::string FieldMessage(const TControl* control, const std::string& message);

}  // namespace ui
