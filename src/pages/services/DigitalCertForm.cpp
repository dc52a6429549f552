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
  auto* group = kit.Group("DetailsGroup", this, "Certificate Details", 8, 8, 364, 284);
  int top = 20;
  auto row = [&](const char* caption) {
    kit.Label("", group, caption, 10, top + 4, 184, 17);
    const int y = top;
    top += 29;
    return y;
  };
  Days = kit.NumberEdit("Days", group, 198, row("Certificate validity (Days):"), 80, 23);
  Days->SetText("365");
  Country = kit.Edit("Country", group, 198, row("Country:"), 154, 23);
  State = kit.Edit("State", group, 198, row("State:"), 154, 23);
  Locality = kit.Edit("Locality", group, 198, row("Locality:"), 154, 23);
  Org = kit.Edit("Org", group, 198, row("Organization:"), 154, 23);
  OrgUnit = kit.Edit("OrgUnit", group, 198, row("Organization unit:"), 154, 23);
  CN = kit.Edit("CN", group, 198, row("Common name:"), 154, 23);
  Email = kit.Edit("Email", group, 198, row("Email:"), 154, 23);
  BitsEdit = kit.NumberEdit("BitsEdit", group, 198, row("Bits:"), 80, 23);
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
