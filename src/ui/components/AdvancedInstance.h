#pragma once
// TAdvancedInstance: keeps the number of running copies of the program to
// AllowedInstaces (spelled so). When its form has been loaded it registers
// this copy with the application's instance guard under the application's
// title; when that makes more copies than allowed:
//   appExit            ends this copy (Application().Terminate(0)),
//   appRestore         brings the other copy's window to the front,
//   appRestoreAndExit  does both (the default).
// The program's main checks Application().Terminated() after creating its
// main form and stops there.
#include <cstdint>

#include "ui/Component.h"

enum TActionOnExceed { appNone, appExit, appRestore, appRestoreAndExit };

class TAdvancedInstance : public ui::TComponent {
 public:
  using ui::TComponent::TComponent;
  UI_CLASS(TAdvancedInstance)
  uint16_t AllowedInstaces = 1;
  TActionOnExceed ActionOnExceed = appRestoreAndExit;
  void Loaded() override;
  // True when the check found more copies than allowed.
  bool Exceeded() const { return exceeded_; }

 private:
  bool exceeded_ = false;
};
