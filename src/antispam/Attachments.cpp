#include "antispam/Attachments.h"

// Stand-ins until the attachment engine lands.
void ExtractAttachments(const std::string&, std::int32_t, const std::string&, TAttachmentList&, bool, bool, bool) {}
bool RemoveMarkedAttachments(TAttachmentList&, bool, bool, const std::string&) { return false; }
void ConnectAttachments() {}
