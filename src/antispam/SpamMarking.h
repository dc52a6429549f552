#pragma once
// Marking a scored message: the "X-Spam-" headers of the "add_header"
// directives, the report wrapper of "report_safe" and the subject tag.
//
// AddSpamHeaders rewrites the message file in up to three steps, each
// through a new file that replaces it: (1) for spam with report_safe above
// 0 the message is wrapped (WriteSafeReport) as the second part of a report
// message, byte for byte; (2) the header lines are added at the end of the
// header block; (3) for spam with rewrite_subject the Subject becomes the
// subject tag + " " + the decoded Subject. When the wrapper cannot be
// written, the headers and the subject still go on the unwrapped message.
//
// Templates are expanded by ExpandReportTemplate ("_HITS_", "_STARS(x)_",
// "_TESTS(;)_", ...; an unknown token stays as written). Header values carry
// no line break other than a fold (CR LF followed by a blank or TAB): text
// that comes from the message (the preview) or a summary line that would
// start a new header line has its breaks turned into blanks, and the
// subject is written as one line. No function throws.
#include <string>

#include "antispam/SpamAssassinProcessUnit.h"

struct TSAMarkState {
  double Total = 0;  // rule total, already limited to the maximum score
  bool Spam = false;
  const TSAMessageRecord* Record = nullptr;
};

void AddSpamHeaders(TSAMessageRecord& record, double total);
std::string ExpandReportTemplate(const std::string& text, bool noFold, const TSAMarkState& state);
// Writes the wrapped message into the message file's name + ".tmp"; true
// and newFile set when it was written whole.
bool WriteSafeReport(TSAMessageRecord& record, const TSAMarkState& state, std::string& newFile);
// The preview of a text body: at most 256 characters, folded.
std::string SpamPreview(const std::string& textBody);
