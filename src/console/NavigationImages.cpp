/*
 * Builds the navigation icons as XPM image texts from a table of letter-art rows, and fills the
 * small and large image lists with them. Each icon is 16 rows of 16 letters. A palette maps each
 * letter to an XPM colour, and NavigationImageXPM writes that palette into the image header, then
 * enlarges every letter into a scale-by-scale block. AddNavigationImages walks the list indexes 0
 * to kNavigationImageCount - 1: the first niCount places get the tree's icons, two numbered places
 * past them reuse icons, and every other place gets a blank picture, so an index names the same
 * picture in both lists.
 */
#include "console/NavigationImages.h"

#include <cassert>

#include "ui/ImageList.h"

namespace {

// 16 rows of 16 pixels per icon; the letters are the palette below.
constexpr const char* kIcons[niCount][16] = {
    // folder
    {"................",
     "................",
     ".kkkkk..........",
     "kyyyyyk.........",
     "kyyyyyykkkkkkkk.",
     "kyyyyyyyyyyyyyk.",
     "kooooooooooooook",
     "kowyyyyyyyyyyyok",
     "koyyyyyyyyyyyyok",
     "koyyyyyyyyyyyyok",
     "koyyyyyyyyyyyyok",
     "koyyyyyyyyyyyyok",
     "koyyyyyyyyyyyyok",
     "kooooooooooooook",
     ".kkkkkkkkkkkkkk.",
     "................"},
    // page
    {"..kkkkkkkkk.....",
     "..kwwwwwwwkk....",
     "..kwwwwwwwkwk...",
     "..kwggggwwkkkk..",
     "..kwwwwwwwwwwk..",
     "..kwggggggggwk..",
     "..kwwwwwwwwwwk..",
     "..kwggggggggwk..",
     "..kwwwwwwwwwwk..",
     "..kwggggggggwk..",
     "..kwwwwwwwwwwk..",
     "..kwgggggggwwk..",
     "..kwwwwwwwwwwk..",
     "..kwwwwwwwwwwk..",
     "..kkkkkkkkkkkk..",
     "................"},
    // accounts
    {"................",
     ".....kkkkk......",
     "....ksssssk.....",
     "...ksssssssk....",
     "...ksksssksk....",
     "...ksssssssk....",
     "...kssskkssk....",
     "....ksssssk.....",
     ".....kkkkk......",
     "...kkbbbbbkk....",
     "..kbbbbbbbbbk...",
     ".kbbbbbbbbbbbk..",
     ".kbbbbbbbbbbbk..",
     ".kbbbbbbbbbbbk..",
     ".kkkkkkkkkkkkk..",
     "................"},
    // gear
    {"................",
     "......kkkk......",
     "...kk.kggk.kk...",
     "..kggkkggkkggk..",
     "..kgggggggggk...",
     "...kggkkkkggk...",
     ".kkggk....kggkk.",
     ".kgggk....kgggk.",
     ".kgggk....kgggk.",
     ".kkggk....kggkk.",
     "...kggkkkkggk...",
     "..kgggggggggk...",
     "..kggkkggkkggk..",
     "...kk.kggk.kk...",
     "......kkkk......",
     "................"},
    // mail
    {"................",
     "................",
     "................",
     ".kkkkkkkkkkkkkk.",
     ".kkwwwwwwwwwwkk.",
     ".kwkwwwwwwwwkwk.",
     ".kwwkwwwwwwkwwk.",
     ".kwwwkwwwwkwwwk.",
     ".kwwwwkkkkwwwwk.",
     ".kwwwkwwwwkwwwk.",
     ".kwwkwwwwwwkwwk.",
     ".kwkwwwwwwwwkwk.",
     ".kkwwwwwwwwwwkk.",
     ".kkkkkkkkkkkkkk.",
     "................",
     "................"},
    // shield
    {"................",
     ".......kk.......",
     ".....kkbbkk.....",
     "..kkkbbbbbbkkk..",
     "..kbbbbbbbbbbk..",
     "..kbbbbwwbbbbk..",
     "..kbbbbwwbbbbk..",
     "..kbbwwwwwwbbk..",
     "..kbbwwwwwwbbk..",
     "..kbbbbwwbbbbk..",
     "...kbbbwwbbbk...",
     "...kbbbbbbbbk...",
     "....kbbbbbbk....",
     ".....kbbbbk.....",
     ".......kk.......",
     "................"},
    // virus
    {"................",
     ".......kk.......",
     "..k....rr....k..",
     "...k..kkkk..k...",
     "....kkrrrrkk....",
     "....krrwrrrk....",
     "...krrwwrrrrk...",
     ".rrkrrrrrrrrkrr.",
     ".rrkrrrrrrrrkrr.",
     "...krrrrrrrrk...",
     "....krrrrrrk....",
     "....kkrrrrkk....",
     "...k..kkkk..k...",
     "..k....rr....k..",
     ".......kk.......",
     "................"},
    // chart
    {"................",
     ".kkkkkkkkkkkkkk.",
     ".kwwwwwwwwwwwwk.",
     ".kwwwwwwwwwGGwk.",
     ".kwwwwwwwwwGGwk.",
     ".kwwwwwwrrwGGwk.",
     ".kwwwwwwrrwGGwk.",
     ".kwwbbwwrrwGGwk.",
     ".kwwbbwwrrwGGwk.",
     ".kwwbbwwrrwGGwk.",
     ".kwwbbwwrrwGGwk.",
     ".kwwbbwwrrwGGwk.",
     ".kwkkkkkkkkkkwk.",
     ".kwwwwwwwwwwwwk.",
     ".kkkkkkkkkkkkkk.",
     "................"},
    // tools
    {"................",
     "..........kkk...",
     ".........kgggk..",
     "........kggk.k..",
     "........kggk....",
     ".......kgggk..k.",
     "......kgggggkkk.",
     ".....kgggkkkk...",
     "....kgggk.......",
     "...kgggk........",
     "..kooook........",
     ".koooook........",
     ".koooook........",
     ".kooook.........",
     "..kkkk..........",
     "................"},
    // globe
    {"................",
     ".....kkkkkk.....",
     "...kkbbGGbbkk...",
     "..kbbbGGGbbbbk..",
     "..kbbGGGGGbbbk..",
     ".kbbbbGGGbbbbbk.",
     ".kbbbbbGbbbGGbk.",
     ".kbbbbbbbbGGGbk.",
     ".kbbbbbbbGGGGbk.",
     ".kbbGbbbbGGGbbk.",
     ".kbGGGbbbbGbbbk.",
     "..kbGGbbbbbbbk..",
     "..kbbGbbbbbbbk..",
     "...kkbbbbbbkk...",
     ".....kkkkkk.....",
     "................"},
    // clock
    {"................",
     ".....kkkkkk.....",
     "...kkwwwwwwkk...",
     "..kwwwwkwwwwwk..",
     "..kwwwwkwwwwwk..",
     ".kwwwwwkwwwwwwk.",
     ".kwwwwwkwwwwwwk.",
     ".kwwwwwkwwwwwwk.",
     ".kwwwwwkkkkkwwk.",
     ".kwwwwwwwwwwwwk.",
     ".kwwwwwwwwwwwwk.",
     "..kwwwwwwwwwwk..",
     "..kwwwwwwwwwwk..",
     "...kkwwwwwwkk...",
     ".....kkkkkk.....",
     "................"},
    // lock
    {"................",
     ".....kkkkk......",
     "....kgggggk.....",
     "...kgk...kgk....",
     "...kgk...kgk....",
     "...kgk...kgk....",
     ".kkkkkkkkkkkkk..",
     ".kyyyyyyyyyyyk..",
     ".kyoooooooooyk..",
     ".kyyyyykyyyyyk..",
     ".kyoooookoooyk..",
     ".kyyyyykyyyyyk..",
     ".kyoooooooooyk..",
     ".kyyyyyyyyyyyk..",
     ".kkkkkkkkkkkkk..",
     "................"},
    // new
    {"................",
     "................",
     "......kkkk......",
     "......kGGk......",
     "......kGGk......",
     "......kGGk......",
     "..kkkkkGGkkkkk..",
     "..kGGGGGGGGGGk..",
     "..kGGGGGGGGGGk..",
     "..kkkkkGGkkkkk..",
     "......kGGk......",
     "......kGGk......",
     "......kGGk......",
     "......kkkk......",
     "................",
     "................"},
    // list
    {"................",
     ".kkkkkkkkkkkkkk.",
     ".kwwwwwwwwwwwwk.",
     ".kwbbwkkkkkkwwk.",
     ".kwbbwwwwwwwwwk.",
     ".kwwwwwwwwwwwwk.",
     ".kwbbwkkkkkkkwk.",
     ".kwbbwwwwwwwwwk.",
     ".kwwwwwwwwwwwwk.",
     ".kwbbwkkkkkwwwk.",
     ".kwbbwwwwwwwwwk.",
     ".kwwwwwwwwwwwwk.",
     ".kwbbwkkkkkkwwk.",
     ".kwbbwwwwwwwwwk.",
     ".kkkkkkkkkkkkkk.",
     "................"},
    // chat
    {"................",
     "..kkkkkkkkkkkk..",
     ".kwwwwwwwwwwwwk.",
     ".kwwwwwwwwwwwwk.",
     ".kwbbwwbbwwbbwk.",
     ".kwbbwwbbwwbbwk.",
     ".kwwwwwwwwwwwwk.",
     ".kwwwwwwwwwwwwk.",
     "..kkkwwkkkkkkk..",
     "....kwk.........",
     "....kk..........",
     "................",
     "................",
     "................",
     "................",
     "................"},
    // server
    {"................",
     "..kkkkkkkkkkkk..",
     "..kggggggggggk..",
     "..kgGgkkkkkkgk..",
     "..kggggggggggk..",
     "..kkkkkkkkkkkk..",
     "..kggggggggggk..",
     "..kgGgkkkkkkgk..",
     "..kggggggggggk..",
     "..kkkkkkkkkkkk..",
     "..kggggggggggk..",
     "..kgrgkkkkkkgk..",
     "..kggggggggggk..",
     "..kkkkkkkkkkkk..",
     ".....kk..kk.....",
     "................"},
};

// Maps one letter of the icon rows to the colour text written after "c" in the XPM colour line.
// Every letter used in kIcons needs an entry here, because the header declares one character per
// pixel and only these colours.
struct TPaletteEntry {
  char Key;
  const char* Colour;
};
// Ten entries, so the header of every scaled icon reads "<size> <size> 10 1". "None" is the XPM
// name for a transparent pixel, so the background shows around each icon.
constexpr TPaletteEntry kPalette[] = {
    {'.', "None"},    {'k', "#303030"}, {'w', "#FFFFFF"}, {'g', "#A0A4A8"}, {'y', "#F6D365"},
    {'o', "#D9A21B"}, {'b', "#3C78C8"}, {'G', "#3FA34D"}, {'r', "#D23C32"}, {'s', "#F2C9A0"},
};

}  // namespace

// Builds the image text in XPM order: the header line (width, height, colour count, characters per
// pixel), one line per palette entry, then the pixel rows. The asserts act only in debug builds,
// so callers must keep index below niCount and scale at least 1.
std::string NavigationImageXPM(int index, int scale) {
  assert(index >= 0 && index < niCount && scale >= 1);
  const int size = 16 * scale;
  std::string xpm = "/* XPM */\nstatic const char* icon[] = {\n\"" + std::to_string(size) + " " +
                    std::to_string(size) + " " + std::to_string(std::size(kPalette)) + " 1\",\n";
  for (const TPaletteEntry& entry : kPalette) xpm += std::string("\"") + entry.Key + " c " + entry.Colour + "\",\n";
  for (const char* row : kIcons[index]) {
    std::string line;
    // Widens a row by repeating each letter scale times; at scale 2 a row starting "..kk" becomes
    // "....kkkk", 32 letters in all.
    for (int x = 0; x < 16; ++x) line.append(static_cast<std::size_t>(scale), row[x]);
    // Writes the widened row scale times, so the 16 table rows give 16 * scale lines and the
    // picture stays square.
    for (int y = 0; y < scale; ++y) xpm += "\"" + line + "\",\n";
  }
  // Closes the C array that the XPM text declares.
  xpm += "};\n";
  return xpm;
}

// A transparent square of 16 * scale pixels with a one-entry palette, used for the list places
// that carry no icon; at scale 2 that is 32 rows of 32 dots.
std::string BlankImageXPM(int scale) {
  assert(scale >= 1);
  const int size = 16 * scale;
  std::string xpm = "/* XPM */\nstatic const char* icon[] = {\n\"" + std::to_string(size) + " " +
                    std::to_string(size) + " 1 1\",\n\". c None\",\n";
  const std::string line(static_cast<std::size_t>(size), '.');
  for (int y = 0; y < size; ++y) xpm += "\"" + line + "\",\n";
  xpm += "};\n";
  return xpm;
}

namespace {

// The places past the tree's own icons that the window names by number: the
// status bar's server (26) and the rows of the web sites list (41).
TNavigationImage PictureBeyondTreeIcons(int index) {
  // Index 26 reuses the server icon and index 41 the globe icon; every other index past the tree's
  // icons gets niCount, which the caller treats as "no picture".
  switch (index) {
    case kNavigationServerImage: return niServer;
    case kNavigationWebSiteImage: return niGlobe;
    default: return niCount;
  }
}

}  // namespace

// Adds one image per index to each list, the small at scale 1 (16x16) and the large at scale 2
// (32x32), in the same loop so that index i names the same picture in both. For i from niCount
// (16) to 41, only 26 and 41 get pictures; the rest are blanks that keep the later places at their
// numbers.
void AddNavigationImages(ui::TImageList& small, ui::TImageList& large) {
  for (int i = 0; i < kNavigationImageCount; ++i) {
    // Indexes below niCount are the icons themselves, in the enum's order; the rest go through
    // PictureBeyondTreeIcons.
    const int picture = i < niCount ? i : PictureBeyondTreeIcons(i);
    small.Add(picture < niCount ? NavigationImageXPM(picture, 1) : BlankImageXPM(1));
    large.Add(picture < niCount ? NavigationImageXPM(picture, 2) : BlankImageXPM(2));
  }
}
