#pragma once
// What the models of the services' own configuration files share: the mark
// of the file a model read last, and how a load went.
//
// The mark is the path and the file's stamp (size, nanosecond time, inode;
// ServerSettingsState.h) taken before the read. A model skips a load when
// both equal what it remembers, so another file with an equal stamp is
// still read, and a rewrite within the same second is too.
//
// Outcome of a load: Ok (the file was read and holds its root element,
// closed), Missing (no such file, or an empty one), Failed (the file exists
// but could not be read, or its text has no root element or stops before
// the root closes). After a failed load a model refuses to write over that
// file: it does not know what the file held, and its own view of it would
// replace the file. Writing to another path, or after a later load that
// went well, is allowed.
//
// Nothing here throws or logs; everything runs on the user-interface thread.
#include <string>
#include <string_view>

#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerSettingsState.h"

struct TConfigFileMark {
  std::string Path;
  TFileStamp Stamp;
  bool Taken = false;

  // The mark of the file now.
  static TConfigFileMark Of(const std::string& path) { return {path, FileStampOf(path), true}; }
  bool operator==(const TConfigFileMark&) const = default;
};

// Reads an XML configuration file whose root element is `root`: `text`
// receives its bytes (empty unless Ok or Failed with a text that was read).
TFetchResult ReadXMLConfigFile(const std::string& path, std::string_view root, std::string& text);

// Whether `text` holds the element `root` and its end ("</root>" or a
// self-closed "<root/>"), so that the parser saw all of it.
bool XMLRootComplete(std::string_view text, std::string_view root);
