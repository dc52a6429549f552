/*
 * Builds the DomainKey sheet of the domain page, loads a domain's key file into it and writes it
 * back, either directly or through a temporary copy when the data access is remote. The free
 * helpers turn key text between forms: a normalized PEM for display, a single-line body for
 * storage, and the "k=rsa; n=…; p=…" selector data derived from the private key. ApplyRules chains
 * the controls' enabling from the host's DomainKeys setting. Generating a key only fills the memo,
 * and nothing is stored until SaveDomainKey.
 */
#include "accounts/frame/DomainKeySheet.h"

#include <unistd.h>

#include "accounts/pages/AccountPageKit.h"
#include "antispam/DomainKeysUnit.h"
#include "console/MessageTexts.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/crypto/RSAUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/data/DataAccess.h"
#include "store/remote/RemoteFiles.h"
#include "ui/Dialogs.h"
#include "ui/UI.h"

using namespace ui;

namespace {

// Removes every CR and LF and keeps all other characters, turning a multi-line PEM body into one
// line.
std::string DomainKeySheetWithoutBreaks(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Empty names are skipped, and the unlink result is not checked.
void DomainKeySheetRemove(const std::string& file) {
  if (!file.empty()) ::unlink(NativePath(file).c_str());
}

}  // namespace

std::string NormalizePrivateKeyPem(const std::string& text) {
  const std::string key = Trim(text);
  // Empty or blank input gives an empty memo rather than the PEM of an unloaded key.
  if (key.empty()) return {};
  TRSAKey rsa;
  LoadRSAPrivateKey(key, rsa, true, true);
  std::string pem;
  SaveRSAPrivateKey(rsa, "", true, pem);
  return pem;
}

std::string PrivateKeyBody(const std::string& text) {
  // Only the text between the private-key markers is kept, so any text outside them is dropped. If
  // neither the block nor the bare text loads, the stored key is empty.
  std::string body = Trim(ExtractPemBlock(text, kRSAPrivateBegin, kRSAPrivateEnd));
  if (body.empty()) {
    // A bare body pasted without its marker lines is still the key; storing
    // nothing for it would lose the key at the next save.
    TRSAKey rsa;
    const std::string bare = Trim(text);
    if (!bare.empty() && LoadRSAPrivateKey(bare, rsa, true, true)) body = bare;
  }
  return DomainKeySheetWithoutBreaks(body);
}

// The public key is derived from the private key text, not read from the selector data field, so
// it always reflects the memo's current contents.
std::string SelectorDataText(const std::string& privateKeyText) {
  TRSAKey rsa;
  LoadRSAPrivateKey(privateKeyText, rsa, true, true);
  std::string pem;
  SaveRSAPublicKey(rsa, "", true, pem);
  const std::string body = DomainKeySheetWithoutBreaks(Trim(ExtractPemBlock(pem, kRSAPublicBegin, kRSAPublicEnd)));
  // The p= value is the public PEM body without its markers and line breaks, and n= is the key's
  // Size.
  return "k=rsa; n=" + std::to_string(rsa.Size) + "; p=" + body;
}

bool DomainKeySizeAccepted(const std::string& answer, std::int32_t& bits) {
  std::int64_t value = 0;
  if (!ParseWholeNumber(Trim(answer), value)) return false;
  // For example, "2048" passes the multiple-of-16 test, while "1000" fails it (1000 / 16 = 62.5).
  // On any failure bits is left unchanged.
  if (value < kMinRSAKeyBits || value > kMaxDomainKeyBits || value % 16 != 0) return false;
  bits = static_cast<std::int32_t>(value);
  return true;
}

TDomainKeySheet::TDomainKeySheet(TFrameAccounts& frame, TAccountPageKit& kit,
                                 std::function<void(TComponent*)> change)
    : frame_(frame) {
  const int x = 8;
  int y = 8;
  // Each labelled row moves y down by kRowHeight; fields sit kLabelWidth to the right of their
  // labels.
  const int row = TAccountPageKit::kRowHeight;
  const int field = x + TAccountPageKit::kLabelWidth;
  DomainKeySheet = kit.Sheet("DomainKeySheet", "DomainKey");
  DomainKeySheet->HelpContext = 201010106;
  DomainKeyActive = kit.Check("DomainKeyActive", DomainKeySheet, "Active", x, y);
  SelectorEdit = kit.Edit("SelectorEdit", DomainKeySheet, "Selector:", x, y += row);
  SelectorEdit->SetMaxLength(255);
  DomainKeyEdit = kit.Edit("DomainKeyEdit", DomainKeySheet, "Domain:", x, y += row);
  DomainKeyEdit->SetMaxLength(255);
  kit.Label(DomainKeySheet, "Canonicalization:", x, y += row);
  SimpleCan = kit.Radio("SimpleCan", DomainKeySheet, "simple", field, y);
  SimpleCan->SetWidth(100);
  NoFwsCan = kit.Radio("NoFwsCan", DomainKeySheet, "nofws", field + 110, y);
  NoFwsCan->SetWidth(100);
  kit.Label(DomainKeySheet, "Private key:", x, y += row);
  PrivateKey = frame_.Make<TMemo>("PrivateKey", DomainKeySheet);
  PrivateKey->SetBounds(x, y + 24, 600, 200);
  PrivateKey->SetWordWrap(false);
  // Moves y past the memo: 24 for the label, 200 for the memo height and 8 for the gap.
  y += 24 + 200 + 8;
  GeneratePrivate = kit.Button("GeneratePrivate", DomainKeySheet, "Generate private key...", x, y, 180);
  RetrievePublic = kit.Button("RetrievePublic", DomainKeySheet, "Retrieve selector data", x + 190, y, 180);
  PublicKey = kit.Edit("PublicKey", DomainKeySheet, "Selector data:", x, y += row + 4, 410);
  PublicKey->SetReadOnly(true);
  // The selector data is derived output, so it is read-only and has no change handler; filling it
  // does not report a setting change.
  PublicKey->OnChange = nullptr;

  for (TCustomEdit* edit : {static_cast<TCustomEdit*>(SelectorEdit), static_cast<TCustomEdit*>(DomainKeyEdit),
                            static_cast<TCustomEdit*>(PrivateKey)})
    edit->OnChange = change;
  DomainKeyActive->OnChange = change;
  SimpleCan->OnChange = change;
  NoFwsCan->OnChange = change;
  GeneratePrivate->OnClick = [this](TComponent*) { GeneratePrivateClick(); };
  RetrievePublic->OnClick = [this](TComponent*) { RetrievePublicClick(); };
}

// The selector data field and the two buttons are not settings; only the six controls saved by
// SaveDomainKey count.
bool TDomainKeySheet::IsSettingControl(const TComponent* control) const {
  return control && (control == DomainKeyActive || control == SelectorEdit || control == DomainKeyEdit ||
                     control == SimpleCan || control == NoFwsCan || control == PrivateKey);
}

void TDomainKeySheet::ApplyRules() {
  DomainKeyActive->SetEnabled(frame_.FrameHost().SettingChecked("DomainKeys"));
  // The order matters: SelectorEdit's enabled state is set here and then read back as the switch
  // for every remaining control.
  SelectorEdit->SetEnabled(DomainKeyActive->Enabled() && DomainKeyActive->Checked());
  const bool on = SelectorEdit->Enabled();
  for (TControl* c : std::initializer_list<TControl*>{DomainKeyEdit, SimpleCan, NoFwsCan, PrivateKey, PublicKey,
                                                      GeneratePrivate, RetrievePublic})
    c->SetEnabled(on);
}

void TDomainKeySheet::LoadDomainKey(const std::string& domain) {
  TDomainKey key;
  const std::string path = DomainKeyFilePath(domain);
  // An empty path leaves the default-constructed key, which fills the controls with its defaults.
  if (!path.empty()) {
    if (frame_.Data().Remote()) {
      std::string copy;
      const TFetchResult fetched = GetRemoteFile(path, kFetchToTempFile, "", copy);
      // A failed fetch leaves the key at its defaults, but the copy is still removed.
      if (fetched != TFetchResult::Failed) ReadDomainKeyFile(copy, key);
      // The copy holds the private key: it goes at once.
      DomainKeySheetRemove(copy);
    } else {
      ReadDomainKeyFile(path, key);
    }
  }
  DomainKeyActive->SetChecked(key.Active != 0);
  SelectorEdit->SetText(key.Selector);
  DomainKeyEdit->SetText(key.Domain);
  // A value other than the two leaves both buttons clear.
  SimpleCan->SetChecked(false);
  NoFwsCan->SetChecked(false);
  if (key.Canonicalization == 1) SimpleCan->SetChecked(true);
  if (key.Canonicalization == 0) NoFwsCan->SetChecked(true);
  PrivateKey->SetText(NormalizePrivateKeyPem(key.PrivateKey));
  // Cleared because any selector data shown belonged to the previously loaded key.
  PublicKey->SetText("");
}

bool TDomainKeySheet::SaveDomainKey(const std::string& domain) {
  // With no domain nothing is written, and the call reports success.
  if (domain.empty()) return true;
  TDomainKey key;
  key.Active = DomainKeyActive->Checked() ? 1 : 0;
  key.Selector = SelectorEdit->Text().substr(0, Utf8CutLength(SelectorEdit->Text(), 255));
  key.Domain = DomainKeyEdit->Text().substr(0, Utf8CutLength(DomainKeyEdit->Text(), 255));
  // Only "simple" stores 1; with neither button checked, 0 (nofws) is saved.
  key.Canonicalization = SimpleCan->Checked() ? 1 : 0;
  key.PrivateKey = PrivateKeyBody(PrivateKey->Text());
  const std::string path = DomainKeyFilePath(domain);
  if (path.empty()) {
    ShowError(&frame_, MessageTexts::cCommandErr);
    return false;
  }
  if (!frame_.Data().Remote()) {
    if (WriteDomainKeyFile(path, key)) return true;
    ShowError(&frame_, MessageTexts::cCommandErr);
    return false;
  }
  // The copy holds the private key as the file does: owner-only, and gone
  // after the put. A copy that cannot be written is never put.
  const std::string copy = UniqueFileName(GetConsoleTempDir(), ".tmp");
  if (copy.empty() || !WriteDomainKeyFile(copy, key)) {
    DomainKeySheetRemove(copy);
    ShowError(&frame_, MessageTexts::cCommandErr);
    return false;
  }
  const bool put = PutRemoteFile(path, copy, false, false);
  DomainKeySheetRemove(copy);
  // A failed upload shows a different message text than a failed local write.
  if (!put) ShowError(&frame_, MessageTexts::cCommandError);
  return put;
}

void TDomainKeySheet::GeneratePrivateClick() {
  std::string answer = "2048";
  std::int32_t bits = 0;
  // The question is asked again until the answer is accepted or the dialog is cancelled. Each
  // retry starts from the user's last answer, beginning with 2048.
  for (;;) {
    if (!InputQuery(GeneratePrivate->Caption(), MessageTexts::RSABits, answer)) return;
    if (DomainKeySizeAccepted(answer, bits)) break;
    ShowWarning(&frame_, kDomainKeySizeText);
  }
  TRSAKey rsa;
  bool made = false;
  {
    // The busy cursor is scoped to the key generation alone, so it is gone before any error
    // message appears.
    TBusyCursor busy;
    made = GenerateRSAKey(rsa, bits);
  }
  std::string pem;
  if (!made || !SaveRSAPrivateKey(rsa, "", true, pem)) {
    ShowError(&frame_, MessageTexts::cCommandErr);
    return;
  }
  PrivateKey->SetText(pem);
}

void TDomainKeySheet::RetrievePublicClick() {
  // With an empty memo nothing happens; otherwise the derived text comes from the memo as edited,
  // even if it has not been saved.
  if (PrivateKey->Text().empty()) return;
  PublicKey->SetText(SelectorDataText(PrivateKey->Text()));
}
