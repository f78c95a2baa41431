// TargIntfBaseImpl<T, I>: the aggregation part of a family target interface. The family object T
// (the outer object) creates the generic target interface "KRV.TargIntf.4.5" as its inner object,
// checks its contract version, names it, and later holds the sixteen interfaces of the inner
// object that the family code calls. I is the family's own interface, a base of this template.
//
//   class CoMyTargIntf : public platform::ObjectRoot, ..., public TargIntfBaseImpl<CoMyTargIntf, IMyTargIntf> {
//     HRESULT FinalConstruct() { return CreateInner(kInfo); }      // the inner object, named
//     HRESULT Init() { if (!OuterInit()) return E_FAIL; ... }        // ITargIntfComponent 3
//     HRESULT Detach() { ...; ReleaseInner(); return S_OK; }         // ITargIntfComponent 4
//     void FinalRelease() { DestroyInner(); }
//   };
//
// T provides GetControllingUnknown() (the COM map does) and may hide CloseSetupSheet(sheet) to end
// an open setup sheet as cancelled (ReleaseInner calls it first).
#pragma once

#include <atomic>
#include <type_traits>

#include "framework/base/system/NumberParsing.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBSyncSig.h"
#include "interfaces/ZEBTargIntfArch.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBUserStream.h"
#include "platform/com/Com.h"
#include "platform/com/StdInterfaces.h"

// What the template hands the inner object.
struct TargIntfBaseIdentity {
  const char* componentName;  // IBaseCompInit's name, also the diagnostic helper's source
  const char* description;
  const char* version;  // the version text, also written by OuterInit at trace level
};

// How a family object creates its inner object (tests hand in their own).
using TargIntfInnerCreator = HRESULT (*)(IUnknown* outer, IUnknown** inner);

inline HRESULT CreateGenericTargIntfByProgId(IUnknown* outer, IUnknown** inner) {
  CLSID clsid{};
  if (const HRESULT hr = CLSIDFromProgID(platform::Bstr("KRV.TargIntf.4.5").Get(), &clsid); FAILED(hr)) return hr;
  return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(inner));
}

// The sixteen interfaces of the inner object a family object holds, in the order they are asked
// for: the one list (X(interface, member)) that the holder's members, its query and its release are
// made from.
#define KRV_TARGINTF_INNER_INTERFACES(X)  \
  X(ITargIntfBase, m_pBase)               \
  X(IProgExecTime, m_pExecTime)           \
  X(IOstrelxTargIntfBase, m_pOstrelxBase) \
  X(IZircelTargIntfBase, m_pZircelBase)   \
  X(IPVXTargIntfBase, m_pPvxBase)         \
  X(IGTMTargIntfBase, m_pGtmBase)         \
  X(IArmTargIntfBase, m_pArmBase)         \
  X(IPpcTargIntfBase, m_pPpcBase)         \
  X(IEtpuTargIntfBase, m_pEtpuBase)       \
  X(ISuperHTargIntfBase, m_pSuperHBase)   \
  X(ITargIntfContext, m_pContext)         \
  X(ITargIntfBrpTable, m_pBrpTable)       \
  X(ITargIntfUserStream, m_pUserStream)   \
  X(ITargIntfAsyncHelper, m_pAsyncHelper) \
  X(ITargIntfDbgSrvProps, m_pDbgSrvProps) \
  X(ITargIntfSyncSigSetup, m_pSyncSigSetup)

// The holder of those interfaces, a base of every family object (through TargIntfBaseImpl, or of
// its own).
struct TargIntfInnerInterfaces {
#define KRV_TARGINTF_INNER_MEMBER(I, member) platform::ComPtr<I> member;
  KRV_TARGINTF_INNER_INTERFACES(KRV_TARGINTF_INNER_MEMBER)
#undef KRV_TARGINTF_INNER_MEMBER

  // Asks `inner` for each in order; false at the first one missing (those obtained stay held
  // until ReleaseInnerInterfaces).
  bool QueryInnerInterfaces(IUnknown* inner) {
    if (!inner) return false;
    const auto query = [inner](auto& slot) {
      using Q = std::remove_reference_t<decltype(*slot.Get())>;
      slot = nullptr;
      return SUCCEEDED(inner->QueryInterface(platform::IidOf<Q>(), reinterpret_cast<void**>(&slot))) && slot;
    };
#define KRV_TARGINTF_INNER_QUERY(I, member) query(member)&&
    return KRV_TARGINTF_INNER_INTERFACES(KRV_TARGINTF_INNER_QUERY) true;
#undef KRV_TARGINTF_INNER_QUERY
  }

  void ReleaseInnerInterfaces() {
#define KRV_TARGINTF_INNER_RELEASE(I, member) member = nullptr;
    KRV_TARGINTF_INNER_INTERFACES(KRV_TARGINTF_INNER_RELEASE)
#undef KRV_TARGINTF_INNER_RELEASE
  }
};

template <class T, class I>
class TargIntfBaseImpl : public I, public IOleCommandTarget, public TargIntfInnerInterfaces {
 public:
  // The generic interface's state and services (ITargIntfBase), the one most calls go to.
  ITargIntfBase* Base() const { return m_pBase.Get(); }
  CZEBDiagHelper& Diag() { return m_diag; }

  // QueryInterface on the inner object; a failure is thrown as its HRESULT.
  void QueryInner(REFIID iid, void** object) {
    if (!object) throw static_cast<HRESULT>(E_POINTER);
    *object = nullptr;
    const HRESULT hr = m_pInner ? m_pInner->QueryInterface(iid, object) : E_NOINTERFACE;
    if (FAILED(hr)) throw hr;
  }

  // The text as a number, else as a symbol of the debug server; FALSE when neither gives a value.
  BOOL GetAddress(const char* text, ULONG* address) {
    if (!text || !address) return FALSE;
    LONG value = 0;
    if (StrVal(text, &value, NumTypeDetect)) {
      *address = static_cast<ULONG>(value);
      return TRUE;
    }
    if (!m_pBase) return FALSE;
    try {
      ULONG resolved = 0;
      if (m_pBase->ResolveAddress(text, &resolved) != S_OK) return FALSE;
      *address = resolved;
      return TRUE;
    } catch (...) {
      return FALSE;
    }
  }

  // The setup sheet the object has open (ended as cancelled by ReleaseInner).
  void SetSetupSheet(HWND sheet) { m_hSetupSheet = sheet; }
  HWND GetSetupSheet() const { return m_hSetupSheet; }

  // The GUI frame forwards of ITargIntfComponent 9 and 10; the family has no GUI item list here.
  HRESULT InitGuiFrame(IUnknown*, IUnknown*) { return S_OK; }
  HRESULT StoreGuiSettings() { return S_OK; }

  // IOleCommandTarget: the family's commands come with its GUI item list, which it has not.
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return OLECMDERR_E_UNKNOWNGROUP; }
  HRESULT Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) override { return OLECMDERR_E_UNKNOWNGROUP; }

  // How objects of T create their inner object (null: by ProgID).
  static void SetInnerCreator(TargIntfInnerCreator creator) {
    s_innerCreator = creator ? creator : &CreateGenericTargIntfByProgId;
  }

 protected:
  TargIntfBaseImpl(const char* componentName, const GUID* errorSource)
      : m_diag(nullptr, componentName, errorSource) {}

  // The inner object with the object as its controlling unknown, its contract version checked
  // (kTargIntfContractVersion) and its name, description and version set. An inner object without
  // the handshake is taken as it is.
  HRESULT CreateInner(const TargIntfBaseIdentity& identity) {
    m_identity = identity;
    IUnknown* outer = static_cast<T*>(this)->GetControllingUnknown();
    if (const HRESULT hr = s_innerCreator.load()(outer, &m_pInner); FAILED(hr)) return hr;
    if (!m_pInner) return E_FAIL;
    platform::ComPtr<IBaseCompInit> init;
    if (SUCCEEDED(m_pInner->QueryInterface(IID_PPV_ARGS(&init))) && init) {
      if (init->CheckVersion(kTargIntfContractVersion) != S_OK) return E_FAIL;
      init->SetName(identity.componentName);
      init->SetDescription(identity.description);
      init->SetVersion(identity.version);
    }
    return S_OK;
  }

  // The sixteen inner interfaces, in their order; FALSE at the first one missing (those obtained
  // stay held until ReleaseInner).
  BOOL OuterInit() {
    if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "Outer-Init(), Version %s", m_identity.version);
    return QueryInnerInterfaces(m_pInner.Get()) ? TRUE : FALSE;
  }

  // Ends an open setup sheet as cancelled, then lets go of the sixteen inner interfaces.
  void ReleaseInner() {
    if (m_hSetupSheet) {
      static_cast<T*>(this)->CloseSetupSheet(m_hSetupSheet);
      m_hSetupSheet = nullptr;
    }
    ReleaseInnerInterfaces();
  }

  // The inner object itself (destruction only, after ReleaseInner).
  void DestroyInner() { m_pInner = nullptr; }

  // The default: an open sheet is only forgotten.
  void CloseSetupSheet(HWND) {}

  CZEBDiagHelper m_diag;
  TargIntfBaseIdentity m_identity{"", "", ""};
  platform::ComPtr<IUnknown> m_pInner;
  HWND m_hSetupSheet = nullptr;

 private:
  static inline std::atomic<TargIntfInnerCreator> s_innerCreator{&CreateGenericTargIntfByProgId};
};
