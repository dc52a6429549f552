#include "message/Attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeUnit.h"
#include "message/AttachmentWalk.h"

using namespace attachment_detail;

namespace {

// The most files the parts and uuencoded blocks of one message give.
constexpr int kMaxExtractedFiles = 201;
// The longest name of one folder entry the file system takes.
constexpr std::size_t kMaxComponent = 255;

int TransferCodeOf(const std::string& encoding) {
  if (encoding == "base64") return tcBase64;
  if (encoding == "x-uuencode" || encoding == "uuencode") return tcUUEncode;
  if (encoding == "quoted-printable") return tcQuotedPrintable;
  return tcAsIs;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cleaned name as one folder entry of at most room bytes: "." and ".."
// would name the folder or its parent; a longer name keeps its extension
// (when short) and loses the end of its stem.
std::string FolderEntryName(const std::string& name, std::size_t room) {
  std::string entry = name;
  if (entry == "." || entry == "..") entry.assign(entry.size(), '_');
  if (entry.size() <= room) return entry;
  std::string extension;
  const std::size_t dot = entry.rfind('.');
  if (dot != std::string::npos && entry.size() - dot <= 16 && entry.size() - dot < room) extension = entry.substr(dot);
  std::string stem = entry.substr(0, entry.size() - extension.size());
  stem.resize(Utf8CutLength(stem, room - extension.size()));
  return stem + extension;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return ::lstat(NativePath(path).c_str(), &st) == 0;
}

// A buffered output file that never follows a symbolic link.
class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile() { Close(); }
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  bool Open(const std::string& path, int flags) {
    Close();
    fd_ = ::open(NativePath(path).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | flags, 0600);
    ok_ = fd_ >= 0;
    return ok_;
  }
  bool IsOpen() const { return fd_ >= 0; }
  void Write(std::string_view bytes) {
    if (fd_ < 0) return;
    buffer_.append(bytes);
    if (buffer_.size() >= 65536) Flush();
  }
  // False when something could not be written.
  bool Close() {
    if (fd_ < 0) return true;
    Flush();
    if (::close(fd_) != 0) ok_ = false;
    fd_ = -1;
    return ok_;
  }

 private:
  void Flush() {
    std::size_t done = 0;
    while (ok_ && done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

  int fd_ = -1;
  bool ok_ = true;
  std::string buffer_;
};

// What one extraction shares between its passes.
struct TExtraction {
  std::string MessageFile;
  std::int32_t Tag = -1;
  std::string Folder;  // ends in a separator
  TAttachmentList* List = nullptr;
  bool AllParts = false;
  bool SkipUnnamedHtml = false;
  bool Overwrite = false;
  int Count = 0;
  bool Failed = false;
  bool UUSeen = false;

  bool CanStart() const { return Count < kMaxExtractedFiles; }

  // The folder entry for a named file: the name itself, or with a name
  // taken and no overwrite, a unique prefix and the name. Empty when none
  // could be had; reserved gets the prefix's own file, which the caller
  // removes once its file exists.
  std::string TargetFor(const std::string& name, std::string& reserved, bool& exclusive) {
    reserved.clear();
    exclusive = !Overwrite;
    ForceDirs(Folder);
    std::string target = Folder + FolderEntryName(name, kMaxComponent);
    if (Overwrite || !EntryExists(target)) return target;
    reserved = UniqueFileName(Folder, std::string());
    if (reserved.empty()) return {};
    const std::size_t prefix = FileNameOf(reserved).size() + 1;
    if (prefix >= kMaxComponent) return {};
    return reserved + "." + FolderEntryName(name, kMaxComponent - prefix);
  }

  // Creates the file of a named attachment and lists it.
  bool OpenNamed(const std::string& name, bool notRemovable, TOutputFile& file) {
    std::string reserved;
    bool exclusive = false;
    const std::string target = TargetFor(name, reserved, exclusive);
    bool opened = !target.empty() && file.Open(target, O_CREAT | (exclusive ? O_EXCL : O_TRUNC));
    if (!reserved.empty()) ::unlink(NativePath(reserved).c_str());
    if (opened) Add(name, target, notRemovable);
    else Failed = true;  // a part left out must not look like a message without it
    return opened;
  }

  // Creates a file under a generated name and lists it.
  bool OpenGenerated(const std::string& extension, TOutputFile& file) {
    const std::string target = UniqueFileName(Folder, extension);
    if (target.empty() || !file.Open(target, O_TRUNC)) {
      Failed = true;
      return false;
    }
    Add(FileNameOf(target), target, true);
    return true;
  }

  void Add(const std::string& name, const std::string& target, bool notRemovable) {
    auto entry = std::make_unique<TAttachmentObject>();
    entry->Name = name;
    entry->ExtractedFile = target;
    entry->Tag = Tag;
    entry->MessageFile = MessageFile;
    entry->NotRemovable = notRemovable;
    List->push_back(std::move(entry));
    ++Count;
  }

  void Close(TOutputFile& file) {
    if (!file.Close()) Failed = true;
  }
};

// The MIME pass: the named (and, on request, the unnamed) parts.
class TMimeExtractor final : public TPartWalker {
 public:
  TMimeExtractor(TLineSource& source, TExtraction& extraction) : TPartWalker(source), x_(extraction) {}
  ~TMimeExtractor() override { x_.Close(file_); }

 protected:
  void OnPart(const TPartHeader& part, bool, bool messageBody) override {
    CloseFile();
    if (x_.Failed || !x_.CanStart()) return;
    const std::string name = PartAttachmentName(part);
    code_ = TransferCodeOf(part.Encoding);
    if (!name.empty()) {
      x_.OpenNamed(name, false, file_);
    } else if (part.ContentType == "text/html" && !x_.SkipUnnamedHtml) {
      x_.OpenGenerated(".html", file_);
    } else if (x_.AllParts && !messageBody) {
      x_.OpenGenerated(".tmp", file_);
    }
  }
  void OnNestedEnd() override { CloseFile(); }
  void OnDelimiter() override { CloseFile(); }
  void OnBodyLine(const std::string& line) override {
    std::string name;
    if (!x_.UUSeen && UUBeginName(line, name)) x_.UUSeen = true;
    if (!file_.IsOpen() || line == ".") return;
    const std::string_view text = line.starts_with('.') ? std::string_view(line).substr(1) : std::string_view(line);
    if (code_ == tcAsIs) {
      file_.Write(text);
      file_.Write("\r\n");
    } else {
      file_.Write(DecodeTransferLine(code_, text));
    }
  }

 private:
  void CloseFile() {
    x_.Close(file_);
    if (x_.Failed) Stop();
  }

  TExtraction& x_;
  TOutputFile file_;
  int code_ = tcAsIs;
};

// The uuencode pass: every block from its "begin" line to its "end" line.
void ExtractUUBlocks(TExtraction& x) {
  TMessageReader reader(x.MessageFile);
  if (!reader.IsOpen()) {
    x.Failed = true;
    return;
  }
  TLineSource source(reader);
  TOutputFile file;
  std::string line;
  while (!x.Failed && source.Next(line)) {
    std::string name;
    if (UUBeginName(line, name)) {
      x.Close(file);
      if (!x.Failed && x.CanStart() && !name.empty()) x.OpenNamed(name, true, file);
      continue;
    }
    if (!file.IsOpen()) continue;
    if (IsUUEnd(line)) {
      x.Close(file);
      continue;
    }
    if (line == ".") continue;
    file.Write(DecodeTransferLine(tcUUEncode, std::string_view(line).substr(line.starts_with('.') ? 1 : 0)));
  }
  x.Close(file);
  if (reader.Failed()) x.Failed = true;
}

// The copy of the whole message, under its own file name.
void CopyWholeMessage(TExtraction& x) {
  const std::string name = FileNameOf(x.MessageFile);
  std::string reserved;
  bool exclusive = false;
  const std::string target = x.TargetFor(name, reserved, exclusive);
  if (!target.empty() && FileCopy(x.MessageFile, target, exclusive)) x.Add(name, target, true);
  else x.Failed = true;
  if (!reserved.empty()) ::unlink(NativePath(reserved).c_str());
}

std::string TargetFolderOf(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  return folder + "\\";
}

// A fresh private folder for one extraction (native path with "/"), empty
// when none can be made.
std::string MakeScratchFolder() {
  const std::string base = NativePath(GetTempDir());
  std::string pattern = IncludeSlash(base, false) + "/attachments-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return {};
  return std::string(buffer.data()) + "/";
}

}  // namespace

std::string CleanAttachmentName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32) continue;
    switch (c) {
      case '"': case '\'': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        continue;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string ApplyNamePattern(const std::string& pattern, const std::string& oldName) {
  const std::size_t star = pattern.find('*');
  if (star == std::string::npos) return pattern;
  return pattern.substr(0, star) + oldName + pattern.substr(star + 1);
}

bool ExtractAttachments(const std::string& messageFile, std::int32_t tag, const std::string& targetFolder,
                        TAttachmentList& list, bool allParts, bool skipUnnamedHtml, bool overwrite) {
  if (messageFile.empty() || targetFolder.empty()) return false;
  TMessageReader reader(messageFile);
  if (!reader.IsOpen()) return false;
  TExtraction x;
  x.MessageFile = messageFile;
  x.Tag = tag;
  x.Folder = TargetFolderOf(targetFolder);
  x.List = &list;
  x.AllParts = allParts;
  x.SkipUnnamedHtml = skipUnnamedHtml;
  x.Overwrite = overwrite;
  const std::size_t first = list.size();
  {
    TLineSource source(reader);
    TMimeExtractor walker(source, x);
    walker.Run();
  }
  if (x.Failed || reader.Failed()) return false;
  if (x.UUSeen) ExtractUUBlocks(x);
  if (x.Failed) return false;
  if (allParts) CopyWholeMessage(x);
  for (std::size_t i = first; i < list.size(); ++i) {
    const std::int64_t size = FileSizeOrZero(list[i]->ExtractedFile);
    list[i]->Size = static_cast<std::int32_t>(size > INT32_MAX ? INT32_MAX : size);
  }
  return !x.Failed;
}

std::string GetAttachmentNames(const std::string& messageFile) {
  const std::string folder = MakeScratchFolder();
  if (folder.empty()) return {};
  TAttachmentList list;
  ExtractAttachments(messageFile, -1, folder, list, false, false, false);
  std::string names;
  for (const auto& entry : list) {
    if (!names.empty()) names += ", ";
    names += entry->Name;
    ::unlink(NativePath(entry->ExtractedFile).c_str());
  }
  DeleteDirTree(folder, std::string(), true);
  return names;
}

void RemoveAttachmentsByName(const std::string& messageFile, const std::string& name,
                             const std::string& newNamePattern) {
  // The content filter hands over the name as the message shows it; the
  // list holds names as extraction cleans them.
  TAttachmentList list;
  auto entry = std::make_unique<TAttachmentObject>();
  entry->Name = CleanAttachmentName(name);
  entry->ExtractedFile = messageFile;
  entry->MessageFile = messageFile;
  entry->Tag = 0;
  entry->RemoveState = 2;
  list.push_back(std::move(entry));
  RemoveMarkedAttachments(list, true, name.empty(), newNamePattern);
}
