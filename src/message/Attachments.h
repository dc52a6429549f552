#pragma once
// Taking a message file apart into its attachments, and rewriting it
// without some of them.
//
// ExtractAttachments writes the attachments of a message file into a folder
// and lists them; the list, the entries and the files belong to the caller,
// which deletes the files when it is done. What comes out:
// - every MIME part with a file name (the Content-Type "name" or the
//   Content-Disposition "filename", plain, as encoded words or in the RFC
//   2231 form), decoded by its transfer encoding;
// - every unnamed "text/html" part (unless skipUnnamedHtml) under a
//   generated ".html" name, and with allParts every other unnamed part
//   under a generated ".tmp" name, except the body of a message whose
//   header names no content type;
// - every uuencoded block ("begin" line to "end" line);
// - with allParts a copy of the whole message under its own file name.
// At most 201 files come from the parts and blocks of one message. Body
// lines are looked at and written only up to their first 255 bytes; the
// message's dot-stuffing is undone ("." at the start of a line removed; the
// lone "." that ends a stored message is not part of any file). Entries
// whose file is not a named MIME part are NotRemovable. Size is set once
// every file is written; a write error ends the extraction with the entries
// made so far (their Size stays 0). A message that cannot be opened yields
// nothing.
//
// File names. A name from a message never decides where a file goes: it is
// cleaned (CleanAttachmentName removes control characters, quotes and
// * / : < > ? \ |, so no separator and no drive remain), "." and ".." become
// "_" and "__", and a name too long for the file system is shortened
// (keeping its extension); Name keeps the cleaned name. Files are created
// with mode 0600 and never through a symbolic link. Without overwrite a
// name taken in the folder gets a unique prefix (UniqueFileName + ".").
//
// RemoveMarkedAttachments rewrites each message file of the list in place
// (a new file in its folder, renamed over the message when complete) unless
// an entry is infected and not removable (RemoveState 1). A part or block
// is marked when an entry of its message file with RemoveState 2 has its
// name (compared without regard to ASCII letter case, names made as
// ExtractAttachments makes them), or, with removeAll, when it is a named
// MIME part or a uuencoded block. A marked part becomes:
// - quiet with a pattern: the same part under the new name (ApplyNamePattern,
//   cleaned) in its Content-Type "name" and Content-Disposition "filename";
// - quiet without one: an empty multipart/alternative part;
// - otherwise the entry's cleaned copy (Cleaned) as a base64 part, or a
//   text part with the virus notice.
// Header lines of the part that are not "Content-" lines stay, so a message
// whose whole body is the attachment keeps its own header. A marked
// uuencoded block is renamed on its "begin" line, or dropped up to its
// "end" line (an empty line or a delimiter also ends it). Lines of the
// parts that stay are copied whole. The answer is true only when some entry
// was marked, none was unremovable, and every message file was rewritten
// (or held nothing marked); a message that cannot be opened or read, or
// whose new file cannot be written, stays as it was.
//
// Threads: every function may run on any thread; two calls must not work
// on the same message file at once.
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
// separator) and appends one entry per extracted file to the list. False
// when the message could not be opened or read or a file not written: the
// list then holds what was made so far, and a reader that must see every
// part (the virus check) cannot trust it.
bool ExtractAttachments(const std::string& messageFile, std::int32_t tag, const std::string& targetFolder,
                        TAttachmentList& list, bool allParts, bool skipUnnamedHtml, bool overwrite);

// Rewrites the message files of the list without the entries marked for
// removal; true when they were rewritten.
bool RemoveMarkedAttachments(TAttachmentList& list, bool quiet, bool removeAll, const std::string& newNamePattern);

// The name without the characters below 32, the double quote, the
// apostrophe and * / : < > ? \ |; bytes of 128 and above stay.
std::string CleanAttachmentName(const std::string& name);

// The new name of an attachment: the first "*" of the pattern replaced by
// the old name; a pattern without "*" is the new name itself.
std::string ApplyNamePattern(const std::string& pattern, const std::string& oldName);

// The names of the message's attachments (ExtractAttachments without
// allParts) joined by ", ", extracted into a private temporary folder that
// is removed afterwards; empty when there are none.
std::string GetAttachmentNames(const std::string& messageFile);

// Removes the attachments named name (letter case ignored; every one when
// the name is empty) from the message file in place, or renames them by the
// pattern when it is not empty, quietly: the engine services' attachment
// removal (TMessageEngineServices.RemoveAttachments).
void RemoveAttachmentsByName(const std::string& messageFile, const std::string& name,
                             const std::string& newNamePattern);
