/*
 * Builds the certificate dialog's controls in code and keeps a program-wide pointer to the form.
 * On "&Create" it checks the key size, then gives the shared save dialog PEM settings and asks for
 * a file. It passes the typed fields to CreateSelfSignedCertificate. The four save-dialog
 * properties are copied before the try block and written back after it, so a cancelled dialog, a
 * failed creation and a caught exception all reach the restore.
 */
#include "pages/services/DigitalCertForm.h"

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/FileUnit.h"
#include "foundation/crypto/CertificateUnit.h"
#include "platform/SystemUsers.h"
#include "store/settings/ServerPaths.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {
// The last form constructed. DigitalCertForm() returns it, and only that same form's destructor
// resets it.
TDigitalCertForm* digitalCertFormInstance = nullptr;
// The largest key the TLS library makes.
constexpr int kMaximumCertificateKeyBits = 16384;
}  // namespace

TDigitalCertForm* DigitalCertForm() { return digitalCertFormInstance; }

std::string CertificateDialogFolder() { return RemoteMode ? HomeFolder() : NativePath(ConfigFolder()); }

TDigitalCertForm::TDigitalCertForm(TComponent* owner) : TForm(owner) {
  SetName("DigitalCertForm");
  SetCaption("Digital Certificate");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 380, 340);
  KeyPreview = true;
  const TControlKit kit(*this);
  TControlRows rows(kit, {.LabelGap = 4, .FieldLeft = 198, .FieldWidth = 154, .FieldStep = 29});
  rows.Group("DetailsGroup", this, "Certificate Details", 8, 8, 364, 284, 20);
  Days = rows.Number("Days", "Certificate validity (Days):", 80);
  Days->SetText("365");
  Country = rows.Field("Country", "Country:");
  State = rows.Field("State", "State:");
  Locality = rows.Field("Locality", "Locality:");
  Org = rows.Field("Org", "Organization:");
  OrgUnit = rows.Field("OrgUnit", "Organization unit:");
  CN = rows.Field("CN", "Common name:");
  Email = rows.Field("Email", "Email:");
  BitsEdit = rows.Number("BitsEdit", "Bits:", 80);
  // The edit starts at the minimum, so a form left untouched passes RangeError at "&Create".
  BitsEdit->SetText(std::to_string(MinimumCertificateKeyBits));
  // A smaller key is never made: the size is refused, not raised behind the
  // administrator's back.
  BitsEdit->EditRangeEnabled = true;
  BitsEdit->EditRangeStart = MinimumCertificateKeyBits;
  // Sizes above this bound, such as 20000, are reported by RangeError instead of being passed to
  // CreateSelfSignedCertificate.
  BitsEdit->EditRangeEnd = kMaximumCertificateKeyBits;
  // The form owns this dialog. The general filter set here is what OKButtonClick restores after
  // swapping in the PEM filter.
  SaveDialog = Make<TSaveDialog>("SaveDialog", this);
  SaveDialog->Filter = "All files (*.*)|*.*";
  OKButton = kit.Button("OKButton", this, "&Create", 216, 304, 75, 25);
  OKButton->SetDefault(true);
  // Unlike Cancel, Create has no ModalResult. The dialog closes only when OKButtonClick sets mrOk
  // after a successful creation.
  OKButton->OnClick = [this](TComponent* s) { OKButtonClick(s); };
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 297, 304, 75, 25);
  // With ModalResult set, a click closes the modal form with mrCancel without any handler.
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent* s) { FormShow(s); };
  digitalCertFormInstance = this;
}

TDigitalCertForm::~TDigitalCertForm() {
  // A later form may have replaced the pointer. Only the form it still names clears it.
  if (digitalCertFormInstance == this) digitalCertFormInstance = nullptr;
}

void TDigitalCertForm::FormShow(TComponent*) {
  // Focus starts in Bits with its text selected, so typing replaces the size at once.
  BitsEdit->SetFocus();
  BitsEdit->SelectAll();
}

void TDigitalCertForm::OKButtonClick(TComponent*) {
  // "&Create" is the default button: Enter reaches it with the focus still
  // in "Bits:", whose own check runs only when the focus leaves it.
  if (const std::string error = BitsEdit->RangeError(); !error.empty()) {
    ShowError(this, error);
    // Focus goes back to Bits so the value can be corrected. The save dialog is not opened and
    // nothing is changed.
    BitsEdit->SetFocus();
    return;
  }
  const std::string ext = SaveDialog->DefaultExt;
  const std::string filter = SaveDialog->Filter;
  const std::string name = SaveDialog->FileName;
  const std::string folder = SaveDialog->InitialDir;
  SaveDialog->DefaultExt = "PEM";
  SaveDialog->Filter = "PEM Files (*.pem)|*.PEM";
  SaveDialog->FileName = "cert.pem";
  SaveDialog->InitialDir = CertificateDialogFolder();
  try {
    if (SaveDialog->Execute()) {
      // Days goes through StrToNum and a cast to int. The eight texts are passed untrimmed, in the
      // order email down to country.
      const bool made = CreateSelfSignedCertificate(
          SaveDialog->FileName, BitsEdit->GetValue(), static_cast<int>(StrToNum(Days->Text())), Email->Text(),
          CN->Text(), OrgUnit->Text(), Org->Text(), Locality->Text(), State->Text(), Country->Text());
      if (made) {
        ShowInformation(this, MT::CCertOK);
        // mrOk ends ShowModal. On failure the form stays open with every value kept.
        SetModalResult(mrOk);
      } else {
        ShowWarning(this, MT::CCertFail);
      }
    }
  } catch (...) {
    // Any exception is logged and swallowed, so the restore below still runs.
    LogCaughtException("Creating a certificate");
  }
  SaveDialog->DefaultExt = ext;
  SaveDialog->Filter = filter;
  SaveDialog->FileName = name;
  SaveDialog->InitialDir = folder;
}

const TPageRow& DigitalCertFormRow() {
  // Built on the first call and returned by reference after that. Factory creates the form through
  // MakeConsoleForm.
  static const TPageRow row{.FormName = "TDigitalCertForm", .CreationRank = 42,
                            .Factory = MakeConsoleForm<TDigitalCertForm>};
  return row;
}
