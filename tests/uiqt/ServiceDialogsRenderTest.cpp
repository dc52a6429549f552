// The "Service", "IP Address", "Digital Certificate" and "Secure
// Connection" dialogs rendered with Qt: on every tab sheet each control
// lies inside its parent and shows its whole caption, and a picture of each
// dialog is saved beside the build for a look.
#include "QtFixture.h"
#include "pages/services/CertificatesForm.h"
#include "pages/services/DigitalCertForm.h"
#include "pages/services/ServiceItemForm.h"

namespace {

using ServiceDialogsRender = qtfixture::RenderedDialogs;

TEST_F(ServiceDialogsRender, ServiceAndCertificateDialogsShowAllTheirControls) {
  auto* service = app.CreateForm<TServiceItemForm>();
  auto* address = app.CreateForm<TIPAddressForm>();
  auto* certificate = app.CreateForm<TDigitalCertForm>();
  auto* secure = app.CreateForm<TSecuredConnForm>();

  service->ServiceKind = 0;  // SMTP: every port edit shows
  RenderDialog(*service, service->ServiceControl, "service-dialog");
  RenderDialog(*address, nullptr, "ip-address-dialog");
  RenderDialog(*certificate, nullptr, "digital-certificate-dialog");
  RenderDialog(*secure, nullptr, "secure-connection-dialog");
}

}  // namespace
