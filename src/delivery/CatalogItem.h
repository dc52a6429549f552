#pragma once
// Catalog files: the XML file of a catalog account that names its catalogs,
// each with a password, an optional folder whose files may be fetched or
// packed, and a list of named items. The catalog server reads it to answer
// GET and DIR requests; the console's catalog dialog reads and writes it.
//
// Layout as written (CatalogFileText): the declaration, an empty line,
// "<CATALOGS>", an empty line, one CATALOG element per catalog each followed
// by an empty line, "</CATALOGS>" and an empty line; lines end in CR LF.
// Inside a CATALOG one line per field in the order NAME, PASS, PATH,
// PATHENABLED, RECURSIVE, PACKAGE, ITEMS, PACKAGENAME, each
// "<name>value</name>" with the value escaped once (XMLEscape); a text
// field with an empty value is left out, the three flags are always there
// as "0" or "1". ITEMS keeps its CR LF line ends inside the element.
//
// Reading (ReadCatalogItem, ReadCatalogFile): every CATALOG element in file
// order; inside one, the first element of each name in any order, its text
// unescaped once; a missing element gives an empty value; a flag is true for
// "1" or "true" in any letter case. The text fields but Items keep at most
// kCatalogFieldCapacity bytes (cut on a UTF-8 character boundary). A text
// written by CatalogFileText reads back to the same catalogs, so writing what
// was read gives the same bytes (an "&" does not grow from save to save).
//
// Malformed input never fails: what the scanner finds is read, the rest is
// ignored. Nothing here throws or touches a file.
#include <cstddef>
#include <string>
#include <vector>

inline constexpr std::size_t kCatalogFieldCapacity = 255;

struct TCatalogItem {
  std::string Name;  // compared without regard to case
  std::string Pass;
  bool PathEnabled = false;
  bool Recursive = false;
  bool Package = false;
  std::string Path;
  std::string PackageName;
  std::string Items;  // item name "|" file name, each line ending in CR LF
};

// One CATALOG element's inner text into `item` (every field replaced).
void ReadCatalogItem(const std::string& catalogElement, TCatalogItem& item);
// Every CATALOG element of a catalog file's text, in file order.
std::vector<TCatalogItem> ReadCatalogFile(const std::string& text);
// The whole file for the catalogs in order.
std::string CatalogFileText(const std::vector<TCatalogItem>& catalogs);
