/*
 * Exposes one GUI item through COM by passing the interface's calls to two base classes, the
 * stored item and the view-server information. Texts arrive as BSTR, are kept as UTF-8 and leave
 * as newly allocated BSTRs. Methods that build texts, load resources or reach a storage run inside
 * GuardUnexpected and take the object lock there. An item can be filled from a view-server
 * registration, a resource or a storage node, and the On... hooks pass incoming strings to the
 * stored item. The getters of view-server values depend on m_bLoaded and answer E_INVALIDARG while
 * it is false.
 */
#include "components/utils/GUIObj.h"

#include "components/utils/Guard.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "platform/com/Bstr.h"
#include "platform/resources/Resources.h"

namespace krvutils {

namespace {

// The node entries of the view-server values beside the item's own.
constexpr const char* kMultiInstanceFlag = "MultiInstanceFlag";
constexpr const char* kLoadImmediateFlag = "LoadImmediateFlag";
constexpr const char* kFrameType = "FrameType";

// COM treats a null BSTR as an empty string, so setting a text to null stores an empty text.
std::string Utf8Of(BSTR text) { return text ? platform::BstrToUtf8(text) : std::string(); }

// Clears the out pointer before copying, so a failed copy does not leave the caller with a stale
// pointer to free. On success the caller owns the BSTR.
HRESULT PutText(const std::string& value, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return platform::Bstr(value).CopyTo(text);
}

// T is deduced from both arguments, so the value and the target must have exactly the same type
// unless the caller names T.
template <class T>
HRESULT PutValue(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

// Also releases the owner when the object is destroyed without a preceding FinalRelease. After
// one, the pointer is already null and the call does nothing.
CGUIObj::~CGUIObj() { FinalRelease(); }

void CGUIObj::FinalRelease() {
  if (m_pOwner) {
    // The member is cleared before Release, because releasing the owner can run code that comes
    // back to this object, and the reference must be given up only once.
    IUnknown* owner = m_pOwner;
    m_pOwner = nullptr;
    owner->Release();
  }
}

HRESULT CGUIObj::SetTitle(BSTR text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    // The qualification is needed: this class's own SetTitle(BSTR) hides the item's method of the
    // same name. The same holds for the other qualified calls below.
    CStgGUIItemBase::SetTitle(Utf8Of(text).c_str());
    return S_OK;
  });
}

HRESULT CGUIObj::GetTitle(BSTR* text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return PutText(CStgGUIItemBase::GetTitle(), text);
  });
}

HRESULT CGUIObj::SetMenuString(BSTR text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    OnMenuString(Utf8Of(text).c_str());
    return S_OK;
  });
}

HRESULT CGUIObj::GetMenuString(BSTR* text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return PutText(GetMenuStringA(), text);
  });
}

HRESULT CGUIObj::SetTooltipString(BSTR text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    OnTooltipString(Utf8Of(text).c_str());
    return S_OK;
  });
}

HRESULT CGUIObj::GetTooltipString(BSTR* text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return PutText(CStgGUIItemBase::GetTooltipString(), text);
  });
}

HRESULT CGUIObj::SetMessageString(BSTR text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    OnMessageString(Utf8Of(text).c_str());
    return S_OK;
  });
}

HRESULT CGUIObj::GetMessageString(BSTR* text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return PutText(CStgGUIItemBase::GetMessageString(), text);
  });
}

// Categories are plain numbers, so these accessors do without GuardUnexpected, which serves the
// methods that build texts or load data.
HRESULT CGUIObj::SetMenuCat(ULONG category) {
  auto lock = LockObject();
  CStgGUIItemBase::SetMenuCat(category);
  return S_OK;
}

HRESULT CGUIObj::GetMenuCat(ULONG* category) {
  auto lock = LockObject();
  return PutValue(CStgGUIItemBase::GetMenuCat(), category);
}

HRESULT CGUIObj::SetToolbarCat(ULONG category) {
  auto lock = LockObject();
  CStgGUIItemBase::SetToolbarCat(category);
  return S_OK;
}

HRESULT CGUIObj::GetToolbarCat(ULONG* category) {
  auto lock = LockObject();
  return PutValue(CStgGUIItemBase::GetToolbarCat(), category);
}

HRESULT CGUIObj::SetBitmapBase64(BSTR text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    // The length comes from the BSTR itself and not from a terminating zero. A null text reaches
    // the loader as an empty string.
    const std::u16string wide = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
    return LoadBitmapFromBase64String(wide) ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CGUIObj::GetBitmapBase64(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    std::u16string wide;
    if (!WriteBitmapToBase64String(wide)) return E_OUTOFMEMORY;
    *text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    // SysAllocStringLen reports failure by returning null and does not throw, so the guard would
    // not notice it.
    return *text ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CGUIObj::SetAcceleratorString(BSTR text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    CNetAcceleratorHelper parsed(Utf8Of(text).c_str());
    // A key part that names no key leaves no accelerator rather than one with a stale key.
    if (!parsed.KeyParsed()) {
      m_bAccelAssigned = FALSE;
      return E_INVALIDARG;
    }
    CStgGUIItemBase::SetAccel(parsed.GetAccel());
    return S_OK;
  });
}

HRESULT CGUIObj::GetAcceleratorString(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    // m_accel can still hold an earlier key after SetAcceleratorString refused a text, because
    // only the flag is cleared there. The flag therefore decides whether there is anything to
    // describe.
    if (!m_bAccelAssigned) return E_INVALIDARG;
    CNetAcceleratorHelper helper(m_accel.GetAccel());
    return PutText(helper.GenerateDescription(FALSE), text);
  });
}

HRESULT CGUIObj::IsValidTBEntry(BOOL* valid) {
  auto lock = LockObject();
  // An entry is valid only if it may exist, is switched on and is complete by the item's own test.
  // BOOL is named explicitly because the && chain yields bool, which would not match the BOOL
  // target.
  return PutValue<BOOL>(m_bToolbarEntryAvailable && m_bToolbarEntryEnabled && CStgGUIItemBase::IsValidTBEntry(), valid);
}

HRESULT CGUIObj::IsValidMenuEntry(BOOL* valid) {
  auto lock = LockObject();
  return PutValue<BOOL>(m_bMenuEntryAvailable && m_bMenuEntryEnabled && CStgGUIItemBase::IsValidMenuEntry(), valid);
}

HRESULT CGUIObj::IsValidAccel(BOOL* valid) {
  auto lock = LockObject();
  return PutValue(m_bAccelAssigned, valid);
}

HRESULT CGUIObj::SetAccel(tagZEBACCEL accel) {
  auto lock = LockObject();
  CStgGUIItemBase::SetAccel(accel);
  return S_OK;
}

HRESULT CGUIObj::GetAccel(tagZEBACCEL* accel) {
  if (!accel) return E_POINTER;
  auto lock = LockObject();
  return CStgGUIItemBase::GetAccel(*accel) ? S_OK : E_INVALIDARG;
}

// Changes only the flag. The values stay stored, so switching it off hides them from the getters
// and switching it on again shows the same values.
HRESULT CGUIObj::SetViewSrvInfoValid(BOOL valid) {
  auto lock = LockObject();
  m_bLoaded = valid;
  return S_OK;
}

HRESULT CGUIObj::GetViewSrvInfoValid(BOOL* valid) {
  auto lock = LockObject();
  return PutValue(m_bLoaded, valid);
}

// Clears the target before looking at m_bLoaded, so the caller gets a null text together with
// E_INVALIDARG. The value comes by reference and is therefore read under the lock.
HRESULT CGUIObj::ViewServerText(const std::string& value, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return m_bLoaded ? PutText(value, text) : E_INVALIDARG;
  });
}

HRESULT CGUIObj::ViewServerValue(LONG value, LONG* out) {
  if (!out) return E_POINTER;
  auto lock = LockObject();
  if (!m_bLoaded) return E_INVALIDARG;
  *out = value;
  return S_OK;
}

// Setting a single view-server value marks the whole information as valid. After SetMultiInst(1)
// on a new object, GetServerKey also succeeds and returns whatever the name holds at that time.
// The other view-server setters do the same.
HRESULT CGUIObj::SetMultiInst(LONG value) {
  auto lock = LockObject();
  m_multiInst = value;
  m_bLoaded = TRUE;
  return S_OK;
}

HRESULT CGUIObj::GetMultiInst(LONG* value) { return ViewServerValue(m_multiInst, value); }

HRESULT CGUIObj::SetOpenDirect(LONG value) {
  auto lock = LockObject();
  m_openDirect = value;
  m_bLoaded = TRUE;
  return S_OK;
}

HRESULT CGUIObj::GetOpenDirect(LONG* value) { return ViewServerValue(m_openDirect, value); }

HRESULT CGUIObj::SetServerKind(LONG kind) {
  auto lock = LockObject();
  m_kind = kind;
  m_bLoaded = TRUE;
  return S_OK;
}

HRESULT CGUIObj::GetServerKind(LONG* kind) { return ViewServerValue(m_kind, kind); }

HRESULT CGUIObj::GetPreferedFrame(LONG* frame) { return ViewServerValue(m_preferedFrame, frame); }

HRESULT CGUIObj::SetPreferedFrame(LONG frame) {
  auto lock = LockObject();
  m_preferedFrame = frame;
  m_bLoaded = TRUE;
  return S_OK;
}

HRESULT CGUIObj::GetIcon(ULONG* index, BSTR* path) {
  if (!index || !path) return E_POINTER;
  *path = nullptr;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    // While the information is not valid, the index is left untouched and the path is already
    // null.
    if (!m_bLoaded) return E_INVALIDARG;
    *index = m_iconIndex;
    return PutText(m_strIconModule, path);
  });
}

HRESULT CGUIObj::GetServerCLSID(GUID* clsid) {
  if (!clsid) return E_POINTER;
  auto lock = LockObject();
  if (!m_bLoaded) return E_INVALIDARG;
  *clsid = m_clsid;
  return S_OK;
}

HRESULT CGUIObj::GetServerKey(BSTR* name) { return ViewServerText(m_strRegName, name); }
HRESULT CGUIObj::GetUserType(BSTR* text) { return ViewServerText(m_strUserType, text); }
HRESULT CGUIObj::GetToolFrameViewServer(BSTR* name) { return ViewServerText(m_strViewServer, name); }
HRESULT CGUIObj::GetToolFrameName(BSTR* name) { return ViewServerText(m_strFrameName, name); }

HRESULT CGUIObj::ReadBMFromStg(BSTR name, IStorage* storage) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return CStgGUIItemBase::ReadBMFromStg(storage, Utf8Of(name).c_str()) ? S_OK : E_FAIL;
  });
}

HRESULT CGUIObj::WriteBMToStg(BSTR name, IStorage* storage) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return CStgGUIItemBase::WriteBMToStg(storage, Utf8Of(name).c_str()) ? S_OK : E_FAIL;
  });
}

// Reads the item first and fails if that fails. The three view-server values are optional: a node
// holding only LoadImmediateFlag changes m_openDirect and leaves m_multiInst and m_preferedFrame
// as they were.
HRESULT CGUIObj::ReadFromStorage(IUnknown* node) {
  if (!node) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    CZEBLegacyStorageWrapper wrapper(node);
    if (!ReadGUIEntry(wrapper)) return E_FAIL;
    try {
      ULONG frame = 0;
      // ExistEntry is asked first because ReadFlag would otherwise supply its default 0 and
      // overwrite the present value. An exception here also skips the reads that follow, since all
      // three share one try block.
      if (wrapper.ExistEntry(kMultiInstanceFlag)) m_multiInst = wrapper.ReadFlag(kMultiInstanceFlag, 0);
      if (wrapper.ExistEntry(kLoadImmediateFlag)) m_openDirect = wrapper.ReadFlag(kLoadImmediateFlag, 0);
      if (wrapper.ExistEntry(kFrameType) && wrapper.ReadDword(kFrameType, frame))
        m_preferedFrame = static_cast<LONG>(frame);
    } catch (const CZEBException&) {
      // The item was read; a view-server value that cannot be read keeps its value.
    }
    return S_OK;
  });
}

// Writes in the same order as ReadFromStorage reads. Nothing is rolled back, so after E_FAIL the
// node may already hold the item and some of the values.
HRESULT CGUIObj::WriteToStorage(IUnknown* node) {
  if (!node) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    CZEBLegacyStorageWrapper wrapper(node);
    if (!WriteGUIEntry(wrapper)) return E_FAIL;
    // The frame type is signed here and unsigned in the storage. The casts mirror each other, so
    // -1 is written as the largest ULONG and read back as -1.
    ULONG frame = static_cast<ULONG>(m_preferedFrame);
    try {
      wrapper.WriteFlag(kMultiInstanceFlag, m_multiInst);
      wrapper.WriteFlag(kLoadImmediateFlag, m_openDirect);
      wrapper.WriteDword(kFrameType, frame);
    } catch (const CZEBException&) {
      return E_FAIL;
    }
    return S_OK;
  });
}

HRESULT CGUIObj::InitFromViewSrvRegistry(BSTR name) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return InitZebViewSrvFromRegistry(Utf8Of(name).c_str()) ? S_OK : E_FAIL;
  });
}

// Fills the item from resources that share one id: a string, an accelerator and a bitmap. A
// missing or empty string leaves the texts alone, and the other two are still tried.
HRESULT CGUIObj::LoadFromResource(ULONG id, HMODULE module) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    const HMODULE saved = m_hResourceModule;
    // Must be set before the two index hooks run, because they take the module from this member
    // when the item has no module of its own.
    m_hResourceModule = module;
    std::string text;
    if (platform::LoadStringText(module, id, text) && !text.empty()) {
      // "menu text\nstatus-bar text\ntooltip", each part only when it is there.
      void (CGUIObj::*sinks[])(const char*) = {&CGUIObj::OnMenuString, &CGUIObj::OnMessageString,
                                               &CGUIObj::OnTooltipString};
      size_t start = 0;
      for (auto sink : sinks) {
        // With "Open\nOpens a file\nOpen file" the first newline is at 4, so the menu text is
        // "Open" and the next part starts at 5. "Open" alone ends the loop and keeps the old
        // message and tooltip, while "Open\n" sets the message to an empty text. Anything after a
        // third newline is ignored.
        const size_t end = text.find('\n', start);
        (this->*sink)(text.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    OnHotkeyIndex(id);
    OnToolboxBitmapIndex(id);
    m_hResourceModule = saved;
    return S_OK;
  });
}

// The item's resource module when it has one, else the module LoadFromResource reads from (the
// running program outside it).
void CGUIObj::OnToolboxBitmapIndex(ULONG index) {
  LoadBitmapResource(MAKEINTRESOURCE(index), GetTMModInst() ? nullptr : m_hResourceModule);
}

// Chooses the module as the bitmap hook does, but by the accelerator's own module, so the two can
// come from different places.
void CGUIObj::OnHotkeyIndex(ULONG index) { LoadAccelResource(index, GetAccelModInst() ? nullptr : m_hResourceModule); }

// Holds a counted reference to the owner. If the owner in turn holds this object, the two keep
// each other alive until SetOwner(null) is called.
HRESULT CGUIObj::SetOwner(IUnknown* owner) {
  auto lock = LockObject();
  // The new owner is referenced before the old one is released, so passing the present owner again
  // cannot drop its last reference in between.
  if (owner) owner->AddRef();
  IUnknown* old = m_pOwner;
  m_pOwner = owner;
  if (old) old->Release();
  return S_OK;
}

// Having no owner is not an error: the result is S_OK with a null pointer. Otherwise the caller
// receives its own reference and must release it.
HRESULT CGUIObj::GetOwner(IUnknown** owner) {
  if (!owner) return E_POINTER;
  auto lock = LockObject();
  *owner = m_pOwner;
  if (m_pOwner) m_pOwner->AddRef();
  return S_OK;
}

HRESULT CGUIObj::SetDebugMode(BOOL on) {
  auto lock = LockObject();
  CStgGUIItemBase::SetDebugMode(on);
  return S_OK;
}

HRESULT CGUIObj::IsDebugMode(BOOL* on) {
  auto lock = LockObject();
  return PutValue(CStgGUIItemBase::IsDebugMode(), on);
}

// The interface's AutoCompleteGUIEntry arrives here through CGUIObjInterface, and the qualified
// call then runs the item's version.
HRESULT CGUIObj::AutoCompleteEntry() {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    CStgGUIItemBase::AutoCompleteGUIEntry();
    return S_OK;
  });
}

HRESULT CGUIObj::SetScriptItem(BOOL on) {
  auto lock = LockObject();
  CStgGUIItemBase::SetScriptItem(on);
  return S_OK;
}

HRESULT CGUIObj::IsScriptItem(BOOL* on) {
  auto lock = LockObject();
  return PutValue(CStgGUIItemBase::IsScriptItem(), on);
}

// Defines a locked setter and getter for one BOOL member. The setter stores the value as given,
// and the getter answers E_POINTER for a null target. IsValidMenuEntry and IsValidTBEntry combine
// these flags with the item's own test.
#define KRV_GUIOBJ_FLAG(Name, field)                          \
  HRESULT CGUIObj::Set##Name(BOOL on) {                       \
    auto lock = LockObject();                                 \
    field = on;                                               \
    return S_OK;                                              \
  }                                                           \
  HRESULT CGUIObj::Get##Name(BOOL* on) {                      \
    auto lock = LockObject();                                 \
    return PutValue(field, on);                               \
  }
KRV_GUIOBJ_FLAG(MenuEntryEnabled, m_bMenuEntryEnabled)
KRV_GUIOBJ_FLAG(ToolbarEntryEnabled, m_bToolbarEntryEnabled)
KRV_GUIOBJ_FLAG(MenuEntryAvailable, m_bMenuEntryAvailable)
KRV_GUIOBJ_FLAG(ToolbarEntryAvailable, m_bToolbarEntryAvailable)
#undef KRV_GUIOBJ_FLAG

}  // namespace krvutils
