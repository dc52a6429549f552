#pragma once
// The navigation tree's built-in icons. "menu.xml" names them by index
// (SMALLIMAGE, LARGEIMAGE); the small list holds them at 16x16 pixels, the
// large list the same pictures at 32x32. Images a menu loads from files are
// appended after every built-in image.
#include <string>

namespace ui {
class TImageList;
}

// The indexes of the built-in icons, as "menu.xml" uses them.
enum TNavigationImage : int {
  niFolder,
  niPage,
  niAccounts,
  niGear,
  niMail,
  niShield,
  niVirus,
  niChart,
  niTools,
  niGlobe,
  niClock,
  niLock,
  niNew,
  niList,
  niChat,
  niServer,
  niCount
};

// The window also names two places of these lists by number: the status
// bar's server and the rows of the web sites list. The places between the
// tree's icons and them hold blank pictures, so the lists hold
// kNavigationImageCount built-in images.
inline constexpr int kNavigationServerImage = 26;
inline constexpr int kNavigationWebSiteImage = 41;
inline constexpr int kNavigationImageCount = 42;

// Appends the built-in images, in index order, to both lists (each list is
// expected to be empty, so that the indexes match).
void AddNavigationImages(ui::TImageList& small, ui::TImageList& large);
// One icon as an XPM image text, each pixel repeated `scale` times.
std::string NavigationImageXPM(int index, int scale);
// A fully transparent picture of the same size.
std::string BlankImageXPM(int scale);
