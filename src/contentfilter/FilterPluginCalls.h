#pragma once
// Calling one filter plug-in (FilterPluginContract.h) for a message: the
// extended entry with its item list and reply (RunFilterPlugins), and a
// library named by an account or a route, loaded for the one call
// (RunFilterLibrary).
//
// RunFilterPlugins(entry, block, record or none, reply): 0 without an
// entry. The items are the record's remote address (when it has one),
// Sender, Recipients, RemoteHost, RemoteHost again, SmtpAuth, TrustedIP and
// Secure as decimal texts (only with a record; a value longer than an item
// can hold is cut), then the message file path from the block's third
// field, and the end item. The entry's answer is returned; when it is not 0,
// reply is read from what the plug-in wrote:
//   - the reply length is taken as at most the buffer's 1,024 bytes; 0 (or
//     less) means no items;
//   - items are read from the start up to the end tag; an item whose value
//     would run past the length ends the reading;
//   - a value ends at its first zero byte, is trimmed and cut to 255 bytes;
//     the first item of a tag counts;
//   - with a reply code (item 500): code, blank, the status (item 501) and a
//     blank when there is one, and the text (item 502); without a code:
//     "554 5.7.1 " and the text when there is one, else empty.
// reply is at most 255 bytes.
//
// FilterBlock(sender, recipients, messageFile): the 768-byte block, each
// text cut to 255 bytes and zero-terminated.
//
// FilterLibraryTrusted(nativePath): whether a plug-in library file may be
// loaded: a regular file (after following links) owned by root or by this
// process's effective user and not writable by its group or by others, so
// that nobody but the service's own user can change the code it runs.
// Otherwise false, with an error log line that names the file and why.
//
// RunFilterLibrary(record, library, cdecl, verdict): opens the library (a
// native path; a library FilterLibraryTrusted refuses, or a failure to
// load, which is logged as a "LoadLibrary" failure with the path, answers
// false), takes "SolvendFilterProc2", else "SolvendFilterProc"
// (neither: false), calls it once with the record's Sender, Recipients and
// MessageFile, sets verdict to whether it refused, closes the library and
// answers true. The calling-convention flag has no meaning here.
//
// The plug-in runs on the caller's thread; nothing here holds a lock or
// throws.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "contentfilter/FilterPluginContract.h"

struct TSMTPConnection;

using TFilterBlock = std::array<std::uint8_t, CORVANE_FILTER_BLOCK_SIZE>;

TFilterBlock FilterBlock(const std::string& sender, const std::string& recipients, const std::string& messageFile);

std::int32_t RunFilterPlugins(TFilterProc2Function entry, const TFilterBlock& block, const TSMTPConnection* record,
                              std::string& reply);

// The reply text of a refusing plug-in's reply buffer, read as
// RunFilterPlugins reads it, given the length the plug-in returned; never
// past the buffer's own end.
std::string FilterReplyText(std::string_view buffer, std::int32_t length);

bool FilterLibraryTrusted(const std::string& nativePath);
// The native path with every link and "." or ".." resolved (realpath); the
// path as given when it cannot be resolved (a missing file).
std::string FilterLibraryRealPath(const std::string& nativePath);

bool RunFilterLibrary(TSMTPConnection& record, const std::string& library, bool cdecl, bool& verdict);
