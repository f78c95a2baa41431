/*
 * Locates the installation's library of target configuration files, lists or extracts its entries,
 * and also lists the files of a folder and the recent choices kept in the registry. OpenTargetsLib
 * picks a handler for the library's format; the handler reports folders and files to a
 * CCfgFileLister, which filters the files and passes them on to the caller's sink. The sink and
 * the filter are state of the lister, so a Listing must be in place before SetFilter and the walk.
 * The methods that return a string collection run the sink versions with the collection as the
 * sink.
 */
#include "components/utils/CfgFileUtils.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "components/utils/ObjectHelpers.h"
#include "components/utils/StorageHandler.h"
#include "components/utils/StringCollection.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/TempFileName.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/core/Text.h"
#include "platform/registry/Registry.h"

namespace krvutils {

namespace {

constexpr const char* kCfgFileUtilsSource = "ZEB.CfgFileUtils";
constexpr const char* kTargetsSignature = "ZEB_TARGETS_1.0";
// Keys of a damaged library may point back at themselves: folders deeper than this end a walk.
constexpr int kMaxFolderDepth = 32;
// A damaged size value in the registry does not start an endless walk.
constexpr DWORD kMaxRecentEntries = 1024;

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The installation's targets folder; empty when the installation information does not give it.
std::string TargetsFolder() {
  CZEBInstInfoWrapper info;
  std::string folder;
  if (!info.Create() || !info.GetTargetsPath(folder)) folder.clear();
  return folder;
}

platform::ComPtr<CCoZEBStorageHandler> NewHandler() {
  // The result of the creation is not returned; callers test the pointer, which stays null on
  // failure.
  platform::ComPtr<CCoZEBStorageHandler> handler;
  platform::CreateInstance(&handler);
  return handler;
}

std::string ReadText(DIZEBStorage* node, const char* name) {
  platform::Bstr text;
  // A missing entry and an empty one both come back as an empty text.
  if (node->ReadString(platform::Bstr(name).Get(), &text) != S_OK) return {};
  return text.Utf8();
}

// Callers pass literal as true for a single key name and false for a dotted path through several
// levels. The result is null when the key cannot be opened, so it must be tested before use.
platform::ComPtr<DIZEBStorage> Key(DIZEBStorage* node, const std::string& name, bool literal) {
  platform::ComPtr<IZEBStorage> ext;
  platform::ComPtr<DIZEBStorage> key;
  if (SUCCEEDED(node->QueryInterface(IID_PPV_ARGS(&ext)))) {
    ext->OpenKeyExt(platform::Bstr(name).Get(), 0, literal ? 1 : 0, &key);
  }
  return key;
}

// ---- Targets.dat: a data file whose key "Files" holds folders and files ----
class CTargLibHandlerDat : public CTargLibHandler {
 public:
  ~CTargLibHandlerDat() override { Close(); }

  bool Open(const std::string& path) override {
    Close();
    platform::ComPtr<CCoZEBStorageHandler> handler = NewHandler();
    // The order matters: root_ may be read only once OpenFile has returned S_OK. When the
    // signature is the part that fails, root_ is already set, and Close drops it so that IsOpen
    // reports false.
    if (!handler ||
        handler->OpenFile(ZEBStorageDataFile, platform::Bstr(path).Get(), 0, 1, &root_) != S_OK ||
        ReadText(root_, "Signature") != kTargetsSignature) {
      Close();
      return false;
    }
    return true;
  }
  void Close() override { root_.Reset(); }
  bool IsOpen() override { return root_ != nullptr; }

  void ListFiles(CCfgFileLister& lister, LONG* count) override {
    *count = 0;
    if (!root_) return;
    if (platform::ComPtr<DIZEBStorage> files = Key(root_, "Files", true)) Walk(lister, files, "", 0, count);
  }

  bool ExtractFile(const std::string& name, const std::string& destination) override {
    if (!root_) return false;
    // "*A.V.B.N" names its key path directly; "A\V\B\N.cfg" up to the first dot, with dots
    // for backslashes.
    std::string path = name.substr(name[0] == '*' ? 1 : 0);
    // "ARM\Acme\Eval\Demo.cfg" becomes "ARM.Acme.Eval.Demo", the same key path that
    // "*ARM.Acme.Eval.Demo" gives.
    if (name[0] != '*') {
      path = path.substr(0, path.find('.'));
      std::replace(path.begin(), path.end(), '\\', '.');
    }
    platform::ComPtr<DIZEBStorage> files = Key(root_, "Files", true);
    platform::ComPtr<DIZEBStorage> entry = files ? Key(files, path, false) : nullptr;
    platform::ComPtr<IZEBStorage> ext;
    LONG size = 0;
    // The size is asked for first because the buffer has to be allocated before the read. An entry
    // without a "Text" value or with an empty one fails here, before the destination is touched.
    if (!entry || FAILED(entry->QueryInterface(IID_PPV_ARGS(&ext))) ||
        ext->GetBinarySize(platform::Bstr("Text").Get(), &size) != S_OK || size <= 0) {
      return false;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    LONG read = 0;
    // A read that delivers fewer bytes than announced is refused, so no file padded with zeros
    // gets written.
    if (ext->ReadBinary(platform::Bstr("Text").Get(), size, reinterpret_cast<BYTE*>(bytes.data()), &read) != S_OK ||
        read != size) {
      return false;
    }
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so good() has to be asked afterwards to notice a write
    // that fails only at the end.
    out.close();
    return out.good();
  }

 private:
  // Visits the folder's keys depth first. prefix is the path so far: with "ARM\Acme" and the key
  // "Eval" the relative name is "ARM\Acme\Eval". The count grows only for files the lister
  // accepted.
  void Walk(CCfgFileLister& lister, DIZEBStorage* folder, const std::string& prefix, int depth, LONG* count) {
    // The "Files" key has depth 0, so keys down to depth 32 are still enumerated and the walk
    // turns back at 33.
    if (depth > kMaxFolderDepth) return;
    platform::ComPtr<DIZEBStorageEnum> e;
    if (folder->CreateEnum(&e) != S_OK) return;
    platform::Bstr name;
    while (e->GetNextKey(&name) == S_OK) {
      const std::string k = name.Utf8();
      const std::string relative = prefix.empty() ? k : prefix + "\\" + k;
      // The name comes from the enumeration and stands for one key, hence the literal lookup.
      platform::ComPtr<DIZEBStorage> key = Key(folder, k, true);
      if (!key) continue;
      LONG exists = 0;
      // A "Text" entry is what makes a key a file; a key without one is treated as a folder and
      // walked.
      if (key->ExistEntry(platform::Bstr("Text").Get(), &exists) == S_OK) {
        if (lister.AddFile(relative + ".cfg", ReadText(key, "Description"))) ++*count;
      } else {
        lister.OpenFolder(k);
        Walk(lister, key, relative, depth + 1, count);
        lister.CloseFolder();
      }
    }
  }

  platform::ComPtr<DIZEBStorage> root_;
};

// ---- Targets.zpp: a ZIP archive with the table of contents "toc.cfg" ----
class CTargLibHandlerZpp : public CTargLibHandler {
 public:
  ~CTargLibHandlerZpp() override { Close(); }

  bool Open(const std::string& path) override {
    Close();
    platform::ComPtr<IUnknown> object;
    // Attach takes over the reference that the creation call returned instead of adding another.
    object.Attach(ZEBWrapper::CreateUtilityObject("ZEB.ZipFile"));
    // Each step needs the one before it: the interface, the opened archive, a temporary file name,
    // then the table of contents extracted to it. Close undoes whatever part was reached.
    if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&zip_))) ||
        FAILED(zip_->Open(platform::Bstr(path).Get(), 1)) || !toc_.Create("TMP", 0) ||
        FAILED(zip_->ExtractFileByName(platform::Bstr("toc.cfg").Get(), platform::Bstr(toc_.GetPath()).Get())) ||
        !IsFile(toc_.GetPath())) {
      Close();
      return false;
    }
    open_ = true;
    return true;
  }
  void Close() override {
    // The temporary file has to be deleted while toc_ still knows its path, thus before Clear.
    if (toc_.IsValid()) toc_.Delete();
    toc_.Clear();
    if (zip_) zip_->Close();
    zip_.Reset();
    open_ = false;
  }
  bool IsOpen() override { return open_; }

  void ListFiles(CCfgFileLister& lister, LONG* count) override {
    *count = 0;
    // The listing reads the table of contents extracted by Open and does not go back to the
    // archive. If the stream cannot be opened, the loop does not run and the count stays 0.
    std::ifstream toc(toc_.GetPath(), std::ios::binary);
    std::string line;
    while (std::getline(toc, line)) {
      // The binary stream keeps the carriage return of a CR LF line end.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The first "(" and the last ")" delimit the argument, so it may hold parentheses itself:
      // "OpenFolder(Eval (rev 2))" gives the command "OpenFolder" and the argument "Eval (rev 2)".
      // A line where they are missing or reversed is skipped; reversed ones would make the length
      // below wrap around.
      const size_t open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close < open) continue;
      const std::string command = line.substr(0, open), argument = line.substr(open + 1, close - open - 1);
      if (command == "OpenFolder") {
        lister.OpenFolder(argument);
      } else if (command == "CloseFolder") {
        lister.CloseFolder();
      } else if (command == "AddFile") {
        // The first "#" separates name and description, so "Demo.cfg#Board #2" gives "Demo.cfg"
        // and "Board #2".
        const size_t hash = argument.find('#');
        if (hash == std::string::npos) continue;
        lister.AddFile(argument.substr(0, hash), argument.substr(hash + 1));
        ++*count;  // counted whether the lister took it or not
      }
    }
  }

  bool ExtractFile(const std::string& name, const std::string& destination) override {
    if (!zip_ || FAILED(zip_->ExtractFileByName(platform::Bstr(name).Get(), platform::Bstr(destination).Get()))) {
      return false;
    }
    // A read-only flag from the archive does not stay on the user's copy.
    ::chmod(destination.c_str(), 0644);
    return true;
  }

 private:
  platform::ComPtr<DIZEBZipFile> zip_;
  Win32Ext::CTempFileName toc_;
  bool open_ = false;
};

}  // namespace

// ---- finding the library ----

std::string FindTargetsLib() {
  try {
    platform::ComPtr<CCoZEBStorageHandler> handler = NewHandler();
    platform::ComPtr<DIZEBStorage> ini;
    if (handler && handler->OpenZebIni(0, 1, &ini) == S_OK) {
      if (platform::ComPtr<DIZEBStorage> key = Key(ini, "Targbase", true)) {
        const std::string path = ReadText(key, "TargetsLibPath");
        // A configured path that names no existing file is passed over, and the search goes on in
        // the installation folder.
        if (IsFile(path)) return path;
      }
    }
  } catch (...) {
    // The configured path is only the first place to look.
  }
  std::string folder;
  if (!QueryZEBPath(folder)) return {};
  // The order is the preference: with both files present, "Targets.dat" is used.
  for (const char* name : {"Targets.dat", "Targets.zpp"}) {
    const std::string path = PathInFolder(folder, name);
    if (IsFile(path)) return path;
  }
  return {};
}

// Returns an opened handler or null; null covers both a library that was not found and one that
// would not open. The caller owns the handler, whose destructor closes the library.
std::unique_ptr<CTargLibHandler> OpenTargetsLib() {
  const std::string path = FindTargetsLib();
  if (path.empty()) return nullptr;
  const size_t dot = path.rfind('.');
  std::unique_ptr<CTargLibHandler> handler;
  // Only the extension "zpp", in any case, selects the archive handler. A configured path with
  // another extension or none is tried as a data file.
  if (dot != std::string::npos && platform::EqualsNoCase(path.substr(dot + 1), "zpp")) {
    handler = std::make_unique<CTargLibHandlerZpp>();
  } else {
    handler = std::make_unique<CTargLibHandlerDat>();
  }
  if (!handler->Open(path)) return nullptr;
  return handler;
}

// ---- CCfgFileLister ----

bool CCfgFileLister::SetFilter(const VARIANT& filter) {
  // The filter of an earlier call is dropped first, so the two kinds are never active together. An
  // object must offer the filter interface, and a null one fails; a string becomes property
  // conditions; any other variant type, such as VT_EMPTY, means no filter.
  filter_.Reset();
  filterMap_ = MfcExt::CPropMap();
  if (filter.vt == VT_UNKNOWN) {
    return filter.punkVal && SUCCEEDED(filter.punkVal->QueryInterface(IID_PPV_ARGS(&filter_)));
  }
  if (filter.vt == VT_BSTR) filterMap_.AddPropString(platform::BstrToUtf8(filter.bstrVal));
  return true;
}

// Moves the lister's current sink and filter into this object and installs the new sink with no
// filter. A listing started while another is under way on the same lister therefore does not lose
// the outer one's settings.
CCfgFileLister::Listing::Listing(CCfgFileLister& lister, IZEBCfgFileLister* sink)
    : lister_(lister),
      sink_(std::move(lister.sink_)),
      filter_(std::move(lister.filter_)),
      filterMap_(std::move(lister.filterMap_)) {
  lister_.sink_ = sink;
  lister_.filter_.Reset();
  // A moved-from map has no guaranteed contents, so an empty one is assigned explicitly.
  lister_.filterMap_ = MfcExt::CPropMap();
}

// Restoring in the destructor covers every way out of a listing, early returns included.
CCfgFileLister::Listing::~Listing() {
  lister_.sink_ = std::move(sink_);
  lister_.filter_ = std::move(filter_);
  lister_.filterMap_ = std::move(filterMap_);
}

bool CCfgFileLister::Passes(const CCfgFileDesc* desc) {
  // Without a description there is nothing to match, so the file passes whatever the filter is.
  if (!desc) return true;
  // A filter object decides alone, from architecture, vendor and board; the property map is
  // consulted only without one, and an empty map accepts every file.
  if (filter_) {
    return filter_->Accept(platform::Bstr(desc->architecture).Get(), platform::Bstr(desc->vendor).Get(),
                           platform::Bstr(desc->board).Get()) == S_OK;
  }
  return filterMap_.Empty() || CCfgFilePropMap(*desc).Matches(filterMap_);
}

void CCfgFileLister::OpenFolder(const std::string& name) {
  // Folders are reported without filtering, so a sink can see a folder open and close with no file
  // in between.
  if (sink_) sink_->OpenFolder(platform::Bstr(name).Get());
}

void CCfgFileLister::CloseFolder() {
  if (sink_) sink_->CloseFolder();
}

bool CCfgFileLister::AddFile(const std::string& name, const std::string& description) {
  if (!sink_) return false;
  CCfgFileDesc desc;
  // The filter judges the entry's name alone; the file's contents are not read. A name that cannot
  // be parsed passes and is still listed.
  if (!Passes(ParseCfgName(name, &desc) ? &desc : nullptr)) return false;
  sink_->AddFile(platform::Bstr(name).Get(), platform::Bstr(description).Get());
  return true;
}

// ---- CoCfgFileUtils ----

HRESULT CoCfgFileUtils::HasTargetsLib(VARIANT_BOOL* found) {
  if (!found) return E_POINTER;
  auto lock = LockObject();
  return platform::Guarded(kCfgFileUtilsSource, [&] {
    *found = FindTargetsLib().empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return *found ? S_OK : S_FALSE;
  });
}

HRESULT CoCfgFileUtils::GetTargetsLibPath(BSTR* path) {
  if (!path) return E_POINTER;
  auto lock = LockObject();
  return platform::Guarded(kCfgFileUtilsSource, [&] {
    const std::string library = FindTargetsLib();
    return library.empty() ? S_FALSE : platform::Bstr(library).CopyTo(path);
  });
}

// Copies a library entry to a file. destination is input and output: empty means the targets
// folder, a trailing separator means a folder, anything else is the file itself. For
// "ARM\Acme\Eval\Demo.cfg", "/tmp/out/" becomes "/tmp/out/Demo.cfg". It is updated only when the
// result is true.
bool CoCfgFileUtils::Extract(const std::string& name, bool keepExisting, std::string* destination) {
  CCfgFileDesc desc;
  // A name whose title holds a separator would lead the file out of its folder.
  if (!ParseCfgName(name, &desc) || desc.cfgName.find_first_of("/\\") != std::string::npos) return false;
  std::string dest = *destination;
  if (dest.empty()) {
    const std::string folder = TargetsFolder();
    if (folder.empty()) return false;
    dest = PathInFolder(folder, desc.cfgName + ".cfg");
  } else if (dest.back() == '/' || dest.back() == '\\') {
    dest += desc.cfgName + ".cfg";
  }
  struct stat st {};
  if (::stat(dest.c_str(), &st) == 0) {
    // Only a file is kept or replaced: a folder (or anything else) named as destination fails.
    if (!S_ISREG(st.st_mode)) return false;
    // An existing file is accepted as it is, before the library is even looked for, so this case
    // works without one.
    if (keepExisting) {
      *destination = dest;
      return true;
    }
    // A write-protected file is not replaced.
    if ((st.st_mode & 0222) == 0) return false;
  }
  std::unique_ptr<CTargLibHandler> library = OpenTargetsLib();
  if (!library) return false;
  // The entry goes to a new file beside the destination first, so a failed extraction leaves
  // the user's file as it was.
  std::string temp = dest + ".XXXXXX";
  // mkstemp fills in the X's inside temp, so temp holds the real name afterwards. It also creates
  // the file readable by its owner only, which is why the mode is set after the rename.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::close(fd);
  // The temporary file lies in the destination's folder, so the rename stays within one file
  // system and replaces the old file in a single step.
  if (!library->ExtractFile(name, temp) || ::rename(temp.c_str(), dest.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  ::chmod(dest.c_str(), 0644);
  // Stores the architecture, vendor and board taken from the entry name in the copy, so that
  // filtering it later by its contents agrees with its place in the library. For "ARM\Demo.cfg"
  // vendor and board are written as empty texts.
  WriteCfgFileDesc(dest, desc);
  *destination = dest;
  return true;
}

HRESULT CoCfgFileUtils::ExtractCfgFile(BSTR name, VARIANT_BOOL keepExisting, BSTR* destination, VARIANT_BOOL* done) {
  if (!done || !destination) return E_POINTER;
  if (!name || !*name) return E_INVALIDARG;
  *done = VARIANT_FALSE;
  auto lock = LockObject();
  return platform::Guarded(kCfgFileUtilsSource, [&]() -> HRESULT {
    std::string dest = platform::BstrToUtf8(*destination);
    const bool ok = Extract(platform::BstrToUtf8(name), keepExisting != VARIANT_FALSE, &dest);
    // The incoming string is freed here and replaced, so the caller must pass null or a string it
    // owns. After S_FALSE the destination is null.
    SysFreeString(*destination);
    *destination = nullptr;
    if (!ok) return S_FALSE;
    *done = VARIANT_TRUE;
    return platform::Bstr(dest).CopyTo(destination);
  });
}

// Runs a listing with a new string collection as its sink. The collection is handed over whatever
// the listing returned, so S_FALSE can come with an empty collection; the count is not passed on.
// No lock is taken here, because the sink versions take it themselves.
template <class F>
HRESULT CoCfgFileUtils::Collect(DIZEBStringCollection** names, F&& list) {
  if (!names) return E_POINTER;
  *names = nullptr;
  platform::ComPtr<CoZEBStringCollection> collection;
  HRESULT hr = platform::CreateInstance(&collection);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = list(static_cast<IZEBCfgFileLister*>(collection.Get()), &count);
  collection->QueryInterface(IID_PPV_ARGS(names));
  return hr;
}

HRESULT CoCfgFileUtils::ListLibCfgFiles(VARIANT filter, DIZEBStringCollection** names) {
  return Collect(names, [&](IZEBCfgFileLister* sink, LONG* count) { return ListLibCfgFiles(sink, filter, count); });
}

HRESULT CoCfgFileUtils::ListCfgFiles(BSTR folder, VARIANT filter, DIZEBStringCollection** names) {
  return Collect(names,
                 [&](IZEBCfgFileLister* sink, LONG* count) { return ListCfgFiles(folder, sink, filter, count); });
}

HRESULT CoCfgFileUtils::GetTargetSelections(DIZEBStringCollection** names) {
  return Collect(names, [&](IZEBCfgFileLister* sink, LONG* count) { return ListTargetSelections(sink, count); });
}

HRESULT CoCfgFileUtils::GetBrowsedFolders(DIZEBStringCollection** names) {
  return Collect(names, [&](IZEBCfgFileLister* sink, LONG* count) { return ListBrowsedFolders(sink, count); });
}

HRESULT CoCfgFileUtils::OpenCfgFile(BSTR name, DIZEBCfgFile** file) {
  if (!file) return E_POINTER;
  *file = nullptr;
  if (!name || !*name) return E_INVALIDARG;
  std::string path = platform::BstrToUtf8(name);
  // A name that does not start with "/" is taken relative to the targets folder. Whether the file
  // exists is not checked here; the returned object reports that through its own methods.
  if (path[0] != '/') {
    const std::string folder = TargetsFolder();
    if (folder.empty()) return E_INVALIDARG;
    path = PathInFolder(folder, path);
  }
  auto lock = LockObject();
  platform::ComPtr<CoCfgFile> object;
  HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->SetPath(path);
  return object->QueryInterface(IID_PPV_ARGS(file));
}

HRESULT CoCfgFileUtils::ListLibCfgFiles(IZEBCfgFileLister* sink, VARIANT filter, LONG* count) {
  if (!count) return E_POINTER;
  if (!sink) return E_INVALIDARG;
  *count = 0;
  auto lock = LockObject();
  // Declared after the lock, so it is destroyed first and the old sink and filter are put back
  // while the lock is still held.
  Listing listing(*this, sink);
  return platform::Guarded(kCfgFileUtilsSource, [&] {
    if (!SetFilter(filter)) return S_FALSE;
    std::unique_ptr<CTargLibHandler> library = OpenTargetsLib();
    if (!library) return S_FALSE;
    // The handler reports to this object as its lister, and AddFile applies the filter before the
    // caller's sink sees a file.
    library->ListFiles(*this, count);
    return S_OK;
  });
}

HRESULT CoCfgFileUtils::ListCfgFiles(BSTR folder, IZEBCfgFileLister* sink, VARIANT filter, LONG* count) {
  if (!count) return E_POINTER;
  if (!sink) return E_INVALIDARG;
  *count = 0;
  auto lock = LockObject();
  Listing listing(*this, sink);
  return platform::Guarded(kCfgFileUtilsSource, [&] {
    // A null or empty folder means the installation's targets folder.
    std::string dir = folder ? platform::BstrToUtf8(folder) : std::string();
    if (dir.empty()) dir = TargetsFolder();
    if (dir.empty() || !SetFilter(filter)) return S_FALSE;
    // The folder is read where it is: the process's current folder stays as it was.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return S_FALSE;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      // The length test leaves out a file called just ".cfg", while "Demo.CFG" is taken. IsFile
      // drops folders with such a name, and subfolders are not entered.
      if (n.size() > 4 && platform::EqualsNoCase(n.substr(n.size() - 4), ".cfg") && IsFile(PathInFolder(dir, n))) {
        names.push_back(n);
      }
    }
    ::closedir(d);
    // readdir gives no particular order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string path = PathInFolder(dir, n);
      CCfgFileDesc desc;
      // Here the filter sees the values from the file's "Main" section, unlike a library listing,
      // which judges by the name.
      if (!Passes(ReadCfgFileDesc(path, &desc) ? &desc : nullptr)) continue;
      // The sink is called directly because the filter has already been applied; it gets the path
      // including the folder, and no description.
      sink->AddFile(platform::Bstr(path).Get(), nullptr);
      ++*count;
    }
    return S_OK;
  });
}

// Reads a numbered list from the registry and hands each text to the sink method given by add.
// With the prefix "BrowsedFolder" and "BrowsedFolderSize" set to 2 it reads "BrowsedFolder0" and
// "BrowsedFolder1". No filter applies, so no Listing is needed.
HRESULT CoCfgFileUtils::ListRecent(IZEBCfgFileLister* sink, LONG* count, const char* prefix,
                                   HRESULT (IZEBCfgFileLister::*add)(BSTR)) {
  if (!count) return E_POINTER;
  if (!sink) return E_INVALIDARG;
  *count = 0;
  auto lock = LockObject();
  return platform::Guarded(kCfgFileUtilsSource, [&] {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\Targbase", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      return S_FALSE;
    }
    DWORD size = 0, type = 0, bytes = sizeof size;
    if (RegQueryValueEx(key, (std::string(prefix) + "Size").c_str(), nullptr, &type,
                        reinterpret_cast<BYTE*>(&size), &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD) {
      // A missing size or one of another type counts as an empty list, and the call still returns
      // S_OK.
      size = 0;
    }
    for (DWORD i = 0; i < size && i < kMaxRecentEntries; ++i) {
      char text[1024] = {};
      // One byte is held back so that the zeroed buffer always ends the text, even if the stored
      // value has no terminator.
      DWORD length = sizeof text - 1;
      if (RegQueryValueEx(key, platform::Format("%s%lu", prefix, i).c_str(), nullptr, &type,
                          reinterpret_cast<BYTE*>(text), &length) != ERROR_SUCCESS ||
          type != REG_SZ) {
        // An unreadable entry is skipped and not counted, and the entries after it are still read.
        continue;
      }
      (sink->*add)(platform::Bstr(text).Get());
      ++*count;
    }
    RegCloseKey(key);
    return S_OK;
  });
}

HRESULT CoCfgFileUtils::ListTargetSelections(IZEBCfgFileLister* sink, LONG* count) {
  return ListRecent(sink, count, "TargetSelection", &IZEBCfgFileLister::AddTargetSelection);
}

HRESULT CoCfgFileUtils::ListBrowsedFolders(IZEBCfgFileLister* sink, LONG* count) {
  return ListRecent(sink, count, "BrowsedFolder", &IZEBCfgFileLister::AddBrowsedFolder);
}

}  // namespace krvutils
