#pragma once
// Small helpers shared by the two files of the body-editing unit
// (MimeBodyEdit.cpp, MessageServices.cpp); not for other units.
#include <ostream>
#include <string>

namespace mimebodyedit {

// A new unique ".tmp" file in the server's temp folder (the system's when
// none is set); empty when none could be made.
std::string NewTempFile();
// Deletes the file when a name is given.
void RemoveFile(const std::string& name);
// The line with a "." put in front when it begins with ".".
std::string DotStuffed(std::string line);
// The text as body lines: split at CR LF, CR or LF, each line dot-stuffed
// and ended by CR LF (an empty text is one empty line).
void WriteBodyLines(std::ostream& out, const std::string& text);

}  // namespace mimebodyedit
