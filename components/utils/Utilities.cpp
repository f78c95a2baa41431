/*
 * Hands out one process-wide object that creates utility objects by class name and keeps a list of
 * named, shared ones. A creation request turns its class name into a table row, searches the list
 * for the object's name, and builds a new object only when that search finds nothing. Pattern
 * calls compare the key=value pairs parsed from the names, and a claim marks an entry with the
 * text of its owner. The list is used under the object lock, while listeners are called outside
 * it.
 */
#include "components/utils/Utilities.h"

#include <mutex>

#include "components/utils/Array.h"
#include "components/utils/ArrayUtils.h"
#include "components/utils/CantConnectBox.h"
#include "components/utils/CfgFileUtils.h"
#include "components/utils/CommonDialog.h"
#include "components/utils/ErrorInfoSink.h"
#include "components/utils/FileDlg.h"
#include "components/utils/FilePathObject.h"
#include "components/utils/FlagArray.h"
#include "components/utils/GUIItemUserDlg.h"
#include "components/utils/GUIObj.h"
#include "components/utils/Guard.h"
#include "components/utils/InstInfo.h"
#include "components/utils/LocalStgFileCreator.h"
#include "components/utils/LogSink.h"
#include "components/utils/MsgBox.h"
#include "components/utils/OLEPropSheet.h"
#include "components/utils/PllCalcObject.h"
#include "components/utils/RegKeyBrowser.h"
#include "components/utils/RimHelper.h"
#include "components/utils/SectionListObject.h"
#include "components/utils/SerPortHandler.h"
#include "components/utils/StdioFile.h"
#include "components/utils/StorageHandler.h"
#include "components/utils/StringCollection.h"
#include "components/utils/StringTable.h"
#include "components/utils/TraceBoardFile.h"
#include "components/utils/TraceDoc.h"
#include "components/utils/ZEBCanCalcObject.h"
#include "components/utils/ZEBCheckSum.h"
#include "components/utils/ZipFile.h"
#include "framework/base/system/StrSep.h"
#include "platform/core/Text.h"

namespace krvutils {
namespace {

using Creator = HRESULT (*)(IUnknown*, REFIID, void**);

// The dialog and handler objects of the first rows refuse to be aggregated.
template <class T>
HRESULT CreateNotAggregated(IUnknown* outer, REFIID iid, void** object) {
  // The result pointer is cleared before the outer object is looked at, so a refused call leaves
  // null behind and not a stale pointer.
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return platform::CreatorOf<T>(nullptr, iid, object);
}

}  // namespace

// The table is built once, on first use, so the row pointers that Resolve returns stay valid
// between calls. Rows may share a class id: an object created as "ZEB.LogSink" under some name is
// found again when "ZEB.Logger" is asked for with that name, because the store compares class ids
// and not program names.
const std::vector<UtilityClass>& UtilityClasses() {
  static const std::vector<UtilityClass> table{
      {CLSID_CoZEBStorageHandler, "KRV.StorageHandler.4.5", "KRV.StorageHandler",
       CreateNotAggregated<CCoZEBStorageHandler>},
      {CLSID_CoZEBRegKeyBrowser, "KRV.RegKeyBrowser.4.5", "KRV.RegKeyBrowser",
       CreateNotAggregated<CCoZEBRegKeyBrowser>},
      {CLSID_CoZEBMsgBox, "KRV.MsgBox.4.5", "KRV.MsgBox", platform::CreatorOf<CoZEBMsgBox>},
      {CLSID_CoZEBOLEPropSheet, "KRV.OLEPropSheet.4.5", "KRV.OLEPropSheet", platform::CreatorOf<CoZEBOLEPropSheet>},
      {CLSID_CoZEBFileDlg, "KRV.FileDlg.4.5", "KRV.FileDlg", platform::CreatorOf<CoZEBFileDlg>},
      {CLSID_CoZEBErrorInfoSink, "KRV.ErrorInfoSink.4.5", "KRV.ErrorInfoSink",
       platform::CreatorOf<CoZEBErrorInfoSink>},
      {CLSID_CoZEBCommonDialog, "KRV.CommonDialog.4.5", "KRV.CommonDialog", platform::CreatorOf<CoZEBCommonDialog>},
      {CLSID_CoZEBCantConnectBox, "KRV.CantConnectBox.4.5", "KRV.CantConnectBox",
       platform::CreatorOf<CoZEBCantConnectBox>},
      {CLSID_CoLogSink, "ZEB.LogSink", nullptr, platform::CreatorOf<CoLogSink>},
      {CLSID_CoLogSink, "ZEB.LogList", nullptr, platform::CreatorOf<CoLogSink>},
      {CLSID_CoLogSink, "ZEB.Logger", nullptr, platform::CreatorOf<CoLogSink>},
      {CLSID_CoZipFile, "ZEB.ZipFile", nullptr, platform::CreatorOf<CoZipFile>},
      {CLSID_CoArrayMaker, "ZEB.ArrayMaker", nullptr, platform::CreatorOf<CoArrayMaker>},
      {CLSID_CoArrayUtils, "ZEB.ArrayUtils", nullptr, platform::CreatorOf<CoArrayUtils>},
      {CLSID_CoSectionList, "ZEB.SectionList", nullptr, platform::CreatorOf<CoSectionList>},
      {platform::MakeGuid("1076B97A-142D-4EF1-AB38-0FA75743532D"), "ZEB.ZRKFPllCalc", nullptr, platform::CreatorOf<CoZRKFPllCalc>},
      {platform::MakeGuid("8820D7DA-409A-4E5C-BC3F-356205645596"), "ZEB.ZRKGPllCalc", nullptr, platform::CreatorOf<CoZRKGPllCalc>},
      {platform::MakeGuid("CB3699AF-4770-480D-BC44-BBCD9C98C033"), "ZEB.ZRKCPllCalc", nullptr, platform::CreatorOf<CoZRKCPllCalc>},
      {platform::MakeGuid("790DB639-ADCD-47A2-A1D7-5A08F210EB24"), "ZEB.ZRKDPllCalc", nullptr, platform::CreatorOf<CoZRKDPllCalc>},
      {platform::MakeGuid("7D7F62BC-B315-49C2-B37F-89FA8579687A"), "ZEB.ZRKHPllCalc", nullptr, platform::CreatorOf<CoZRKHPllCalc>},
      {platform::MakeGuid("23A6D186-6566-4866-B7DC-02B90256F110"), "ZEB.ZRKEPllCalc", nullptr, platform::CreatorOf<CoZRKEPllCalc>},
      {platform::MakeGuid("CACA5089-7E35-4A85-B50E-F3D45BD494B7"), "ZEB.ZRTCPllCalc", nullptr, platform::CreatorOf<CoZRTCPllCalc>},
      {platform::MakeGuid("1A0CA2AA-295C-44CF-8379-0BC4862651D1"), "ZEB.ZRTBPllCalc", nullptr, platform::CreatorOf<CoZRTBPllCalc>},
      {platform::MakeGuid("38EA90C5-4D7C-4FF4-868B-EE83A5CA6919"), "ZEB.ZRTAPllCalc", nullptr, platform::CreatorOf<CoZRTAPllCalc>},
      {platform::MakeGuid("85F259B6-BDB1-4A89-8C32-78060ACC9B93"), "ZEB.ZRTDPllCalc", nullptr, platform::CreatorOf<CoZRTDPllCalc>},
      {platform::MakeGuid("742F5FC2-02FD-466B-A3AE-9154739B457E"), "ZEB.ZRTEPllCalc", nullptr, platform::CreatorOf<CoZRTEPllCalc>},
      {platform::MakeGuid("69B0A351-1880-40EF-A5B4-7DB8108155DF"), "ZEB.PemrelxPllCalc", nullptr, platform::CreatorOf<CoPemrelxPllCalc>},
      {platform::MakeGuid("36EAE6F3-DC95-4B1B-94F8-41FD496739BC"), "ZEB.FennicxPllCalc", nullptr, platform::CreatorOf<CoFennicxPllCalc>},
      {platform::MakeGuid("45B7A2AA-22B5-449D-A25A-6BED10E6FD53"), "ZEB.FennicMPllCalc", nullptr, platform::CreatorOf<CoFennicMPllCalc>},
      {platform::MakeGuid("607AC055-1B7A-4C3A-AC42-AE238FB94205"), "ZEB.FennicHPllCalc", nullptr, platform::CreatorOf<CoFennicHPllCalc>},
      {CLSID_CoZEBInstInfo, "ZEB.InstInfo", nullptr, platform::CreatorOf<CoZEBInstInfo>},
      {CLSID_CoZEBStdioFile, "ZEB.StdioFile", nullptr, platform::CreatorOf<CoZEBStdioFile>},
      {CLSID_CoZEBStringTable, "ZEB.StringTable", nullptr, platform::CreatorOf<CoZEBStringTable>},
      {CLSID_CoZEBStringCollection, "ZEB.StringCollection", nullptr, platform::CreatorOf<CoZEBStringCollection>},
      {CLSID_CoZEBFilePath, "ZEB.FilePath", nullptr, platform::CreatorOf<CoZEBFilePath>},
      {CLSID_CoZEBCanCalc, "ZEB.CanCalc", nullptr, platform::CreatorOf<CoZEBCanCalc>},
      {CLSID_CoZEBCheckSum, "ZEB.CheckSum", nullptr, platform::CreatorOf<CoZEBCheckSum>},
      {platform::MakeGuid("CBA39418-0659-46C1-90F0-B1714BA82BAD"), "ZEB.SerPortHandler", nullptr,
       platform::CreatorOf<CoZEBSerPortHandler>},
      {CLSID_CoCfgFileUtils, "ZEB.CfgFileUtils", nullptr, platform::CreatorOf<CoCfgFileUtils>},
      {CLSID_CoFlagArray, "ZEB.FlagArray", nullptr, platform::CreatorOf<CoFlagArray>},
      {CLSID_CoRimHelper, "ZEB.RimHelper", nullptr, platform::CreatorOf<CoRimHelper>},
      {platform::MakeGuid("227BEF73-5615-49F8-9390-150674930EDB"), "ZEB.TraceBoardFile", nullptr,
       platform::CreatorOf<CTraceBoardFile>},
      {platform::MakeGuid("5637471E-6A48-401E-9A99-B562DE425755"), "ZEB.TraceDoc", nullptr, platform::CreatorOf<CoTraceDoc>},
      {CLSID_CoZEBGUIItemUserDefDlg, "ZEB GUI User Settings Dialog.4.5", nullptr,
       platform::CreatorOf<CoZEBGUIItemUserDefDlg>},
      {CLSID_GUIObj, "ZEB.GUIObject.4.5", nullptr, platform::CreatorOf<CGUIObj>},
      {platform::MakeGuid("E72DF417-B0A1-4B38-909B-2026548143F0"), "ZEB.LocalStgFileCreator.4.5", nullptr,
       platform::CreatorOf<CZEBLocalStgFileCreator>},
  };
  return table;
}

// Empties the store while the listener members still exist; members are destroyed in reverse order
// of declaration, so without this line the listeners would go first.
CoZEBUtilities::~CoZEBUtilities() { store_.clear(); }

// Builds the object on the first request and afterwards only asks it for the wanted interface. A
// failed creation leaves the static pointer null, so the next request tries again.
HRESULT CoZEBUtilities::CreateSingleton(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // The one object lives as long as the library: it is never released.
  static std::mutex lock;
  static CoZEBUtilities* instance = nullptr;
  // The test and the assignment share one lock, so two first requests at the same moment cannot
  // each build an object.
  std::lock_guard<std::mutex> guard(lock);
  if (!instance) {
    platform::ComPtr<CoZEBUtilities> made;
    HRESULT hr = platform::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    // Detach passes the creation reference to the static pointer; without it, made would release
    // the object at the end of this block.
    instance = made.Detach();
    // It lives as long as the process, so it does not keep the library's unload answer at
    // S_FALSE: only objects that callers hold and release count.
    platform::UnlockModule();
  }
  return instance->GetUnknown()->QueryInterface(iid, object);
}

// For example, "port=1,speed=a=b,x" gives port the value "1" and speed the value "a=b", while x is
// dropped.
CoZEBUtilities::NameMap CoZEBUtilities::NameMapOf(const std::string& name) {
  NameMap map;
  CStrSep sep(name.c_str(), ",");
  std::string piece;
  while (sep.GetNext(piece, false)) {
    const size_t equals = piece.find('=');
    if (equals != std::string::npos) map[piece.substr(0, equals)] = piece.substr(equals + 1);
  }
  return map;
}

std::string CoZEBUtilities::FormatNameMap(const NameMap& map) {
  std::string text;
  for (const auto& [key, value] : map) text += key + "=" + value + ",";
  return text;
}

// An empty variant, or one that holds its string by reference, gives null just as an unknown name
// does. CreateObject takes null as a failure, while GetObject then searches without regard to
// class.
const UtilityClass* CoZEBUtilities::Resolve(const VARIANT& className) {
  if (className.vt != VT_BSTR) return nullptr;
  const std::string name = platform::BstrToUtf8(className.bstrVal);
  for (const UtilityClass& row : UtilityClasses()) {
    if (platform::EqualsNoCase(name, row.progId)) return &row;
    if (row.versionIndependentProgId && platform::EqualsNoCase(name, row.versionIndependentProgId)) return &row;
  }
  return nullptr;
}

// The result points into the vector, so it is good only under the lock and until the store grows
// or shrinks.
CoZEBUtilities::Entry* CoZEBUtilities::Lookup(const std::string& name, const GUID* filter) {
  Entry* found = nullptr;
  if (name.find('=') != std::string::npos) {
    // Whole maps are compared: "b=2,a=1" finds the entry stored as "a=1,b=2", but "a=1" alone does
    // not. Case matters here, unlike for the plain names below.
    const NameMap map = NameMapOf(name);
    for (Entry& e : store_) {
      if (e.map == map) {
        found = &e;
        break;
      }
    }
  } else {
    for (Entry& e : store_) {
      if (platform::EqualsNoCase(e.name, name)) {
        found = &e;
        break;
      }
    }
  }
  if (found && filter && found->clsid != *filter) return nullptr;
  return found;
}

// The claim calls use this: the entry must hold the same pairs as the pattern, no more and no
// fewer. Unlike Lookup, it does not compare plain names.
CoZEBUtilities::Entry* CoZEBUtilities::ExactMatch(const std::string& pattern) {
  const NameMap map = NameMapOf(pattern);
  for (Entry& e : store_)
    if (e.map == map) return &e;
  return nullptr;
}

// A subset test: further pairs in the entry do not matter, and an empty pattern fits each entry.
bool CoZEBUtilities::Contains(const NameMap& held, const NameMap& pattern) {
  for (const auto& [key, value] : pattern) {
    auto it = held.find(key);
    if (it == held.end() || it->second != value) return false;
  }
  return true;
}

HRESULT CoZEBUtilities::GetVersion(BSTR* text) {
  if (!text) return E_POINTER;
  return platform::Bstr(platform::Format("%s V%s", "Quendra Korvan Utilities", "2.6.13")).CopyTo(text);
}

// With an empty name each call makes a fresh object that the store does not keep. Listeners are
// not told of objects stored here; StoreObject does that for its own.
HRESULT CoZEBUtilities::CreateObject(VARIANT className, BSTR name, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return GuardUnexpected([&] {
    const std::string key = platform::BstrToUtf8(name);
    // Held from the search to the push_back, so two callers that ask for the same new name and
    // class share one object.
    auto lock = LockObject();
    const UtilityClass* row = Resolve(className);
    if (!row) return E_FAIL;
    if (!key.empty()) {
      if (Entry* e = Lookup(key, &row->clsid)) {
        e->object.CopyTo(object);
        return S_OK;
      }
    }
    if (!row->create) return E_FAIL;
    platform::ComPtr<IUnknown> made;
    // Success codes other than S_OK count as failure too, and nothing is stored then.
    if (row->create(nullptr, IID_IUnknown, reinterpret_cast<void**>(&made)) != S_OK || !made) return E_FAIL;
    // The entry copies made to get its own reference, which must happen before Detach gives the
    // original one to the caller.
    if (!key.empty()) store_.push_back(Entry{key, NameMapOf(key), made, row->clsid, {}});
    *object = made.Detach();
    return S_OK;
  });
}

HRESULT CoZEBUtilities::GetObject(BSTR name, VARIANT className, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return GuardUnexpected([&] {
    const std::string key = platform::BstrToUtf8(name);
    auto lock = LockObject();
    if (key.empty()) return E_FAIL;
    // An unrecognised class only drops the class filter, and the name alone then decides.
    const UtilityClass* row = Resolve(className);
    Entry* e = Lookup(key, row ? &row->clsid : nullptr);
    if (!e) return E_FAIL;
    e->object.CopyTo(object);
    return S_OK;
  });
}

HRESULT CoZEBUtilities::StoreObject(BSTR name, IUnknown* object) {
  if (!object) return E_POINTER;
  HRESULT hr = GuardUnexpected([&] {
    const std::string key = platform::BstrToUtf8(name);
    auto lock = LockObject();
    if (key.empty() || Lookup(key, nullptr)) return E_FAIL;
    // No table row stands behind this object, so its class id stays zero, and a search for a
    // particular class compares against that.
    store_.push_back(Entry{key, NameMapOf(key), platform::ComPtr<IUnknown>(object), GUID{}, {}});
    return S_OK;
  });
  // Fired once the lambda has given up the lock, so a slow listener does not block the store, and
  // only after a real addition.
  if (hr == S_OK) FireStored(name);
  return hr;
}

// Listeners hear of the removal first, while the object can still be fetched by name, and also
// when the name then proves unknown.
HRESULT CoZEBUtilities::RemoveObject(BSTR name) {
  FireRemoved(name);
  platform::ComPtr<IUnknown> removed;  // released after the lock
  return GuardUnexpected([&] {
    const std::string key = platform::BstrToUtf8(name);
    auto lock = LockObject();
    if (key.empty()) return E_FAIL;
    Entry* e = Lookup(key, nullptr);
    if (!e) return E_FAIL;
    // Moving the reference out keeps erase from releasing the object under the lock, where its
    // cleanup might call back into the store.
    removed = std::move(e->object);
    store_.erase(store_.begin() + (e - store_.data()));
    return S_OK;
  });
}

HRESULT CoZEBUtilities::Reserved(BSTR) {
  auto lock = LockObject();
  return E_FAIL;
}

// If the new object has no IDispatch the call fails, yet a named object stays in the store and
// GetObject can still fetch it.
HRESULT CoZEBUtilities::CreateDispObject(VARIANT className, BSTR name, IDispatch** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  platform::ComPtr<IUnknown> made;
  HRESULT hr = CreateObject(className, name, &made);
  if (hr != S_OK) return hr;
  return SUCCEEDED(made->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object))) ? S_OK : E_FAIL;
}

// Returns the pairs of the match numbered index, counted from 0 in store order. With "a=1,b=2",
// "c=3" and "b=5,a=1" stored, pattern "a=1" and index 1 pass over "c=3" and give "a=1,b=5,".
// S_FALSE means there is no such match and leaves name untouched, so a caller can count up until
// it appears.
HRESULT CoZEBUtilities::FindObjectName(BSTR pattern, LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  return GuardUnexpected([&] {
    const NameMap map = NameMapOf(platform::BstrToUtf8(pattern));
    auto lock = LockObject();
    LONG seen = 0;
    for (const Entry& e : store_) {
      if (!Contains(e.map, map)) continue;
      if (seen++ == index) return platform::Bstr(FormatNameMap(e.map)).CopyTo(name);
    }
    return S_FALSE;
  });
}

// Uses the same test as FindObjectName, so indexes 0 to count - 1 are valid there while the store
// stays unchanged.
HRESULT CoZEBUtilities::CountObjects(BSTR pattern, LONG* count) {
  if (!count) return E_POINTER;
  return GuardUnexpected([&] {
    const NameMap map = NameMapOf(platform::BstrToUtf8(pattern));
    auto lock = LockObject();
    LONG n = 0;
    for (const Entry& e : store_) n += Contains(e.map, map) ? 1 : 0;
    *count = n;
    return S_OK;
  });
}

// An entry is claimed while its owner text is not empty. An unknown pattern fails and is not
// reported as unclaimed.
HRESULT CoZEBUtilities::IsObjectClaimed(BSTR pattern, VARIANT_BOOL* claimed) {
  if (!claimed) return E_POINTER;
  return GuardUnexpected([&] {
    const std::string text = platform::BstrToUtf8(pattern);
    auto lock = LockObject();
    Entry* e = ExactMatch(text);
    if (!e) return E_FAIL;
    *claimed = e->owner.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  });
}

// The check for an owner and the setting of the new one are one locked step, so two callers with
// non-empty owner texts cannot both succeed. A claim does not hide the object: GetObject still
// hands it out.
HRESULT CoZEBUtilities::ClaimObject(BSTR pattern, BSTR owner, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return GuardUnexpected([&] {
    const std::string text = platform::BstrToUtf8(pattern);
    const std::string who = platform::BstrToUtf8(owner);
    auto lock = LockObject();
    Entry* e = ExactMatch(text);
    if (!e || !e->owner.empty() || !e->object) return E_FAIL;
    e->owner = who;
    e->object.CopyTo(object);
    return S_OK;
  });
}

// Compares raw interface pointers, so the caller has to pass the pointer that the store holds, as
// ClaimObject returned it. One object may be stored under several names, and each of those entries
// is freed. S_OK says that the object was found, not that it had been claimed.
HRESULT CoZEBUtilities::ReleaseClaim(IUnknown* object) {
  auto lock = LockObject();
  bool any = false;
  for (Entry& e : store_) {
    if (e.object.Get() == object) {
      e.owner.clear();
      any = true;
    }
  }
  return any ? S_OK : E_FAIL;
}

HRESULT CoZEBUtilities::GetObjectOwner(BSTR pattern, BSTR* owner) {
  if (!owner) return E_POINTER;
  return GuardUnexpected([&] {
    const std::string text = platform::BstrToUtf8(pattern);
    auto lock = LockObject();
    Entry* e = ExactMatch(text);
    if (!e) return E_FAIL;
    return platform::Bstr(e->owner).CopyTo(owner);
  });
}

// Typed listeners are called first, then the automation clients, which know this event by dispatch
// id 1 and the removal by 2.
void CoZEBUtilities::FireStored(BSTR name) {
  listeners_.Fire([&](IUtilitiesListener* sink) { return sink->OnObjectStored(name); });
  dispListeners_.Fire(1, platform::BstrToUtf8(name));
}

void CoZEBUtilities::FireRemoved(BSTR name) {
  listeners_.Fire([&](IUtilitiesListener* sink) { return sink->OnObjectRemoved(name); });
  dispListeners_.Fire(2, platform::BstrToUtf8(name));
}

}  // namespace krvutils
