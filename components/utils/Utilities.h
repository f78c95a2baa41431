// "KRV.Utilities.4.5": the utility component's root object, one per process. It makes the
// utility objects from its own class table (the ZEB.* objects are registered nowhere else) and
// keeps a store of named objects that components share by agreeing on a name. A name is either
// plain (no "=") or a list of comma-separated key=value pairs, compared as a set of pairs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "interfaces/ZEBUtilities.h"
#include "platform/com/Com.h"
#include "platform/com/ObjectSafety.h"

namespace krvutils {

// One row of the class table; a row without a creator is a class that this library does not
// make (yet): asking for it fails and stores nothing.
struct UtilityClass {
  GUID clsid;
  const char* progId;
  const char* versionIndependentProgId;
  HRESULT (*create)(IUnknown* outer, REFIID iid, void** object);
};

// The table, in its fixed order (46 rows, no end row).
const std::vector<UtilityClass>& UtilityClasses();

class CoZEBUtilities : public platform::ObjectRoot,
                       public platform::DispatchImpl<DIZEBUtilitiesEx>,
                       public platform::ObjectSafetyImpl<CoZEBUtilities>,
                       public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CoZEBUtilities)
    COM_INTERFACE_ENTRY(DIZEBUtilitiesEx)
    COM_INTERFACE_ENTRY(DIZEBUtilities)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IObjectSafety)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  ~CoZEBUtilities();

  // The class factory's creator: every request gets the one object of the process; an outer
  // object is refused with CLASS_E_NOAGGREGATION.
  static HRESULT CreateSingleton(IUnknown* outer, REFIID iid, void** object);

  // DIZEBUtilities
  HRESULT GetVersion(BSTR* text) override;
  HRESULT CreateObject(VARIANT className, BSTR name, IUnknown** object) override;
  HRESULT GetObject(BSTR name, VARIANT className, IUnknown** object) override;
  HRESULT StoreObject(BSTR name, IUnknown* object) override;
  HRESULT RemoveObject(BSTR name) override;
  // DIZEBUtilitiesEx
  HRESULT Reserved(BSTR name) override;
  HRESULT CreateDispObject(VARIANT className, BSTR name, IDispatch** object) override;
  HRESULT FindObjectName(BSTR pattern, LONG index, BSTR* name) override;
  HRESULT CountObjects(BSTR pattern, LONG* count) override;
  HRESULT IsObjectClaimed(BSTR pattern, VARIANT_BOOL* claimed) override;
  HRESULT ClaimObject(BSTR pattern, BSTR owner, IUnknown** object) override;
  HRESULT ReleaseClaim(IUnknown* object) override;
  HRESULT GetObjectOwner(BSTR pattern, BSTR* owner) override;

  using NameMap = std::map<std::string, std::string>;
  // The pairs of a name: pieces between commas that hold "=", split at the first "="; a later
  // key replaces an earlier one. A plain name has none.
  static NameMap NameMapOf(const std::string& name);
  // "k=v," for every pair in ascending key order.
  static std::string FormatNameMap(const NameMap& map);

 private:
  struct Entry {
    std::string name;
    NameMap map;
    platform::ComPtr<IUnknown> object;
    GUID clsid;
    std::string owner;
  };

  static const UtilityClass* Resolve(const VARIANT& className);
  // The first entry the name finds (pairs when it holds "=", else the name ignoring case); with
  // a filter that entry counts only when it is of that class.
  Entry* Lookup(const std::string& name, const GUID* filter);
  Entry* ExactMatch(const std::string& pattern);
  static bool Contains(const NameMap& held, const NameMap& pattern);
  void FireStored(BSTR name);
  void FireRemoved(BSTR name);

  std::vector<Entry> store_;
  platform::DispEventSource dispListeners_{this, DIID__DUtilitiesListener};
  platform::EventSource<IUtilitiesListener> listeners_{this};
};

}  // namespace krvutils
