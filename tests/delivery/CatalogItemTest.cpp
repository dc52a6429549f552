// Catalog files as the catalog server and the console's catalog dialog share
// them: the exact layout written, values escaped once, and what a reader
// makes of files written by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/CatalogItem.h"

namespace {

// Every catalog file starts with the XML declaration and the opening CATALOGS element, each
// followed by CR LF and an empty line. It ends with the closing element in the same way.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<CATALOGS>\r\n\r\n";
const std::string kTail = "</CATALOGS>\r\n\r\n";

TEST(CatalogFile, WritesEachCatalogInTheFixedLayoutAndReadsItBack) {
  // full fills every field, with markup characters in the name and both kinds of quote in the
  // password.
  TCatalogItem full;
  full.Name = "Price & <lists>";
  full.Pass = "p\"w'd";
  full.Path = "C:\\files\\";
  full.PathEnabled = true;
  full.Package = true;
  full.PackageName = "all.qdp";
  full.Items = "price|C:\\files\\price.pdf\r\nlist|list.txt\r\n";
  TCatalogItem bare;
  bare.Name = "bare";
  const std::string text = CatalogFileText({full, bare});
  // Escaping turns & < > " ' into entities. Empty text fields of bare are left out, while
  // PATHENABLED, RECURSIVE and PACKAGE are written as 0 or 1 every time. Fields come in a fixed
  // order, with PACKAGENAME last.
  EXPECT_EQ(text, kHead +
                      "<CATALOG>\r\n<NAME>Price &amp; &lt;lists&gt;</NAME>\r\n<PASS>p&quot;w&apos;d</PASS>\r\n"
                      "<PATH>C:\\files\\</PATH>\r\n<PATHENABLED>1</PATHENABLED>\r\n<RECURSIVE>0</RECURSIVE>\r\n"
                      "<PACKAGE>1</PACKAGE>\r\n<ITEMS>price|C:\\files\\price.pdf\r\nlist|list.txt\r\n</ITEMS>\r\n"
                      "<PACKAGENAME>all.qdp</PACKAGENAME>\r\n</CATALOG>\r\n\r\n"
                      "<CATALOG>\r\n<NAME>bare</NAME>\r\n<PATHENABLED>0</PATHENABLED>\r\n<RECURSIVE>0</RECURSIVE>\r\n"
                      "<PACKAGE>0</PACKAGE>\r\n</CATALOG>\r\n\r\n" +
                      kTail);
  const std::vector<TCatalogItem> back = ReadCatalogFile(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Name, full.Name);
  EXPECT_EQ(back[0].Pass, full.Pass);
  EXPECT_EQ(back[0].Path, full.Path);
  EXPECT_EQ(back[0].Items, full.Items);
  EXPECT_EQ(back[0].PackageName, full.PackageName);
  EXPECT_TRUE(back[0].PathEnabled);
  EXPECT_FALSE(back[0].Recursive);
  EXPECT_TRUE(back[0].Package);
  // Reading the text and writing it again gives the same bytes.
  EXPECT_EQ(CatalogFileText(back), text);
  // Saved twice, an "&" stays one "&amp;", and a typed entity stays typed.
  TCatalogItem typed;
  typed.Name = "a &lt; b";
  const std::string once = CatalogFileText({typed});
  // The "&" of a typed entity is escaped like any other, and reading undoes that one level only,
  // so repeated save and load cycles keep the text as typed.
  EXPECT_NE(once.find("<NAME>a &amp;lt; b</NAME>"), std::string::npos);
  EXPECT_EQ(ReadCatalogFile(once)[0].Name, "a &lt; b");
  EXPECT_EQ(CatalogFileText(ReadCatalogFile(CatalogFileText(ReadCatalogFile(once)))), once);
}

TEST(CatalogFile, HandWrittenFilesReadInAnyOrderWithMissingFieldsEmpty) {
  const std::string text =
      "<CATALOGS><CATALOG><PACKAGE>TRUE</PACKAGE><RECURSIVE>yes</RECURSIVE><NAME>one</NAME><NAME>two</NAME>"
      "<PATHENABLED>True</PATHENABLED></CATALOG>\n<CATALOG><NAME>" +
      std::string(300, 'x') + "</NAME></CATALOG><CATALOG><NAME>open";
  // Fields may come in any order, and of two NAME elements the first counts. "TRUE" and "True"
  // read as true, "yes" does not. The 300-character name is cut to kCatalogFieldCapacity, and the
  // last CATALOG, never closed, is not read.
  const std::vector<TCatalogItem> catalogs = ReadCatalogFile(text);
  ASSERT_EQ(catalogs.size(), 2u);
  EXPECT_EQ(catalogs[0].Name, "one");  // the first element of a name counts
  EXPECT_TRUE(catalogs[0].Package);
  EXPECT_TRUE(catalogs[0].PathEnabled);
  EXPECT_FALSE(catalogs[0].Recursive);  // only "1" and "true" are true
  EXPECT_EQ(catalogs[0].Pass, "");
  EXPECT_EQ(catalogs[0].Items, "");
  EXPECT_EQ(catalogs[1].Name, std::string(kCatalogFieldCapacity, 'x'));
  // Empty or non-XML input yields no catalogs.
  EXPECT_TRUE(ReadCatalogFile("").empty());
  EXPECT_TRUE(ReadCatalogFile("not xml at all").empty());
}

}  // namespace
