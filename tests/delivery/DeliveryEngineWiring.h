#pragma once
// The delivery engine's part of the program's wiring (WireEngineServices in
// app/main.cpp), for tests that let messages be delivered: delivery, the
// header lines of generated messages, the line checks, the URL requests, the
// filter libraries and the offline instant messages join the message
// services the test installed before.
#include "contentfilter/FilterPluginCalls.h"
#include "delivery/Delivery.h"
#include "delivery/RequestURL.h"
#include "delivery/ActionAccounts.h"
#include "message/MessageEngineServices.h"
#include "message/MimeBodyEdit.h"

namespace testsupport {

inline void WireDeliveryEngine() {
  TMessageEngineServices services = MessageEngineServices();
  services.DeliverMessage = DeliverMessage;
  services.WriteMessageHeaders = WriteMessageHeaders;
  services.MessageViolatesRFC822 = MessageViolatesRFC822;
  services.RequestURL = RequestURL;
  services.ForwardAsInstantMessage = ForwardAsInstantMessage;
  services.RunFilterLibrary = RunFilterLibrary;
  SetMessageEngineServices(services);
}

}  // namespace testsupport
