/*
 * Converts between a catalog account's XML catalog file and TCatalogItem values. ReadCatalogFile
 * walks the CATALOG elements and fills one item from each through ReadCatalogItem. CatalogFileText
 * writes the items back out in a fixed field order. Reading and writing are pure string work on
 * the XML helpers.
 */
#include "delivery/CatalogItem.h"

#include "foundation/RecordImage.h"
#include "foundation/XMLUnit.h"

namespace {

// Every text field except Items is cut to kCatalogFieldCapacity bytes at a UTF-8 boundary, so an
// over-long value in the file loses its tail when read.
std::string CatalogField(const std::string& element, const char* name) {
  std::string value = GetXMLValue(element, name, false, true);
  value.resize(Utf8CutLength(value, kCatalogFieldCapacity));
  return value;
}

}  // namespace

void ReadCatalogItem(const std::string& catalogElement, TCatalogItem& item) {
  item.Name = CatalogField(catalogElement, "NAME");
  item.Pass = CatalogField(catalogElement, "PASS");
  item.Path = CatalogField(catalogElement, "PATH");
  item.PackageName = CatalogField(catalogElement, "PACKAGENAME");
  // Items is read without a cap because it holds a whole list of lines.
  item.Items = GetXMLValue(catalogElement, "ITEMS", false, true);
  // Flags go through TextToBool, so a missing element reads as false.
  item.PathEnabled = TextToBool(GetXMLValue(catalogElement, "PATHENABLED", false, false));
  item.Recursive = TextToBool(GetXMLValue(catalogElement, "RECURSIVE", false, false));
  item.Package = TextToBool(GetXMLValue(catalogElement, "PACKAGE", false, false));
}

std::vector<TCatalogItem> ReadCatalogFile(const std::string& text) {
  std::vector<TCatalogItem> catalogs;
  TXMLType xml;
  XMLLoadText(xml, text, "CATALOG");
  std::string element;
  while (XMLNextElement(xml, element, false, false)) {
    // A fresh item for each element, so no field carries over from one catalog to the next.
    TCatalogItem item;
    ReadCatalogItem(element, item);
    catalogs.push_back(std::move(item));
  }
  return catalogs;
}

std::string CatalogFileText(const std::vector<TCatalogItem>& catalogs) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<CATALOGS>\r\n\r\n";
  for (const TCatalogItem& c : catalogs) {
    // The inner text starts with CR LF, so the first field sits on its own line after the opening
    // CATALOG tag.
    std::string inner = "\r\n";
    inner += XMLMakeElement("NAME", c.Name, true, false);
    inner += XMLMakeElement("PASS", c.Pass, true, false);
    inner += XMLMakeElement("PATH", c.Path, true, false);
    inner += XMLMakeElement("PATHENABLED", BoolToText(c.PathEnabled), false, true);
    inner += XMLMakeElement("RECURSIVE", BoolToText(c.Recursive), false, true);
    inner += XMLMakeElement("PACKAGE", BoolToText(c.Package), false, true);
    inner += XMLMakeElement("ITEMS", c.Items, true, false);
    inner += XMLMakeElement("PACKAGENAME", c.PackageName, true, false);
    text += XMLMakeElement("CATALOG", inner, false, true);
    text += "\r\n";
  }
  text += "</CATALOGS>\r\n\r\n";
  return text;
}
