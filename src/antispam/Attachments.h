#pragma once
// Taking a message file apart into its attachments, and rewriting it
// without some of them.
//
// (The declarations below are the contract other units rely on; the rest
// of this unit's interface is added beside them.)
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One file taken out of a message.
struct TAttachmentObject {
  std::string Name;           // the attachment's (cleaned) name
  std::string ExtractedFile;  // full path of the extracted file
  std::string VirusName;      // empty when none was found
  std::int32_t Tag = -1;
  std::string MessageFile;    // the message file it came from
  bool NotRemovable = false;  // not a named MIME part
  std::uint8_t RemoveState = 0;  // 0 untouched, 1 infected and not removable, 2 to be removed
  std::int32_t Size = 0;
  bool Cleaned = false;
  std::string CleanedFile;
};
using TAttachmentList = std::vector<std::unique_ptr<TAttachmentObject>>;

// Writes the attachments of the message into targetFolder (which ends in a
// separator) and appends one entry per extracted file to the list.
void ExtractAttachments(const std::string& messageFile, std::int32_t tag, const std::string& targetFolder,
                        TAttachmentList& list, bool allParts, bool skipUnnamedHtml, bool overwrite);

// Rewrites the message files of the list without the entries marked for
// removal; true when they were rewritten.
bool RemoveMarkedAttachments(TAttachmentList& list, bool quiet, bool removeAll, const std::string& newNamePattern);

// Puts attachment removal and the attachment names into the program's
// engine services; the program calls it once at start.
void ConnectAttachments();
