/*
 * Obtains a host-made storage dialog object, feeds it texts and filter entries, and turns its
 * answers into attached storages, paths or plain BOOL results. The constructors and InitInterface
 * overloads funnel into InitTexts, which alone fills m_pStorage; the configuration and dialog
 * members then test that pointer and forward to it. Members that take string identifiers resolve
 * the calling module first and hand it down to private helpers. The free functions at the end work
 * without the wrapper: they find a component's storage through its site and keep an initial folder
 * in it.
 */
#include "framework/base/wrappers/ZEBLocalStgFileDialogWrapper.h"

#include <sys/stat.h>

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/resources/Resources.h"

using platform::Bstr;
using platform::ComPtr;
using ZEBWrapper::CInBstr;

namespace {

// The module whose code called the wrapper's entry point: its string table holds the texts.
#define KRV_CALLING_MODULE() platform::ModuleFromAddress(__builtin_return_address(0))

bool LoadText(HMODULE module, unsigned int id, std::string& text) { return platform::LoadStringText(module, id, text); }

// The host's storage dialog factory: offered by the host itself or by its debug server's
// service object.
ComPtr<IZEBLocalSettingsStorageFactory> FactoryOf(IUnknown* host) {
  // The host is asked first and its debug server's service object only second. A failure at any
  // step yields an empty pointer, which InitTexts turns into FALSE.
  ComPtr<IZEBLocalSettingsStorageFactory> factory;
  if (SUCCEEDED(host->QueryInterface(platform::IidOf<IZEBLocalSettingsStorageFactory>(),
                                     reinterpret_cast<void**>(&factory))) &&
      factory) {
    return factory;
  }
  // The slot is emptied here because the query further down writes into the same pointer, and the
  // early returns in between must hand back null.
  factory.Reset();
  ComPtr<IZEBDebugServer> server;
  if (FAILED(host->QueryInterface(platform::IidOf<IZEBDebugServer>(), reinterpret_cast<void**>(&server))) || !server)
    return factory;
  ComPtr<IUnknown> service;
  if (FAILED(server->GetServiceObject(&service)) || !service) return factory;
  if (FAILED(service->QueryInterface(platform::IidOf<IZEBLocalSettingsStorageFactory>(),
                                     reinterpret_cast<void**>(&factory)))) {
    factory.Reset();
  }
  return factory;
}

// Any success code counts, not just S_OK: S_FALSE gives TRUE, E_FAIL gives FALSE.
BOOL DidSucceed(HRESULT hr) { return SUCCEEDED(hr) ? TRUE : FALSE; }

}  // namespace

// ---- obtaining the dialog object

CZEBLocalStgFileDialogWrapper::CZEBLocalStgFileDialogWrapper(IUnknown* host, unsigned int firstId,
                                                             unsigned int secondId, unsigned int commentId,
                                                             ULONG flags) {
  // The return address must be read in the function the client calls. Read inside Init, it would
  // point into this file's code, and the identifiers would be looked up in the wrong string table.
  // For the same reason the public members here call the private helpers that take a module rather
  // than each other.
  Init(KRV_CALLING_MODULE(), host, firstId, secondId, commentId, flags);
}

CZEBLocalStgFileDialogWrapper::CZEBLocalStgFileDialogWrapper(IUnknown* host,
                                                             const tagLocalStgFileDialogStruct& dialog) {
  InitFromStruct(KRV_CALLING_MODULE(), host, dialog);
}

// These texts arrive as strings, so no module is needed to create the object.
CZEBLocalStgFileDialogWrapper::CZEBLocalStgFileDialogWrapper(IUnknown* host,
                                                             const tagLocalStgFileDialogStructLPSZ& dialog) {
  InitInterfaceFromStruct(host, dialog);
}

// The entries carry their own text, so only the three dialog texts come from the string table. The
// flags 0x2040000 reach the object only when commentId is not 0, as InitTexts drops them
// otherwise. A refused entry is ignored and the object stays usable.
CZEBLocalStgFileDialogWrapper::CZEBLocalStgFileDialogWrapper(IUnknown* host,
                                                             tagLocalLegacyFileDialogStructStr& dialog) {
  if (!Init(KRV_CALLING_MODULE(), host, dialog.firstId, dialog.secondId, dialog.commentId, 0x2040000)) return;
  for (int i = 0; i < dialog.count; ++i) AddLegacyTypeString(dialog.entries[i].type, dialog.entries[i].text.c_str());
}

CZEBLocalStgFileDialogWrapper::CZEBLocalStgFileDialogWrapper(const CZEBLocalStgFileDialogWrapper& other)
    : m_pStorage(ZEBWrapper::AddRefed(other.m_pStorage)) {}

// The new reference is taken before the held one is released, so the incoming object is secured
// before Release can run any foreign code. Assigning an empty wrapper leaves this one empty.
CZEBLocalStgFileDialogWrapper& CZEBLocalStgFileDialogWrapper::operator=(const CZEBLocalStgFileDialogWrapper& other) {
  if (this != &other) {
    IZEBLocalSettingsStorage* held = ZEBWrapper::AddRefed(other.m_pStorage);
    ReleaseInterface();
    m_pStorage = held;
  }
  return *this;
}

CZEBLocalStgFileDialogWrapper::~CZEBLocalStgFileDialogWrapper() { ReleaseInterface(); }

// Clears the pointer as well as releasing it, so a second call does nothing and IsValid turns
// FALSE.
void CZEBLocalStgFileDialogWrapper::ReleaseInterface() { ZEBWrapper::ReleaseAndClear(m_pStorage); }

BOOL CZEBLocalStgFileDialogWrapper::InitInterface(IUnknown* host, unsigned int firstId, unsigned int secondId,
                                                  unsigned int commentId, ULONG flags) {
  return Init(KRV_CALLING_MODULE(), host, firstId, secondId, commentId, flags);
}

// The first two texts are required together: if either fails to load, both go on as null and
// InitTexts answers FALSE. A comment is optional: if commentId is 7 and its text does not load,
// the object is still made, no comment is set, but the flags are passed on.
BOOL CZEBLocalStgFileDialogWrapper::Init(HMODULE module, IUnknown* host, unsigned int firstId, unsigned int secondId,
                                         unsigned int commentId, ULONG flags) {
  std::string first, second, comment;
  const bool loaded = LoadText(module, firstId, first) && LoadText(module, secondId, second);
  const bool commentLoaded = commentId != 0 && LoadText(module, commentId, comment);
  return InitTexts(host, loaded ? first.c_str() : nullptr, loaded ? second.c_str() : nullptr, commentId != 0,
                   commentLoaded ? comment.c_str() : nullptr, flags);
}

// Null for first or second becomes an empty text, because InitTexts reads null as a text that
// failed to load. The comment keeps its null, which means none; an empty comment still counts as
// one and lets the flags through.
BOOL CZEBLocalStgFileDialogWrapper::InitInterface(IUnknown* host, const char* first, const char* second,
                                                  const char* comment, ULONG flags) {
  return InitTexts(host, first ? first : "", second ? second : "", comment != nullptr, comment, flags);
}

// All initialisation ends here. The held object is released before any check, so every failure
// leaves the wrapper empty instead of keeping the previous dialog object.
BOOL CZEBLocalStgFileDialogWrapper::InitTexts(IUnknown* host, const char* first, const char* second, bool hasComment,
                                              const char* comment, ULONG flags) {
  ReleaseInterface();
  if (!host) return FALSE;
  try {
    ComPtr<IZEBLocalSettingsStorageFactory> factory = FactoryOf(host);
    if (!factory || !first || !second) return FALSE;
    ComPtr<IUnknown> object;
    if (FAILED(factory->CreateLocalSettingsStorage(CInBstr(first), CInBstr(second), &object)) || !object) {
      return FALSE;
    }
    // The factory returns a plain IUnknown, so the working interface is queried separately. That
    // query's reference is the one the wrapper owns; the temporary object pointer gives up its own
    // on leaving the block.
    if (FAILED(object->QueryInterface(platform::IidOf<IZEBLocalSettingsStorage>(),
                                      reinterpret_cast<void**>(&m_pStorage)))) {
      m_pStorage = nullptr;
      return FALSE;
    }
    // The flags travel only with a comment.
    if (hasComment) {
      // The results of SetComment and SetMinimumVersion are not examined, so a refusal of either
      // still ends in TRUE.
      if (comment) m_pStorage->SetComment(CInBstr(comment));
      if (flags) m_pStorage->SetMinimumVersion(flags);
    }
    return m_pStorage ? TRUE : FALSE;
  } catch (const CZEBException&) {  // a text that could not be allocated
    // The comment text is converted after m_pStorage has been filled, so an exception there would
    // otherwise leave a half-configured object in the wrapper.
    ReleaseInterface();
    return FALSE;
  }
}

BOOL CZEBLocalStgFileDialogWrapper::InitInterfaceFromStruct(IUnknown* host, const tagLocalStgFileDialogStruct& dialog) {
  return InitFromStruct(KRV_CALLING_MODULE(), host, dialog);
}

// Shared by the constructor and the public InitInterfaceFromStruct, each of which passes the
// module of its own caller. Entries whose text does not load, or which the object refuses, are
// skipped without changing the result.
BOOL CZEBLocalStgFileDialogWrapper::InitFromStruct(HMODULE module, IUnknown* host,
                                                   const tagLocalStgFileDialogStruct& dialog) {
  if (!Init(module, host, dialog.firstId, dialog.secondId, dialog.commentId, dialog.flags)) return FALSE;
  for (int i = 0; i < dialog.count; ++i) AddStorageType(module, dialog.entries[i].type, dialog.entries[i].stringId);
  return TRUE;
}

// Entries with a null text are passed over by AddStorageTypeString, and the result stays TRUE.
BOOL CZEBLocalStgFileDialogWrapper::InitInterfaceFromStruct(IUnknown* host,
                                                            const tagLocalStgFileDialogStructLPSZ& dialog) {
  if (!InitInterface(host, dialog.first, dialog.second, dialog.comment, dialog.flags)) return FALSE;
  for (int i = 0; i < dialog.count; ++i) AddStorageTypeString(dialog.entries[i]);
  return TRUE;
}

// ---- configuration

BOOL CZEBLocalStgFileDialogWrapper::AddStorageTypeString(tagZEBStorageType type, unsigned int stringId) {
  return AddStorageType(KRV_CALLING_MODULE(), type, stringId);
}

BOOL CZEBLocalStgFileDialogWrapper::AddStorageTypeString(const tagLocalStgFileDialogFilterEntry& entry) {
  return AddStorageType(KRV_CALLING_MODULE(), entry.type, entry.stringId);
}

// An empty wrapper is rejected before the string table is searched. A missing text leaves the
// filter as it was, rather than adding a type with a blank label.
BOOL CZEBLocalStgFileDialogWrapper::AddStorageType(HMODULE module, tagZEBStorageType type, unsigned int stringId) {
  if (!m_pStorage) return FALSE;
  std::string text;
  if (!LoadText(module, stringId, text)) return FALSE;
  return DidSucceed(m_pStorage->AddStorageTypeString(type, Bstr(text).Get()));
}

BOOL CZEBLocalStgFileDialogWrapper::AddStorageTypeString(const tagLocalStgFileDialogFilterEntryLPSZ& entry) {
  if (!m_pStorage || !entry.text) return FALSE;
  return DidSucceed(m_pStorage->AddStorageTypeString(entry.type, Bstr(entry.text).Get()));
}

// Null is refused here, unlike in the text setters below, where it stands for an empty text.
BOOL CZEBLocalStgFileDialogWrapper::AddLegacyTypeString(tagLegacyStorageType type, const char* text) {
  if (!m_pStorage || !text) return FALSE;
  return DidSucceed(m_pStorage->AddLegacyTypeString(type, Bstr(text).Get()));
}

BOOL CZEBLocalStgFileDialogWrapper::AddLegacyTypeString(tagLegacyStorageType type, unsigned int stringId) {
  return AddLegacyType(KRV_CALLING_MODULE(), type, stringId);
}

BOOL CZEBLocalStgFileDialogWrapper::AddLegacyTypeString(const tagLocalLegacyFileDialogFilterEntry& entry) {
  return AddLegacyType(KRV_CALLING_MODULE(), entry.type, entry.stringId);
}

// Loads the text and then uses the overload taking a string, so identifier entries and text
// entries reach the object by the same path.
BOOL CZEBLocalStgFileDialogWrapper::AddLegacyType(HMODULE module, tagLegacyStorageType type, unsigned int stringId) {
  if (!m_pStorage) return FALSE;
  std::string text;
  if (!LoadText(module, stringId, text)) return FALSE;
  return AddLegacyTypeString(type, text.c_str());
}

BOOL CZEBLocalStgFileDialogWrapper::AddLegacyTypeFilter(const tagLocalLegacyFilterStruct& filter) {
  // Resolved once, outside the loop and in the public member itself, since the return address is
  // only meaningful at this level.
  const HMODULE module = KRV_CALLING_MODULE();
  BOOL all = TRUE;
  for (int i = 0; i < filter.count; ++i) {
    // A failure is remembered without stopping: with three entries of which the second has no
    // text, the first and third are still tried and the result is FALSE. A count of 0 gives TRUE.
    if (!AddLegacyType(module, filter.entries[i].type, filter.entries[i].stringId)) all = FALSE;
  }
  return all;
}

namespace {

// One body for the text setters; the member pointer selects which property is written. A null text
// is sent as an empty one, so callers can clear a property by passing null.
template <class Member>
BOOL SetText(IZEBLocalSettingsStorage* storage, Member member, const char* text) {
  if (!storage) return FALSE;
  return DidSucceed((storage->*member)(Bstr(text ? text : "").Get()));
}

// Reads into a temporary first, so the caller's string keeps its old content when the wrapper is
// empty or the call fails.
template <class Member>
BOOL GetStorageText(IZEBLocalSettingsStorage* storage, Member member, std::string& text) {
  if (!storage) return FALSE;
  Bstr read;
  if (FAILED((storage->*member)(&read))) return FALSE;
  text = read.Utf8();
  return TRUE;
}

}  // namespace

BOOL CZEBLocalStgFileDialogWrapper::SetComment(const char* text) {
  return SetText(m_pStorage, &IZEBLocalSettingsStorage::SetComment, text);
}
BOOL CZEBLocalStgFileDialogWrapper::GetComment(std::string& text) {
  return GetStorageText(m_pStorage, &IZEBLocalSettingsStorage::GetComment, text);
}
BOOL CZEBLocalStgFileDialogWrapper::SetStorageIdentifier(const char* text) {
  return SetText(m_pStorage, &IZEBLocalSettingsStorage::SetStorageIdentifier, text);
}
BOOL CZEBLocalStgFileDialogWrapper::GetStorageIdentifier(std::string& text) {
  return GetStorageText(m_pStorage, &IZEBLocalSettingsStorage::GetStorageIdentifier, text);
}
BOOL CZEBLocalStgFileDialogWrapper::SetLastStoragePath(const char* path) {
  return SetText(m_pStorage, &IZEBLocalSettingsStorage::SetLastStoragePath, path);
}
BOOL CZEBLocalStgFileDialogWrapper::GetLastStoragePath(std::string& path) {
  return GetStorageText(m_pStorage, &IZEBLocalSettingsStorage::GetLastStoragePath, path);
}
BOOL CZEBLocalStgFileDialogWrapper::SetXSLForm(const char* text) {
  return SetText(m_pStorage, &IZEBLocalSettingsStorage::SetXSLForm, text);
}
BOOL CZEBLocalStgFileDialogWrapper::GetXSLForm(std::string& text) {
  return GetStorageText(m_pStorage, &IZEBLocalSettingsStorage::GetXSLForm, text);
}
BOOL CZEBLocalStgFileDialogWrapper::SetRecentlyUsedPath(const char* path) {
  return SetText(m_pStorage, &IZEBLocalSettingsStorage::SetRecentlyUsedPath, path);
}
BOOL CZEBLocalStgFileDialogWrapper::GetRecentlyUsedPath(std::string& path) {
  return GetStorageText(m_pStorage, &IZEBLocalSettingsStorage::GetRecentlyUsedPath, path);
}

BOOL CZEBLocalStgFileDialogWrapper::SetSelectedFilterIndex(int index) {
  return m_pStorage ? DidSucceed(m_pStorage->SetSelectedFilterIndex(index)) : FALSE;
}

int CZEBLocalStgFileDialogWrapper::GetSelectedFilterIndex() {
  // Preset to -1 so that a call which succeeds without writing an index also reports -1.
  LONG index = -1;
  if (!m_pStorage || FAILED(m_pStorage->GetSelectedFilterIndex(&index))) return -1;
  return index;
}

// ---- dialogs and creation

BOOL CZEBLocalStgFileDialogWrapper::Attach(IStorage* storage, CZEBLegacyStorageWrapper& target) {
  const BOOL attached = storage ? target.Create(storage) : FALSE;
  if (storage) storage->Release();
  return attached;
}

BOOL CZEBLocalStgFileDialogWrapper::FileDialog(LONG kind, HWND parent, CZEBLegacyStorageWrapper& target) {
  if (!m_pStorage) return FALSE;
  IStorage* storage = nullptr;
  if (FAILED(m_pStorage->ShowFileDialog(kind, parent, &storage))) {
    // A failed call may still have filled the slot; releasing it here keeps that reference from
    // leaking, as Attach is not reached.
    if (storage) storage->Release();
    return FALSE;
  }
  return Attach(storage, target);
}

BOOL CZEBLocalStgFileDialogWrapper::FileDialogPath(LONG kind, HWND parent, std::string& path, tagZEBStorageType& type) {
  if (!m_pStorage) return FALSE;
  // The interface works on a LONG, so the enumeration value goes through a local that carries the
  // proposal in and the choice out.
  LONG chosenType = type;
  Bstr chosen;
  const HRESULT hr = m_pStorage->ShowFileDialogPath(kind, parent, &chosenType, &chosen);
  // Copied back before the result is checked, so type can change even when FALSE is returned; path
  // changes only on success.
  type = static_cast<tagZEBStorageType>(chosenType);
  if (FAILED(hr)) return FALSE;
  path = chosen.Utf8();
  return TRUE;
}

// Unlike the dialogs, this reports no chosen type. The create and readOnly values go to the object
// unaltered, and a null path is sent as an empty text.
BOOL CZEBLocalStgFileDialogWrapper::CreateObject(const char* path, tagZEBStorageType type, int create, int readOnly,
                                                 CZEBLegacyStorageWrapper& target) {
  if (!m_pStorage) return FALSE;
  IStorage* storage = nullptr;
  if (FAILED(m_pStorage->CreateObject(Bstr(path ? path : "").Get(), type, create, readOnly, &storage))) {
    if (storage) storage->Release();
    return FALSE;
  }
  return Attach(storage, target);
}

// ---- initial folders

IStorage* GetOwnStorage(IUnknown* object) {
  // The search takes two steps: the object's site names the storage owner, then the owner's site
  // supplies the storage. Lacking the site interface is an ordinary case and gives null, while any
  // other query failure raises.
  if (!object) return nullptr;
  ComPtr<IZEBComponentSite> site;
  HRESULT hr = object->QueryInterface(platform::IidOf<IZEBComponentSite>(), reinterpret_cast<void**>(&site));
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr) || !site) throw platform::ComException(FAILED(hr) ? hr : E_POINTER, "component site");
  ComPtr<IUnknown> owner;
  if (FAILED(site->GetSiteObject(ZEB_SITE_STORAGE_OWNER, &owner)) || !owner) return nullptr;

  // COM guarantees a stable pointer per object only for IUnknown, so both sides are queried for it
  // before being compared. Comparing the pointers as received could make one object look like two.
  ComPtr<IUnknown> self, ownerIdentity;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
  owner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ownerIdentity));
  ComPtr<IZEBComponentSite> ownerSite;
  if (self && self.Get() == ownerIdentity.Get()) {
    // The object is its own storage owner, so the site already held serves for the second step
    // too.
    ownerSite = site;
  } else if (FAILED(
                 owner->QueryInterface(platform::IidOf<IZEBComponentSite>(), reinterpret_cast<void**>(&ownerSite))) ||
             !ownerSite) {
    throw platform::ComException(E_POINTER, "owner without a component site");
  }
  owner.Reset();
  ComPtr<IUnknown> found;
  if (FAILED(ownerSite->GetSiteObject(ZEB_SITE_OWNER_STORAGE, &found)) || !found) return nullptr;
  IStorage* storage = nullptr;
  if (FAILED(found->QueryInterface(IID_IStorage, reinterpret_cast<void**>(&storage)))) return nullptr;
  // The reference from the query passes to the caller, who must release it or attach it to a smart
  // pointer.
  return storage;
}

namespace {

// The storage given (with a reference of its own) or the object's own storage.
ComPtr<IStorage> StorageFor(IUnknown* object, IStorage* storage) {
  if (storage) return ComPtr<IStorage>(storage);
  ComPtr<IStorage> own;
  own.Attach(GetOwnStorage(object));
  return own;
}

// A path that cannot be examined, or that names a plain file, counts as no folder. A symbolic link
// to a directory counts as one, since stat follows links.
bool FolderExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Tries the stored folder first and the host's default second. The object is needed for the
// storage only when none is given, but the fallback always asks it, so a null object means no
// default folder.
std::string GetInitialDir(IUnknown* object, IStorage* storage, const char* entry, int* fallbackUsed) {
  if (fallbackUsed) *fallbackUsed = FALSE;
  std::string folder;
  bool found = false;
  if (ComPtr<IStorage> own = StorageFor(object, storage)) {
    CZEBLegacyStorageWrapper settings;
    if (settings.Create(own.Get())) {
      try {
        found = settings.ReadPath(entry, folder, nullptr) != FALSE;
      } catch (const CZEBException&) {
        // An exception while reading is treated like a missing entry and leads to the fallback.
        found = false;
      }
    }
  }
  // A stored folder that is gone no longer counts. It is tested where it is, without making it
  // the process's current folder: other threads resolve relative paths against that.
  if (found && !folder.empty()) found = FolderExists(folder);
  // An entry read successfully as empty skips the folder test and is returned as it is, without a
  // fallback.
  if (!found) {
    ComPtr<IZEBDebugServer> server;
    ComPtr<IUnknown> service;
    ComPtr<IZEBHostCollection> folders;
    Bstr fallback;
    // Each step relies on the pointer the previous one filled, so the order matters and the first
    // failure ends the chain with folder unchanged.
    if (object &&
        SUCCEEDED(object->QueryInterface(platform::IidOf<IZEBDebugServer>(), reinterpret_cast<void**>(&server))) &&
        server && SUCCEEDED(server->GetServiceObject(&service)) && service &&
        SUCCEEDED(service->QueryInterface(IID_IZEBHostSettingsFolder, reinterpret_cast<void**>(&folders))) && folders &&
        SUCCEEDED(folders->GetDefaultFolder(&fallback))) {
      folder = fallback.Utf8();
    }
    // Set even when the host supplied nothing. If the stored "/data/x" is gone and no default is
    // found, the result is still "/data/x" with the flag TRUE, so the flag does not prove that the
    // folder exists.
    if (fallbackUsed) *fallbackUsed = TRUE;
  }
  return folder;
}

// Without a storage nothing is kept and the caller is not told. Unlike in GetInitialDir,
// exceptions are not caught here, and the result of WritePath is dropped.
void SaveInitialDir(IUnknown* object, IStorage* storage, const char* entry, std::string folder) {
  ComPtr<IStorage> own = StorageFor(object, storage);
  if (!own) return;
  CZEBLegacyStorageWrapper settings;
  if (settings.Create(own.Get())) settings.WritePath(entry, folder.c_str(), nullptr);
}
