// "Popup.so": the anti-virus page's plug-in for the program's own engine,
// beside the console program.
//
//   void PopupConnect(const char* installFolder, void (*output)(const char*))
//                      the console's link: where the engine ("DKAV.so") lies
//                      and where the texts go. Called once, before the others.
//   void ConfigPlug(void)  the engine's facts: the ClamAV version, the
//                      signature folder, the signature count, the database
//                      version and time.
//   void PopUp(void)   why the engine is not ready: the library that could
//                      not be loaded, or the engine's own line (such as no
//                      signatures in the folder it looked in).
//
// Each entry loads the engine for the answer (which may read a whole
// signature database) and lets it go again, and hands one text to the
// output; without a link the text goes to the standard error. The console
// calls the entries off its window's thread, one at a time.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

using TPopupOutput = void (*)(const char* text);
using TPopupDkavInit = std::uint8_t (*)();
using TPopupDkavText = void (*)(char* text1025);

constexpr std::size_t kPopupDkavText = 1025;

std::mutex gPopupMutex;
std::string gPopupInstallFolder;
TPopupOutput gPopupOutput = nullptr;

void PopupSay(const std::string& text) {
  TPopupOutput output;
  {
    std::lock_guard<std::mutex> guard(gPopupMutex);
    output = gPopupOutput;
  }
  if (output) output(text.c_str());
  else std::fprintf(stderr, "%s\n", text.c_str());
}

std::string PopupEngineText(TPopupDkavText entry) {
  if (!entry) return {};
  char text[kPopupDkavText] = {};
  entry(text);
  text[kPopupDkavText - 1] = '\0';
  return text;
}

// Loads the engine, asks it, lets it go: the facts when it is ready, else
// why not.
std::string PopupAskEngine(bool& ready) {
  ready = false;
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(gPopupMutex);
    folder = gPopupInstallFolder;
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string path = folder + "DKAV.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = dlerror();
    return "The engine library could not be loaded: " + std::string(error ? error : path.c_str());
  }
  auto init = reinterpret_cast<TPopupDkavInit>(dlsym(library, "DKAV_Init"));
  auto info = reinterpret_cast<TPopupDkavText>(dlsym(library, "DKAV_Info"));
  auto lastError = reinterpret_cast<TPopupDkavText>(dlsym(library, "DKAV_LastError"));
  std::string text;
  if (!init) {
    text = "The engine library " + path + " lacks its entry points.";
  } else if (init() == 0) {
    const std::string why = PopupEngineText(lastError);
    text = "The engine is not ready" + (why.empty() ? std::string(".") : ": " + why);
  } else {
    ready = true;
    text = PopupEngineText(info);
  }
  dlclose(library);
  return text;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void PopupConnect(const char* installFolder, TPopupOutput output) {
  std::lock_guard<std::mutex> guard(gPopupMutex);
  gPopupInstallFolder = installFolder ? installFolder : "";
  gPopupOutput = output;
}

namespace {

// One entry's answer: the facts under `heading` when the engine is ready,
// else why not.
void PopupAnswer(const char* heading) noexcept {
  try {
    bool ready = false;
    const std::string text = PopupAskEngine(ready);
    PopupSay(ready ? heading + text : text);
  } catch (...) {
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ConfigPlug() { PopupAnswer("Antivirus engine\n"); }

extern "C" __attribute__((visibility("default"))) void PopUp() { PopupAnswer("The engine is ready now.\n"); }
