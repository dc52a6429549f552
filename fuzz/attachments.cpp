// Attachment extraction and removal over any bytes as a message file: the
// files land inside the target folder and nowhere else, at most 201 come
// from parts and blocks, and a rewrite leaves a message that extracts again
// without the removed names.
#include <filesystem>
#include <string>
#include <system_error>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "message/Attachments.h"

namespace fs = std::filesystem;

CORVANE_FUZZ_TARGET(attachments) {
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const bool allParts = selector & 1;
  const bool overwrite = selector & 2;
  const bool quiet = selector & 4;
  const bool removeAll = selector & 8;
  const bool rename = selector & 16;
  const std::string message = fuzz::WriteScratchFile("attachments/message.tmp", fuzz::AsText(data, size));
  const std::string folder = fuzz::ScratchFolder() + "attachments/out/";
  std::error_code ec;
  fs::remove_all(folder, ec);

  TAttachmentList list;
  ExtractAttachments(message, -1, folder, list, allParts, false, overwrite);
  CORVANE_FUZZ_CHECK(list.size() <= 201u + (allParts ? 1u : 0u));
  for (const auto& entry : list) {
    CORVANE_FUZZ_CHECK(fs::path(entry->ExtractedFile).parent_path() == fs::path(folder).parent_path());
    CORVANE_FUZZ_CHECK(entry->Size >= 0);
    CORVANE_FUZZ_CHECK(entry->Name.size() <= 255);
  }
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    CORVANE_FUZZ_CHECK(e.is_regular_file());
    ++files;
  }
  CORVANE_FUZZ_CHECK(files <= list.size());

  // Every other named part marked for removal.
  bool marked = false;
  for (std::size_t i = 0; i < list.size(); i += 2) {
    if (list[i]->NotRemovable) continue;
    list[i]->RemoveState = 2;
    marked = true;
  }
  const bool rewritten = RemoveMarkedAttachments(list, quiet, removeAll, rename ? "*.renamed" : "");
  CORVANE_FUZZ_CHECK(!rewritten || marked);
  CORVANE_FUZZ_CHECK(fs::is_regular_file(message));

  TAttachmentList again;
  ExtractAttachments(message, -1, folder + "again/", again, false, false, false);
  if (rewritten && quiet && removeAll && !rename) {
    // No named part is left (uuencoded blocks outside the parts' bodies,
    // such as in a header, are no part of the walk and may stay).
    for (const auto& entry : again) CORVANE_FUZZ_CHECK(entry->NotRemovable);
  }
  fs::remove_all(folder, ec);
  return 0;
}
