#include "pages/services/DigitalCertForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/crypto/CertificateUnit.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {
TDigitalCertForm* digitalCertFormInstance = nullptr;
}  // namespace

TDigitalCertForm* DigitalCertForm() { return digitalCertFormInstance; }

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
  BitsEdit->SetText(std::to_string(MinimumCertificateKeyBits));
  SaveDialog = Make<TSaveDialog>("SaveDialog", this);
  SaveDialog->Filter = "All files (*.*)|*.*";
  OKButton = kit.Button("OKButton", this, "&Create", 216, 304, 75, 25);
  OKButton->SetDefault(true);
  OKButton->OnClick = [this](TComponent* s) { OKButtonClick(s); };
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 297, 304, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent* s) { FormShow(s); };
  digitalCertFormInstance = this;
}

TDigitalCertForm::~TDigitalCertForm() {
  if (digitalCertFormInstance == this) digitalCertFormInstance = nullptr;
}

void TDigitalCertForm::FormShow(TComponent*) {
  BitsEdit->SetFocus();
  BitsEdit->SelectAll();
}

void TDigitalCertForm::OKButtonClick(TComponent*) {
  const std::string ext = SaveDialog->DefaultExt;
  const std::string filter = SaveDialog->Filter;
  const std::string name = SaveDialog->FileName;
  SaveDialog->DefaultExt = "PEM";
  SaveDialog->Filter = "PEM Files (*.pem)|*.PEM";
  SaveDialog->FileName = "cert.pem";
  try {
    if (SaveDialog->Execute()) {
      const bool made = CreateSelfSignedCertificate(
          SaveDialog->FileName, BitsEdit->GetValue(), static_cast<int>(StrToNum(Days->Text())), Email->Text(),
          CN->Text(), OrgUnit->Text(), Org->Text(), Locality->Text(), State->Text(), Country->Text());
      if (made) {
        ShowInformation(this, MT::CCertOK);
        SetModalResult(mrOk);
      } else {
        ShowWarning(this, MT::CCertFail);
      }
    }
  } catch (...) {
    LogCaughtException("Creating a certificate");
  }
  SaveDialog->DefaultExt = ext;
  SaveDialog->Filter = filter;
  SaveDialog->FileName = name;
}

const TPageRow& DigitalCertFormRow() {
  static const TPageRow row{.FormName = "TDigitalCertForm", .CreationRank = 42,
                            .Factory = MakeConsoleForm<TDigitalCertForm>};
  return row;
}
