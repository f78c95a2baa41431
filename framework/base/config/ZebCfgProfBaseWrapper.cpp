/*
 * Holds one counted reference to an IZebCfgProfile4 object and forwards configuration calls to it,
 * turning C strings into BSTRs on the way. ConnectInterface has to succeed before the forwarding
 * members do anything useful, because each of them runs through Call, which checks the shared
 * pointer and turns a CZEBException into its HRESULT. Arguments go to the profile mostly unchecked
 * and its result comes back unaltered. Apart from that, GetDefType and SetDefValue need no
 * profile: the first maps a type name to a VARTYPE, the second parses a text into a variant of
 * that type.
 */
#include "framework/base/config/ZebCfgProfBaseWrapper.h"

#include <cstdlib>

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "framework/base/storage/LegacyStorage.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/core/Text.h"

using ZEBWrapper::CInBstr;

// The three tables are read with one shared index, so a new type needs an entry at the same
// position in each. The closing nullptr ends the search in GetDefType and has no counterpart in
// the other two.
const char* const CZebCfgProfBaseWrapper::m_strTypeNames[] = {
    "bool", "short", "int", "BYTE", "WORD", "DWORD", "float", "double", "BSTR", "PATH", "INT64", "UINT64", nullptr};
const VARTYPE CZebCfgProfBaseWrapper::m_strEntryTypes[] = {VT_BOOL, VT_I2,   VT_I4,   VT_UI1, VT_UI2, VT_UI4,
                                                           VT_R4,   VT_R8,   VT_BSTR, VT_BSTR, VT_I8, VT_UI8};
// Tells PATH (index 9) from BSTR (index 8), which both map to VT_BSTR.
const int CZebCfgProfBaseWrapper::m_strEntyFileType[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};

// The copy shares the same profile object under its own reference; no settings are duplicated, so
// a change made through one wrapper shows in the other.
CZebCfgProfBaseWrapper::CZebCfgProfBaseWrapper(const CZebCfgProfBaseWrapper& other)
    : m_pProfile(ZEBWrapper::AddRefed(other.m_pProfile)) {}

CZebCfgProfBaseWrapper& CZebCfgProfBaseWrapper::operator=(const CZebCfgProfBaseWrapper& other) {
  if (m_pProfile != other.m_pProfile) {
    // The new reference is taken before the old one is released, so the other profile stays alive
    // even if releasing ours drops something that kept it up. Equal pointers, self-assignment
    // included, skip the exchange.
    IZebCfgProfile4* held = ZEBWrapper::AddRefed(other.m_pProfile);
    ReleaseInterface();
    m_pProfile = held;
  }
  return *this;
}

CZebCfgProfBaseWrapper::~CZebCfgProfBaseWrapper() { ReleaseInterface(); }

// Puts the wrapper back into its unconnected state, in which forwarded calls answer E_NOINTERFACE
// until the next successful ConnectInterface.
void CZebCfgProfBaseWrapper::ReleaseInterface() { ZEBWrapper::ReleaseAndClear(m_pProfile); }

// Runs one forwarded call: E_NOINTERFACE without a profile, E_OUTOFMEMORY when a text could not
// be converted (CInBstr raises for that), else the profile's result.
template <class F>
HRESULT CZebCfgProfBaseWrapper::Call(F&& call) {
  if (!m_pProfile) return E_NOINTERFACE;
  try {
    return call(m_pProfile);
  } catch (const CZEBException& e) {
    return e.m_hr;
  }
}

HRESULT CZebCfgProfBaseWrapper::ConnectInterface(IUnknown* object) {
  // The old profile goes first, so a null object or a failed query leaves the wrapper unconnected
  // instead of attached to the previous profile.
  ReleaseInterface();
  if (!object) return E_POINTER;
  IZebCfgProfile4* profile = nullptr;
  const HRESULT hr = object->QueryInterface(IID_IZebCfgProfile4, reinterpret_cast<void**>(&profile));
  // QueryInterface has already added the reference that ReleaseInterface later gives back, so no
  // further AddRef belongs here.
  if (SUCCEEDED(hr)) m_pProfile = profile;
  return hr;
}

HRESULT CZebCfgProfBaseWrapper::InitIniFileProfile(const char* path) {
  // The CInBstr temporary lives until the end of this full expression, that is until the profile
  // has returned. Building it inside the lambda also puts a conversion failure within the try
  // block of Call.
  return Call([&](IZebCfgProfile4* p) { return p->InitIniFileProfile(CInBstr(path)); });
}
HRESULT CZebCfgProfBaseWrapper::InitStgFileProfile(const char* file, const char* section) {
  return Call([&](IZebCfgProfile4* p) { return p->InitStgFileProfile(CInBstr(file), CInBstr(section)); });
}
HRESULT CZebCfgProfBaseWrapper::InitStgObjProfile(CStorage* storage) {
  // A null storage is handed on as a null interface; the answer to it is left to the profile.
  return Call([&](IZebCfgProfile4* p) { return p->InitStgObjProfile(storage ? storage->GetInterface() : nullptr); });
}
HRESULT CZebCfgProfBaseWrapper::InitRegistryProfile(HKEY key, const char* path) {
  return Call([&](IZebCfgProfile4* p) { return p->InitRegistryProfile(key, CInBstr(path)); });
}
HRESULT CZebCfgProfBaseWrapper::InitEntry(const char* section, const char* key, VARIANT* defaultValue, ULONG* id) {
  return Call([&](IZebCfgProfile4* p) { return p->InitEntry(CInBstr(section), CInBstr(key), defaultValue, id); });
}
HRESULT CZebCfgProfBaseWrapper::InitPathEntry(const char* section, const char* key, VARIANT* defaultValue,
                                              ULONG* id) {
  return Call([&](IZebCfgProfile4* p) { return p->InitPathEntry(CInBstr(section), CInBstr(key), defaultValue, id); });
}
HRESULT CZebCfgProfBaseWrapper::GetEntryValueID(ULONG id, VARIANT* value) {
  return Call([&](IZebCfgProfile4* p) { return p->get_EntryValueID(id, value); });
}
HRESULT CZebCfgProfBaseWrapper::PutEntryValueID(ULONG id, VARIANT* value) {
  return Call([&](IZebCfgProfile4* p) { return p->put_EntryValueID(id, value); });
}
HRESULT CZebCfgProfBaseWrapper::GetEntryValueKey(const char* section, const char* key, VARIANT* defaultValue,
                                                 VARIANT* value) {
  return Call(
      [&](IZebCfgProfile4* p) { return p->get_EntryValueKey(CInBstr(section), CInBstr(key), defaultValue, value); });
}
HRESULT CZebCfgProfBaseWrapper::PutEntryValueKey(const char* section, const char* key, VARIANT* defaultValue,
                                                 VARIANT* value) {
  return Call(
      [&](IZebCfgProfile4* p) { return p->put_EntryValueKey(CInBstr(section), CInBstr(key), defaultValue, value); });
}
HRESULT CZebCfgProfBaseWrapper::SaveProfile() {
  return Call([](IZebCfgProfile4* p) { return p->SaveProfile(); });
}
HRESULT CZebCfgProfBaseWrapper::LoadProfile() {
  return Call([](IZebCfgProfile4* p) { return p->LoadProfile(); });
}
HRESULT CZebCfgProfBaseWrapper::ResetProfileContent() {
  return Call([](IZebCfgProfile4* p) { return p->ResetProfileContent(); });
}
HRESULT CZebCfgProfBaseWrapper::CopyContentToProfile(CZebCfgProfBaseWrapper* other) {
  // The profile's get_CfgProfile receives the other wrapper's profile as its argument, and
  // InitFromProfile uses put_CfgProfile for the opposite direction. A null or unconnected other
  // wrapper passes null.
  return Call([&](IZebCfgProfile4* p) { return p->get_CfgProfile(other ? other->m_pProfile : nullptr); });
}
HRESULT CZebCfgProfBaseWrapper::InitFromProfile(CZebCfgProfBaseWrapper* other) {
  return Call([&](IZebCfgProfile4* p) { return p->put_CfgProfile(other ? other->m_pProfile : nullptr); });
}

// Converts the names to a temporary BSTR array for the call. A count of zero or less, or a null
// array, is forwarded as an empty list rather than refused.
HRESULT CZebCfgProfBaseWrapper::InitEnumArray(ULONG id, const char** names, int count) {
  return Call([&](IZebCfgProfile4* p) {
    if (count <= 0 || !names) return p->InitEnumArray(id, 0, nullptr);
    // Starting with null elements lets freeAll run on a partly filled array, since SysFreeString
    // ignores null.
    std::vector<BSTR> texts(static_cast<size_t>(count), nullptr);
    auto freeAll = [&] {
      for (BSTR text : texts) SysFreeString(text);
    };
    for (int i = 0; i < count; ++i) {
      // A null name becomes an empty text, so later names keep their positions in the array.
      texts[i] = platform::AllocBstr(names[i] ? names[i] : "");
      if (!texts[i]) {
        freeAll();
        return E_OUTOFMEMORY;
      }
    }
    const HRESULT hr = p->InitEnumArray(id, static_cast<ULONG>(count), texts.data());
    // The strings remain owned here and are freed whether or not the profile accepted them.
    freeAll();
    return hr;
  });
}

// The pointers borrow the text of names, which stays unchanged during the call. An empty vector
// gives count 0 and so reaches the empty-list branch of the other overload.
HRESULT CZebCfgProfBaseWrapper::InitEnumArray(ULONG id, const std::vector<std::string>& names) {
  std::vector<const char*> texts;
  texts.reserve(names.size());
  for (const std::string& name : names) texts.push_back(name.c_str());
  return InitEnumArray(id, texts.data(), static_cast<int>(texts.size()));
}

HRESULT CZebCfgProfBaseWrapper::GetProfilePath(tagProfileType* type, BSTR* path) {
  // The null check sits inside Call, so an unconnected wrapper answers E_NOINTERFACE even when
  // path is null.
  return Call([&](IZebCfgProfile4* p) { return path ? p->get_ProfileType(type, path) : E_POINTER; });
}

// Writes path only when the call succeeds and reports an ini file; for other profile types, or
// with a null type pointer, the caller's text keeps its old content.
HRESULT CZebCfgProfBaseWrapper::GetProfileType(tagProfileType* type, std::string& path) {
  return Call([&](IZebCfgProfile4* p) {
    platform::Bstr returned;
    const HRESULT hr = p->get_ProfileType(type, &returned);
    if (SUCCEEDED(hr) && type && *type == ProfileTypeIniFile) path = returned.Utf8();
    return hr;
  });
}

// Generates a getter and a setter by token pasting: WriteWspOnlyFlag gives GetWriteWspOnlyFlagID,
// which calls get_WriteWspOnlyFlagID on the profile.
#define KRV_FORWARD_ID_FLAG(Name, member)                                     \
  HRESULT CZebCfgProfBaseWrapper::Get##Name##ID(ULONG id, int* flag) {        \
    return Call([&](IZebCfgProfile4* p) { return p->get_##member##ID(id, flag); }); \
  }                                                                           \
  HRESULT CZebCfgProfBaseWrapper::Put##Name##ID(ULONG id, int flag) {         \
    return Call([&](IZebCfgProfile4* p) { return p->put_##member##ID(id, flag); }); \
  }
// The same pair for entries addressed by section and key, whose texts are converted for each call.
#define KRV_FORWARD_KEY_FLAG(Name, member)                                                               \
  HRESULT CZebCfgProfBaseWrapper::Get##Name##Key(const char* section, const char* key, int* flag) {      \
    return Call([&](IZebCfgProfile4* p) { return p->get_##member##Key(CInBstr(section), CInBstr(key), flag); }); \
  }                                                                                                      \
  HRESULT CZebCfgProfBaseWrapper::Put##Name##Key(const char* section, const char* key, int flag) {       \
    return Call([&](IZebCfgProfile4* p) { return p->put_##member##Key(CInBstr(section), CInBstr(key), flag); }); \
  }

// WriteTargetCfgOnlyFlag is generated in the ID form only; the other flags in this list get both
// forms.
KRV_FORWARD_ID_FLAG(WriteWspOnlyFlag, WriteWspOnlyFlag)
KRV_FORWARD_KEY_FLAG(WriteWspOnlyFlag, WriteWspOnlyFlag)
KRV_FORWARD_ID_FLAG(WriteIniFileOnlyFlag, WriteIniFileOnlyFlag)
KRV_FORWARD_KEY_FLAG(WriteIniFileOnlyFlag, WriteIniFileOnlyFlag)
KRV_FORWARD_ID_FLAG(WriteTargetCfgOnlyFlag, WriteTargetCfgOnlyFlag)
KRV_FORWARD_ID_FLAG(ProtectWspFlag, ProtectWspFlag)
KRV_FORWARD_KEY_FLAG(ProtectWspFlag, ProtectWspFlag)
KRV_FORWARD_ID_FLAG(ProtectIniFileFlag, ProtectIniFileFlag)
KRV_FORWARD_KEY_FLAG(ProtectIniFileFlag, ProtectIniFileFlag)
KRV_FORWARD_ID_FLAG(ProtectTargetCfgFlag, ProtectTargetCfgFlag)
KRV_FORWARD_KEY_FLAG(ProtectTargetCfgFlag, ProtectTargetCfgFlag)
#undef KRV_FORWARD_ID_FLAG
#undef KRV_FORWARD_KEY_FLAG

HRESULT CZebCfgProfBaseWrapper::PutReadOnlyFlag(ULONG id, int flag) {
  return Call([&](IZebCfgProfile4* p) { return p->put_ReadOnlyFlag(id, flag); });
}
HRESULT CZebCfgProfBaseWrapper::GetReadOnlyFlag(ULONG id, int* flag) {
  return Call([&](IZebCfgProfile4* p) { return p->get_ReadOnlyFlag(id, flag); });
}
HRESULT CZebCfgProfBaseWrapper::GetEntryRootPathID(ULONG id, BSTR* path) {
  return Call([&](IZebCfgProfile4* p) { return p->get_RootPathOfEntry(id, path); });
}
HRESULT CZebCfgProfBaseWrapper::PutEntryRootPathID(ULONG id, BSTR path) {
  // The path is a BSTR already, so it is passed as it is and remains the caller's.
  return Call([&](IZebCfgProfile4* p) { return p->put_RootPathOfEntry(id, path); });
}
HRESULT CZebCfgProfBaseWrapper::GetIniFilePath(BSTR* path) {
  return Call([&](IZebCfgProfile4* p) { return p->get_IniFilePath(path); });
}
HRESULT CZebCfgProfBaseWrapper::InitTargetCfgStg(IUnknown* debugServer) {
  return Call([&](IZebCfgProfile4* p) { return p->put_InitTargetCfgStg(debugServer); });
}
HRESULT CZebCfgProfBaseWrapper::GetProtectZEBIniWrite(int* flag) {
  return Call([&](IZebCfgProfile4* p) { return p->get_ProtectZEBIniWrite(flag); });
}
HRESULT CZebCfgProfBaseWrapper::PutProtectZEBIniWrite(int flag) {
  return Call([&](IZebCfgProfile4* p) { return p->put_ProtectZEBIniWrite(flag); });
}
HRESULT CZebCfgProfBaseWrapper::GetProtectTargetCfgWrite(int* flag) {
  return Call([&](IZebCfgProfile4* p) { return p->get_ProtectTargetCfgWrite(flag); });
}
HRESULT CZebCfgProfBaseWrapper::PutProtectTargetCfgWrite(int flag) {
  return Call([&](IZebCfgProfile4* p) { return p->put_ProtectTargetCfgWrite(flag); });
}
HRESULT CZebCfgProfBaseWrapper::GetProtectWspWrite(int* flag) {
  return Call([&](IZebCfgProfile4* p) { return p->get_ProtectWspWrite(flag); });
}
HRESULT CZebCfgProfBaseWrapper::PutProtectWspWrite(int flag) {
  return Call([&](IZebCfgProfile4* p) { return p->put_ProtectWspWrite(flag); });
}
HRESULT CZebCfgProfBaseWrapper::SetLogLevel(tagZEBLogLevel level, int logReads) {
  return Call([&](IZebCfgProfile4* p) { return p->SetLogLevel(level, logReads); });
}

// Upper-casing along with trimming is what makes type names and the boolean words independent of
// case.
void CZebCfgProfBaseWrapper::TrimmString(std::string& text) { text = platform::ToUpper(platform::Trim(text)); }

// Finds the type by its normalised name: " dword " gives VT_UI4 with isPath 0, "path" gives
// VT_BSTR with isPath 1. A null or unknown name gives VT_EMPTY, for which SetDefValue leaves its
// variant alone.
VARTYPE CZebCfgProfBaseWrapper::GetDefType(const char* typeName, int& isPath) {
  isPath = 0;
  std::string wanted = typeName ? typeName : "";
  TrimmString(wanted);
  for (int i = 0; m_strTypeNames[i]; ++i) {
    std::string name = m_strTypeNames[i];
    TrimmString(name);
    if (name == wanted) {
      isPath = m_strEntyFileType[i];
      return m_strEntryTypes[i];
    }
  }
  return VT_EMPTY;
}

void CZebCfgProfBaseWrapper::SetDefValue(const char* text, VARTYPE type, platform::Variant& value) {
  // Texts are taken before the normalising below, which would strip their blanks and change their
  // case.
  if (type == VT_BSTR) {
    value = platform::Variant(text ? text : "");
    return;
  }
  std::string prepared = text ? text : "";
  TrimmString(prepared);
  LONG number = 0;
  int64_t number64 = 0;
  switch (type) {
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
      // Signed types are read with base 10 and BYTE, WORD and DWORD with base 16, so the digits 10
      // mean ten for an int but sixteen for a DWORD. A text that cannot be scanned leaves value as
      // it was.
      if (!ScanNumericValue(prepared.c_str(), number, type == VT_I2 || type == VT_I4 ? 10 : 16)) return;
      // Clearing comes before vt is set, so that a string held by the variant is freed while its
      // type is still known.
      value.Clear();
      value.vt = type;
      if (type == VT_I2) value.iVal = static_cast<SHORT>(number);
      if (type == VT_I4) value.lVal = number;
      // The casts keep the low bits without a range check: 0x1FF stored as a BYTE becomes 0xFF.
      if (type == VT_UI1) value.bVal = static_cast<BYTE>(number);
      if (type == VT_UI2) value.uiVal = static_cast<USHORT>(number);
      if (type == VT_UI4) value.ulVal = static_cast<ULONG>(number);
      return;
    case VT_I8:
    case VT_UI8:
      // Both 64-bit types use base 16, INT64 included, unlike short and int.
      if (!ScanNumericValue64(prepared.c_str(), number64, 16)) return;
      value = type == VT_I8 ? platform::Variant(number64) : platform::Variant(static_cast<uint64_t>(number64));
      return;
    case VT_R4:
      // atof answers 0 for text that is not a number, so here, unlike the integer cases, such text
      // overwrites value with 0.
      value = platform::Variant(static_cast<float>(std::atof(prepared.c_str())));
      return;
    case VT_R8:
      value = platform::Variant(std::atof(prepared.c_str()));
      return;
    case VT_BOOL:
      // Only these three words give true: " yes " does, while "1" and an empty text give false.
      value = platform::Variant(prepared == "ON" || prepared == "TRUE" || prepared == "YES");
      return;
    default:
      return;
  }
}
