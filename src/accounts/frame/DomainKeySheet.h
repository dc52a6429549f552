#pragma once
// The domain page's "DomainKey" sheet: the domain's DomainKeys signing
// settings ("domainkey.dat" in the domain's folder under the config folder,
// the file the signer reads; DomainKeysUnit.h) and the selector data to
// publish in DNS.
//
// Load reads the file (remotely a temporary copy, deleted at once) into the
// controls; a missing or unreadable file shows an empty sheet. The private
// key shows as a PEM block of 72-character lines (NormalizePrivateKeyPem);
// Save stores the body of that block on one line again, so an untouched key
// is written back byte for byte. Save writes the file locally through
// WriteDomainKeyFile (owner-only, atomic); remotely it writes the same five
// lines to an owner-only temporary file, puts that and deletes it. A
// temporary file that cannot be written puts nothing, so the server's file
// is never replaced by an empty one. Save gives false, with the message
// shown, when nothing reached the file.
//
// The page decides when to load and when to save (DomainPage.h): loading
// runs under the frame's filling flag, so showing the sheet never marks the
// page changed, and the page writes the file only after the sheet's own
// controls changed.
//
// "Generate private key..." asks the key size and makes a new key (the
// page's change handler then marks the page and the DomainKey settings
// changed); only sizes that verifiers accept and the generator can make are
// taken: kMinRSAKeyBits to kMaxDomainKeyBits, in steps of 16 bits (others
// are refused with kDomainKeySizeText). "Retrieve selector data" shows the
// text to publish; it is never stored.
//
// User-interface thread only. The sheet's components belong to the frame.
#include <cstdint>
#include <functional>
#include <string>

#include "accounts/frame/FrameAccounts.h"

class TAccountPageKit;

// Verifiers must accept keys up to 4096 bits; larger ones many refuse, and
// making them would hold the window for minutes.
inline constexpr std::int64_t kMaxDomainKeyBits = 4096;
inline constexpr const char* kDomainKeySizeText =
    "Please, enter a key size from 1024 to 4096 bits in steps of 16 bits. Smaller keys are easily broken and "
    "refused by receiving servers.";

// The trimmed text read as an RSA private key (a PEM block or its bare
// Base64 body) and written back as a PEM block: its begin line, the Base64
// of the key in lines of 72 characters, its end line, each ended by CR LF.
// Empty for an empty text; a text that is no key gives what the writer
// makes of an empty key (empty).
std::string NormalizePrivateKeyPem(const std::string& text);
// The Base64 body of the RSA private key block in the text, trimmed, with
// every CR and LF removed; a text without the block that reads as a bare
// key body is that body; empty otherwise.
std::string PrivateKeyBody(const std::string& text);
// "k=rsa; n=", the key's size in bits, "; p=" and the Base64 body of its
// public key without line breaks; a text that holds no key gives size 0
// and an empty body.
std::string SelectorDataText(const std::string& privateKeyText);
// Whether "Generate private key..." takes the answer as a key size.
bool DomainKeySizeAccepted(const std::string& answer, std::int32_t& bits);

class TDomainKeySheet {
 public:
  // Builds the sheet on the page's page control (at the position of the
  // call); `change` is the page's change handler, run for every control
  // but the two buttons and the selector data.
  TDomainKeySheet(TFrameAccounts& frame, TAccountPageKit& kit, std::function<void(ui::TComponent*)> change);

  void LoadDomainKey(const std::string& domain);
  bool SaveDomainKey(const std::string& domain);
  void GeneratePrivateClick();
  void RetrievePublicClick();
  // The enabling rules: "Active" follows the main window's "Enable
  // DomainKeys", the rest follows the selector, which follows "Active".
  void ApplyRules();
  // Whether the control is one whose change means the settings changed.
  bool IsSettingControl(const ui::TComponent* control) const;

  ui::TTabSheet* DomainKeySheet = nullptr;
  ui::TCheckBox* DomainKeyActive = nullptr;
  ui::TEdit* SelectorEdit = nullptr;
  ui::TEdit* DomainKeyEdit = nullptr;
  ui::TRadioButton* SimpleCan = nullptr;
  ui::TRadioButton* NoFwsCan = nullptr;
  ui::TMemo* PrivateKey = nullptr;
  ui::TEdit* PublicKey = nullptr;
  ui::TButton* GeneratePrivate = nullptr;
  ui::TButton* RetrievePublic = nullptr;

 private:
  TFrameAccounts& frame_;
};
