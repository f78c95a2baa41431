/*
 * Holds the menu, toolbar, text, bitmap and accelerator data of one item and moves it between
 * three outside forms: a storage node with named entries, a GUI object, and a serialized stream.
 * Category numbers and the flags m_bBitmapValid and m_bAccelAssigned decide which parts count, so
 * the data behind a cleared flag is not to be used. Reading from storage replaces the item's
 * content, while writing can first fill missing texts from the title. CStgGUIItemEntry adds the
 * stream form and picks between stream and node by what it finds under the name.
 */
#include "framework/commands/StgGUIItem.h"

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "platform/com/Bstr.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"

// ReadLegacyStream calls Serialize directly, so the streams it reads hold no class record or
// schema number in front of the data.
IMPLEMENT_SERIAL(CStgGUIItemEntry, CObject, 1)

namespace {

// The entries of an item node.
constexpr const char* kMenuId = "MenuID";
constexpr const char* kMenuString = "MenuString";
constexpr const char* kToolBarId = "ToolBarID";
constexpr const char* kToolbarBitmap = "ToolbarBitmap";
constexpr const char* kToolTipString = "ToolTipString";
constexpr const char* kMessageString = "MessageString";
constexpr const char* kAccelerator = "Accelerator";
constexpr const char* kDebugFlag = "DebugFlag";

// Opens path as a data module in place of module; the path is kept when it opened.
BOOL OpenResourceModule(const char* path, HMODULE& module, std::string& kept) {
  // The previous module is released before the path is looked at, so a null or empty path simply
  // unloads and gives FALSE. The path must not point into kept, which is cleared before the path
  // is read.
  if (module != nullptr) FreeLibrary(module);
  module = nullptr;
  kept.clear();
  if (path == nullptr || *path == '\0') return FALSE;
  // Loaded as data, the module serves its resources without its code being run.
  module = LoadLibraryEx(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return FALSE;
  kept = path;
  return TRUE;
}

void FreeResourceModule(HMODULE& module, std::string& kept) {
  if (module == nullptr) return;
  kept.clear();
  FreeLibrary(module);
  module = nullptr;
}

// Puts the title in place of the first "%s"; "Macro %s" with the title Align gives "Macro Align".
// The pattern must contain "%s", since replace throws when find has no match. The title is
// inserted as plain text, so percent signs in it have no effect.
std::string Replace(const char* pattern, const std::string& title) {
  std::string out = pattern;
  out.replace(out.find("%s"), 2, title);
  return out;
}

}  // namespace

CStgGUIItemBase::CStgGUIItemBase(const char* title) : m_strTitle(title != nullptr ? title : "") {}

CStgGUIItemBase::~CStgGUIItemBase() {
  FreeTMModInst();
  FreeAccelModInst();
}

BOOL CStgGUIItemBase::CreateTMModInst(const char* path) { return OpenResourceModule(path, m_hTMModule, m_strTMModPath); }

BOOL CStgGUIItemBase::CreateAccelModInst(const char* path) {
  return OpenResourceModule(path, m_hAccelModule, m_strAccelModPath);
}

void CStgGUIItemBase::FreeTMModInst() { FreeResourceModule(m_hTMModule, m_strTMModPath); }

void CStgGUIItemBase::FreeAccelModInst() { FreeResourceModule(m_hAccelModule, m_strAccelModPath); }

// Without an assigned accelerator the caller's structure is left untouched, so the result has to
// be checked before it is used.
BOOL CStgGUIItemBase::GetAccel(ACCEL& accel) const {
  if (m_bAccelAssigned) accel = m_accel.GetAccel();
  return m_bAccelAssigned;
}

BOOL CStgGUIItemBase::GetAccel(tagZEBACCEL& accel) const {
  if (m_bAccelAssigned) m_accel.GetAccel(accel);
  return m_bAccelAssigned;
}

void CStgGUIItemBase::SetAccel(const ACCEL& accel) {
  m_accel = accel;
  m_bAccelAssigned = TRUE;
}

void CStgGUIItemBase::SetAccel(const tagZEBACCEL& accel) {
  m_accel.SetAccel(accel);
  m_bAccelAssigned = TRUE;
}

std::string CStgGUIItemBase::GetAcceleratorString() {
  return m_bAccelAssigned ? m_accel.GenerateDescription(FALSE) : std::string("Not assigned");
}

HRESULT CStgGUIItemBase::SetAcceleratorString(const char* text) {
  // Parsing works on a copy. Text without a recognizable key leaves m_accel as it was and only
  // drops the assigned flag.
  CAcceleratorHelper parsed(m_accel.GetAccel());
  parsed.Copy(text);
  if (!parsed.KeyParsed()) {
    m_bAccelAssigned = FALSE;
    return E_INVALIDARG;
  }
  m_accel = parsed;
  m_bAccelAssigned = TRUE;
  return S_OK;
}

// Resets the content and releases both modules. The script flag is not touched, and m_accel keeps
// its old value behind the cleared flag.
void CStgGUIItemBase::Empty() {
  m_bitmap.ClearImage();
  m_bBitmapValid = FALSE;
  m_menuCat = m_toolbarCat = kNoCategory;
  m_strMenu.clear();
  m_strTooltip.clear();
  m_strMessage.clear();
  m_strTitle.clear();
  m_bAccelAssigned = FALSE;
  m_bDebug = FALSE;
  FreeTMModInst();
  FreeAccelModInst();
}

// The tooltip and message stay, because a toolbar entry uses them too.
void CStgGUIItemBase::InvalidateMenuEntry() {
  m_strMenu.clear();
  m_menuCat = kNoCategory;
}

void CStgGUIItemBase::InvalidateTBEntry() {
  m_bitmap.ClearImage();
  m_bBitmapValid = FALSE;
  m_toolbarCat = kNoCategory;
}

// Unlike Empty, this keeps the title, the debug flag and the loaded modules, so the texts can be
// generated again from the title.
void CStgGUIItemBase::InvalidateGuiEntry() {
  InvalidateMenuEntry();
  InvalidateTBEntry();
  m_strTooltip.clear();
  m_strMessage.clear();
  m_bAccelAssigned = FALSE;
}

// Only empty texts are filled, so the user's own wording survives. With the title Align, an empty
// menu text becomes "Execute Align ..".
void CStgGUIItemBase::AutoCompleteGUIEntry() {
  if (m_strTooltip.empty()) m_strTooltip = Replace("Macro %s", m_strTitle);
  if (m_strMessage.empty()) m_strMessage = Replace("Execute macro %s", m_strTitle);
  if (m_strMenu.empty()) m_strMenu = Replace("Execute %s ..", m_strTitle);
}

void CStgGUIItemBase::Copy(const CStgGUIItemBase& other) {
  if (this == &other) return;
  if (other.m_bBitmapValid) m_bBitmapValid = m_bitmap.CopyZEBImage(&other.m_bitmap);
  m_menuCat = other.m_menuCat;
  m_toolbarCat = other.m_toolbarCat;
  m_strMenu = other.m_strMenu;
  m_strTooltip = other.m_strTooltip;
  m_strMessage = other.m_strMessage;
  m_strTitle = other.m_strTitle;
  m_accel = other.m_accel;
  m_bAccelAssigned = other.m_bAccelAssigned;
  m_bDebug = other.m_bDebug;
  m_bScript = other.m_bScript;
  // The module is opened again by its path instead of sharing the handle, since each item frees
  // its own handle on destruction and a shared one would be freed twice.
  if (other.m_hTMModule != nullptr) CreateTMModInst(other.m_strTMModPath.c_str());
  if (other.m_hAccelModule != nullptr) CreateAccelModInst(other.m_strAccelModPath.c_str());
}

BOOL CStgGUIItemBase::CopyImage(const ZEBDib& image) {
  // An invalid source is turned away before the copy, so the present bitmap and its flag survive.
  if (!image.IsImageValid()) return FALSE;
  m_bBitmapValid = m_bitmap.CopyZEBImage(&image);
  return m_bBitmapValid;
}

BOOL CStgGUIItemBase::LoadBitmapResource(LPCSTR name, HMODULE module) {
  // Without an explicit module the one opened by CreateTMModInst is used.
  if (module == nullptr) module = m_hTMModule;
  if (!m_bitmap.LoadBitmapResource(module, name)) return FALSE;
  m_bBitmapValid = TRUE;
  return TRUE;
}

BOOL CStgGUIItemBase::WriteBMToStg(IStorage* storage, const char* name) {
  if (!m_bitmap.WriteToStg(storage, name)) return FALSE;
  m_bBitmapValid = TRUE;
  return TRUE;
}

BOOL CStgGUIItemBase::LoadBitmapFromBase64String(const std::u16string& text) {
  if (!m_bitmap.ReadFromBase64Stream(text)) return FALSE;
  m_bBitmapValid = TRUE;
  return TRUE;
}

BOOL CStgGUIItemBase::WriteBitmapToBase64String(std::u16string& text) const {
  return m_bitmap.GenerateBase64Stream(text);
}

BOOL CStgGUIItemBase::LoadAccelResource(UINT tableId, HMODULE module) {
  if (module == nullptr) module = m_hAccelModule;
  // An accelerator resource stores 8 bytes per entry: flags, key, command, padding.
  HRSRC found = FindResource(module, MAKEINTRESOURCE(tableId), RT_ACCELERATOR);
  if (found == nullptr) return FALSE;
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  if (data == nullptr || SizeofResource(module, found) < 8) return FALSE;
  // Only the first entry of the table is used. The mask removes the high bit, which marks the last
  // entry in the resource and is no part of the key flags. Bytes 8B 00 74 00 2A 01 00 00 give
  // flags 0x0B, key 0x0074 and command 0x012A, low byte first.
  SetAccel(ACCEL{static_cast<BYTE>(data[0] & 0x7F), static_cast<WORD>(data[2] | (data[3] << 8)),
                 static_cast<WORD>(data[4] | (data[5] << 8))});
  return TRUE;
}

// Menu entry: "MenuID" and "MenuString"; toolbar entry: "ToolBarID" and the stream
// "ToolbarBitmap"; with either, the texts and the stream "Accelerator". TRUE when an entry was
// written; a storage failure gives FALSE.
BOOL CStgGUIItemBase::WriteGUIEntry(CZEBLegacyStorageWrapper& node) {
  try {
    BOOL wrote = FALSE;
    if (IsValidMenuEntry()) {
      ULONG cat = m_menuCat;
      if (!node.WriteDword(kMenuId, cat) || !node.WriteString(kMenuString, m_strMenu.c_str())) return FALSE;
      wrote = TRUE;
    }
    // A toolbar entry needs both a category and a bitmap; with either missing it is skipped
    // without counting as a failure.
    if (m_toolbarCat != kNoCategory && m_bBitmapValid) {
      ULONG cat = m_toolbarCat;
      if (!node.WriteDword(kToolBarId, cat) || !m_bitmap.WriteToStg(node.GetInterface(), kToolbarBitmap))
        return FALSE;
      wrote = TRUE;
    }
    // Texts and accelerator only accompany an entry. An item with neither a menu nor a toolbar
    // part writes nothing here and gives FALSE.
    if (wrote) {
      if (!m_strTooltip.empty() && !node.WriteString(kToolTipString, m_strTooltip.c_str())) return FALSE;
      if (!m_strMessage.empty() && !node.WriteString(kMessageString, m_strMessage.c_str())) return FALSE;
      if (m_bAccelAssigned && !m_accel.StoreAccelToStg(node.GetInterface(), kAccelerator)) return FALSE;
    }
    return wrote;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CStgGUIItemBase::ReadGUIEntry(CZEBLegacyStorageWrapper& node) {
  // The item is emptied even when the node turns out to be invalid. The title is not among the
  // stored entries, so it is blank afterwards and the caller has to supply it.
  Empty();
  if (!node.IsValid()) return FALSE;
  try {
    if (node.ExistEntry(kMenuId) && node.ExistEntry(kMenuString)) {
      ULONG cat = kNoCategory;
      std::string text;
      // Both values are read into locals first, so a menu category is never taken without its
      // text.
      if (node.ReadDword(kMenuId, cat) && node.ReadString(kMenuString, text)) {
        m_menuCat = cat;
        m_strMenu = text;
      }
    }
    // The bitmap comes first because the toolbar category is only accepted with a valid bitmap,
    // the same pairing the writer keeps.
    m_bBitmapValid = m_bitmap.ReadFromStg(node.GetInterface(), kToolbarBitmap);
    if (m_bBitmapValid && node.ExistEntry(kToolBarId)) {
      ULONG cat = kNoCategory;
      if (node.ReadDword(kToolBarId, cat)) m_toolbarCat = cat;
    }
    if (node.ExistEntry(kToolTipString)) node.ReadString(kToolTipString, m_strTooltip);
    if (node.ExistEntry(kMessageString)) node.ReadString(kMessageString, m_strMessage);
    // An exception in this block is swallowed: what was read before it stays, and the result
    // depends on whether that leaves the item non-empty.
    m_bAccelAssigned = m_accel.LoadAccelFromStg(node.GetInterface(), kAccelerator);
  } catch (const CZEBException&) {
  }
  return !IsEmpty();
}

// The generated texts stay in the item after the write.
BOOL CStgGUIItemBase::CreateGUIEntry(CZEBLegacyStorageWrapper& node) {
  AutoCompleteGUIEntry();
  return WriteGUIEntry(node);
}

BOOL CStgGUIItemBase::WriteToStg(IUnknown* parent, const char* name) {
  CZEBLegacyStorageWrapper child;
  if (parent == nullptr || !child.Open(name, parent, FALSE)) return FALSE;
  const BOOL wrote = WriteGUIEntry(child);
  // A debug item may have no menu or toolbar entry at all; its flag alone is still stored.
  if (!wrote && !m_bDebug) return FALSE;
  try {
    return child.WriteFlag(kDebugFlag, m_bDebug);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// Tells the two stored forms apart by trying to open the name as a stream. Storage types other
// than the two structured ones are answered FALSE without a try.
BOOL CStgGUIItemBase::IsLegacyStreamEntry(CZEBLegacyStorageWrapper& parent, const char* name) {
  const tagZEBStorageType type = parent.GetType();
  if (type != ZEBStorageStructTemp && type != ZEBStorageStruct) return FALSE;
  IStorage* storage = parent.GetInterface();
  if (storage == nullptr) return FALSE;
  // The stream has to be released on return: it is opened for exclusive use, and
  // CStgGUIItemEntry::ReadFromStg opens the same one again right after this check.
  platform::ComPtr<IStream> stream;
  return storage->OpenStream(platform::Utf8ToUtf16(name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                             &stream) == S_OK;
}

BOOL CStgGUIItemBase::ReadFromStg(IUnknown* parent, const char* name) {
  CZEBLegacyStorageWrapper wrapper;
  if (parent == nullptr || !wrapper.Open(parent, 0)) return m_bDebug;
  try {
    // The stream form is not read here; CStgGUIItemEntry handles it before calling this method.
    if (IsLegacyStreamEntry(wrapper, name)) return m_bDebug;
    CZEBLegacyStorageWrapper child;
    if (!child.OpenExisting(name, wrapper, TRUE)) return FALSE;
    const BOOL read = ReadGUIEntry(child);
    // This must follow ReadGUIEntry, whose call to Empty clears the debug flag. An item with
    // nothing but that flag set still counts as read.
    m_bDebug = child.ReadFlag(kDebugFlag, FALSE);
    return read || m_bDebug;
  } catch (const CZEBException&) {
    return m_bDebug;
  }
}

namespace {

platform::ComPtr<IZEBGUIObject> GUIObjectOf(IUnknown* object) {
  platform::ComPtr<IZEBGUIObject> gui;
  // A failed query resets the pointer, so callers need only test it for null.
  if (object == nullptr || FAILED(object->QueryInterface(IID_PPV_ARGS(&gui)))) gui.Reset();
  return gui;
}

// Takes the setter as a member pointer so that one helper serves all the texts. The temporary BSTR
// lives until the call returns, so the object has to copy a text it wants to keep.
void PutText(IZEBGUIObject* gui, HRESULT (IZEBGUIObject::*set)(BSTR), const std::string& text) {
  (gui->*set)(platform::Bstr(text).Get());
}

// A getter that fails yields an empty text, the same as a text that is not set.
std::string TextOf(IZEBGUIObject* gui, HRESULT (IZEBGUIObject::*get)(BSTR*)) {
  platform::Bstr text;
  if (FAILED((gui->*get)(&text))) return {};
  return text.Utf8();
}

// A failed call counts as off, so a flag is on only when the object says so.
BOOL FlagOf(IZEBGUIObject* gui, HRESULT (IZEBGUIObject::*get)(BOOL*)) {
  BOOL on = FALSE;
  return SUCCEEDED((gui->*get)(&on)) && on;
}

}  // namespace

// The names are seen from the GUI object's side: here the object receives the item's data, while
// WriteGUIEntry with the same parameter brings the object's data back into the item. The setters'
// results are not checked, so TRUE means only that the interface was there.
BOOL CStgGUIItemBase::ReadGUIEntry(IUnknown* guiObject) {
  platform::ComPtr<IZEBGUIObject> gui = GUIObjectOf(guiObject);
  if (!gui) return FALSE;
  gui->SetMenuEntryAvailable(TRUE);
  gui->SetToolbarEntryAvailable(TRUE);
  PutText(gui.Get(), &IZEBGUIObject::SetTitle, m_strTitle);
  PutText(gui.Get(), &IZEBGUIObject::SetMenuString, m_strMenu);
  gui->SetMenuCat(m_menuCat);
  // Whether the entry is enabled is derived from the item's content, and WriteGUIEntry turns the
  // flag back into a category or kNoCategory.
  gui->SetMenuEntryEnabled(IsValidMenuEntry());
  PutText(gui.Get(), &IZEBGUIObject::SetTooltipString, m_strTooltip);
  PutText(gui.Get(), &IZEBGUIObject::SetMessageString, m_strMessage);
  gui->SetToolbarCat(m_toolbarCat);
  gui->SetToolbarEntryEnabled(IsValidTBEntry());
  gui->SetDebugMode(m_bDebug);
  gui->SetScriptItem(m_bScript);
  std::u16string base64;
  // The text is passed with its length. Without a valid bitmap no call is made, and the same goes
  // for an unassigned accelerator below.
  if (m_bBitmapValid && WriteBitmapToBase64String(base64)) gui->SetBitmapBase64(platform::Bstr(base64.data(), static_cast<UINT>(base64.size())).Get());
  tagZEBACCEL accel{};
  if (GetAccel(accel)) gui->SetAccel(accel);
  return TRUE;
}

BOOL CStgGUIItemBase::WriteGUIEntry(IUnknown* guiObject) {
  platform::ComPtr<IZEBGUIObject> gui = GUIObjectOf(guiObject);
  if (!gui) return FALSE;
  m_strTitle = TextOf(gui.Get(), &IZEBGUIObject::GetTitle);
  m_strMenu = TextOf(gui.Get(), &IZEBGUIObject::GetMenuString);
  m_strTooltip = TextOf(gui.Get(), &IZEBGUIObject::GetTooltipString);
  m_strMessage = TextOf(gui.Get(), &IZEBGUIObject::GetMessageString);
  ULONG cat = kNoCategory;
  // A category is taken only from an enabled entry whose getter succeeds: category 7 with the
  // entry enabled gives 7, and with it disabled kNoCategory, so switching an entry off discards
  // its category.
  m_toolbarCat = FlagOf(gui.Get(), &IZEBGUIObject::GetToolbarEntryEnabled) && SUCCEEDED(gui->GetToolbarCat(&cat))
                     ? cat
                     : kNoCategory;
  cat = kNoCategory;
  m_menuCat =
      FlagOf(gui.Get(), &IZEBGUIObject::GetMenuEntryEnabled) && SUCCEEDED(gui->GetMenuCat(&cat)) ? cat : kNoCategory;
  m_bDebug = FlagOf(gui.Get(), &IZEBGUIObject::IsDebugMode);
  m_bScript = FlagOf(gui.Get(), &IZEBGUIObject::IsScriptItem);
  // The old image goes first, so an object without a bitmap, or with text that cannot be decoded,
  // leaves the item without one.
  m_bitmap.ClearImage();
  m_bBitmapValid = FALSE;
  platform::Bstr base64;
  if (SUCCEEDED(gui->GetBitmapBase64(&base64)) && !base64.Empty())
    m_bBitmapValid = LoadBitmapFromBase64String(std::u16string(base64.View()));
  tagZEBACCEL accel{};
  if (SUCCEEDED(gui->GetAccel(&accel)))
    SetAccel(accel);
  else
    m_bAccelAssigned = FALSE;
  return TRUE;
}

BOOL CStgGUIItemEntry::ReadFromStg(IUnknown* parent, const char* name) {
  CZEBLegacyStorageWrapper wrapper;
  if (parent == nullptr || !wrapper.Open(parent, 0)) return m_bDebug;
  // Anything that is not a stream under this name goes to the base class, which reads the node
  // form.
  if (!IsLegacyStreamEntry(wrapper, name)) return CStgGUIItemBase::ReadFromStg(parent, name);
  platform::ComPtr<IStream> stream;
  if (wrapper.GetInterface()->OpenStream(platform::Utf8ToUtf16(name).c_str(), nullptr,
                                         STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream) != S_OK)
    return FALSE;
  return ReadLegacyStream(stream.Get());
}

BOOL CStgGUIItemEntry::ReadLegacyStream(IStream* stream) {
  if (stream == nullptr) return FALSE;
  // Gives the file object a reference of its own, apart from the one the caller's smart pointer
  // releases.
  stream->AddRef();
  COleStreamFile file(stream);
  try {
    // Created after the file and inside the try block, the archive is destroyed while the file
    // still exists.
    CArchive ar(&file, CArchive::load, 4096);
    Serialize(ar);
  } catch (const CException&) {
    // The serialized form does not carry the script flag, so the flag is saved and put back around
    // the reset.
    const BOOL script = m_bScript;
    Empty();
    m_bScript = script;
    return FALSE;
  }
  return !IsEmpty() || m_bDebug;
}

// The order of the fields is the format, and both branches must match: five DWORDs (bitmap,
// accelerator and debug flags, then menu and toolbar category), four strings, the accelerator, and
// the bitmap if its flag is 1. A change on one side alone shifts everything read after it.
void CStgGUIItemEntry::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<DWORD>(m_bBitmapValid ? 1 : 0) << static_cast<DWORD>(m_bAccelAssigned ? 1 : 0)
       << static_cast<DWORD>(m_bDebug ? 1 : 0) << static_cast<DWORD>(m_menuCat) << static_cast<DWORD>(m_toolbarCat);
    ar << m_strMenu << m_strTooltip << m_strMessage << m_strTitle;
    // Written even when no accelerator is assigned, because the reader expects it without looking
    // at the flag.
    m_accel.Write(ar);
    if (m_bBitmapValid) m_bitmap.Serialize(ar);
    return;
  }
  // Everything is read into a fresh item first, so that a damaged stream changes nothing.
  CStgGUIItemEntry read;
  DWORD bitmapValid = 0, accel = 0, debug = 0, menuCat = 0, toolbarCat = 0;
  ar >> bitmapValid >> accel >> debug >> menuCat >> toolbarCat;
  ar >> read.m_strMenu >> read.m_strTooltip >> read.m_strMessage >> read.m_strTitle;
  read.m_accel.Read(ar);
  // The flag read at the start decides whether image data follows; reading it unasked would run
  // past the end of the item.
  if (bitmapValid != 0) read.m_bitmap.Serialize(ar);
  read.m_bBitmapValid = bitmapValid != 0;
  read.m_bAccelAssigned = accel != 0;
  read.m_bDebug = debug != 0;
  read.m_menuCat = menuCat;
  read.m_toolbarCat = toolbarCat;
  // The script flag is not in the stream, so the fresh item takes over the present one before it
  // replaces this item.
  read.m_bScript = m_bScript;
  if (!read.m_bBitmapValid) m_bitmap.ClearImage();
  *this = read;
}
