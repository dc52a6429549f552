/*
 * Builds the built-in settings image from the field table, reads and writes single values by slot,
 * assembles the access and ETRN composites from their sub-slots, and fills zero or empty fields
 * with the table's fixed defaults. Every slot accessor first checks that the slot's kind suits the
 * call. The composite and default-filling code builds on those accessors.
 */
#include "store/settings/TServerSettings.h"

namespace {

// The kinds that ReadNumber and WriteNumber accept; date, string and every composite kind fall to
// false.
bool IsNumberType(TSettingType type) {
  switch (type) {
    case TSettingType::Flag:
    case TSettingType::Byte:
    case TSettingType::Char:
    case TSettingType::LogFlags:
    case TSettingType::UInt16:
    case TSettingType::Int32: return true;
    default: return false;
  }
}

TServerSettings MakeBuiltIn() {
  TServerSettings settings;
  for (const auto& f : kServerSettingsFields) {
    // A reserved stretch gets its built-in value in each of its `size` bytes, and only when that
    // value is nonzero; otherwise its bytes stay zero from default construction.
    if (f.type == TSettingType::Reserved) {
      for (std::size_t i = 0; i < f.size && f.builtin != 0; ++i)
        settings.SetByte(f.offset + i, static_cast<std::uint8_t>(f.builtin));
      continue;
    }
    for (std::size_t element = 0; element < f.count; ++element) {
      // A built-in text takes precedence over a numeric built-in, and every element of an array
      // field gets the same value. Zero built-ins are skipped because the new record is already
      // all zeros.
      if (!f.builtinText.empty()) settings.WriteText(f.Slot(element), f.builtinText);
      else if (f.builtin != 0) settings.WriteNumber(f.Slot(element), f.builtin);
    }
  }
  return settings;
}

}  // namespace

const TServerSettings& TServerSettings::BuiltIn() {
  // Function-local static: built on the first call, with initialization that is thread-safe under
  // C++11.
  static const TServerSettings builtIn = MakeBuiltIn();
  return builtIn;
}

std::int64_t TServerSettings::ReadNumber(TSettingSlot slot) const {
  RecordImageCheck(IsNumberType(slot.type));
  switch (slot.type) {
    case TSettingType::UInt16: return GetUInt16(slot.offset);
    case TSettingType::Int32: return GetInt32(slot.offset);
    // Flag, byte, char and log-flag slots are all read as one byte.
    default: return GetByte(slot.offset);
  }
}

void TServerSettings::WriteNumber(TSettingSlot slot, std::int64_t value) {
  RecordImageCheck(IsNumberType(slot.type));
  switch (slot.type) {
    case TSettingType::Flag: SetFlag(slot.offset, value != 0); break;
    // The cast keeps the low 16 bits, so 70000 is stored as 4464; the byte case likewise stores
    // 300 as 44.
    case TSettingType::UInt16: SetUInt16(slot.offset, static_cast<std::uint16_t>(value)); break;
    case TSettingType::Int32: SetInt32(slot.offset, static_cast<std::int32_t>(value)); break;
    default: SetByte(slot.offset, static_cast<std::uint8_t>(value)); break;
  }
}

std::string TServerSettings::ReadText(TSettingSlot slot) const {
  RecordImageCheck(slot.type == TSettingType::String);
  return GetString(slot.offset, slot.capacity);
}

std::size_t TServerSettings::WriteText(TSettingSlot slot, std::string_view text) {
  RecordImageCheck(slot.type == TSettingType::String);
  // The slot's secret mark is passed on so that the bytes after a secret's new length can be
  // zeroed.
  return SetString(slot.offset, slot.capacity, text, slot.secret);
}

double TServerSettings::ReadDate(TSettingSlot slot) const {
  RecordImageCheck(slot.type == TSettingType::Date);
  return GetDate(slot.offset);
}

void TServerSettings::WriteDate(TSettingSlot slot, double days) {
  RecordImageCheck(slot.type == TSettingType::Date);
  SetDate(slot.offset, days);
}

TAccessSetting TServerSettings::GetAccess(const TServerSettingsField& f, std::size_t at) const {
  // `at` is f.offset: access fields are never arrays.
  RecordImageCheck(at == f.offset);
  // The grant flag and the address list sit in separate sub-slots of the same field.
  return TAccessSetting{GetFlag(f.GrantSlot().offset), ReadText(f.ListSlot())};
}

void TServerSettings::SetAccess(const TServerSettingsField& f, std::size_t at, const TAccessSetting& value) {
  RecordImageCheck(at == f.offset);
  SetFlag(f.GrantSlot().offset, value.grant);
  WriteText(f.ListSlot(), value.list);
}

TETRNEntry TServerSettings::GetETRNEntry(std::size_t at) const {
  using enum TETRNEntryFieldId;
  return TETRNEntry{ReadField<TFieldType::String>(*this, ETRNEntryField(HostAndDescription), 0, at),
                    ReadField<TFieldType::String>(*this, ETRNEntryField(Parameter), 0, at),
                    ReadField<TFieldType::Flag>(*this, ETRNEntryField(Atrn), 0, at)};
}

void TServerSettings::SetETRNEntry(std::size_t at, const TETRNEntry& value) {
  using enum TETRNEntryFieldId;
  WriteField<TFieldType::String>(*this, ETRNEntryField(HostAndDescription), value.hostAndDescription, 0, at);
  WriteField<TFieldType::String>(*this, ETRNEntryField(Parameter), value.parameter, 0, at);
  WriteField<TFieldType::Flag>(*this, ETRNEntryField(Atrn), value.atrn, 0, at);
}

int ApplyFieldZeroDefaults(TServerSettings& settings) {
  int replaced = 0;
  for (const auto& f : kServerSettingsFields) {
    // Rows with a runtime rule or no rule are left to the settings load.
    if (f.zeroRule != TZeroRule::Value) continue;
    for (std::size_t element = 0; element < f.count; ++element) {
      TSettingSlot slot = f.Slot(element);
      if (slot.type == TSettingType::String) {
        // A non-empty text or a nonzero number counts as set and is kept. An array of four with
        // two zero elements adds 2 to the count.
        if (!settings.ReadText(slot).empty()) continue;
        settings.WriteText(slot, f.zeroText);
      } else {
        if (settings.ReadNumber(slot) != 0) continue;
        settings.WriteNumber(slot, f.zeroValue);
      }
      ++replaced;
    }
  }
  return replaced;
}
