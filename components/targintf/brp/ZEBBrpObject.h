// The breakpoint object a debugger client holds: what every architecture shares
// (CZEBBrpObjectBase), the COM object over an architecture's class (ZEBBrpObjectImpl), and the
// operations each architecture supplies (IsTypeSupported, IsHit, SetOnTarget,
// RemoveFromTarget).
//
// Only its table creates a breakpoint. The table's lock guards the breakpoint's data: every
// client member holds it and answers E_FAIL once the breakpoint has left its table; the table
// holds it while it calls the architecture operations, which therefore do not lock.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "interfaces/ZEBTargIntfBrp.h"
#include "platform/com/Object.h"

class CZEBBrpTableBase;
class CZEBDiagHelper;

class CZEBBrpObjectBase : public platform::ObjectRoot, public IZEBOstrelxBrpObject {
 public:
  // ---- IZEBBrpObject ----
  HRESULT SetType(ULONG type) override;
  HRESULT GetType(ULONG* type) override;
  HRESULT SetDescription(BSTR description) override;
  HRESULT GetDescription(BSTR* description) override;
  HRESULT AddAddress(ULONG address) override;
  HRESULT GetAddressCount(ULONG* count) override;
  HRESULT GetAddress(ULONG index, ULONG* address) override;
  HRESULT HasAddress(ULONG address) override;
  HRESULT RemoveAllAddresses() override;
  HRESULT SetRange(ULONG size) override;
  HRESULT GetRange(ULONG* size) override;
  HRESULT SetDataValue(ULONG value) override;
  HRESULT GetDataValue(ULONG* value) override;
  HRESULT SetDataMask(ULONG mask) override;
  HRESULT GetDataMask(ULONG* mask) override;
  HRESULT SetCondition(IZEBBrpCondition* condition) override;
  HRESULT GetCondition(IZEBBrpCondition** condition) override;
  HRESULT SetPassCount(ULONG passCount, ULONG hitCount) override;
  HRESULT GetPassCount(ULONG* passCount, ULONG* hitCount) override;
  HRESULT Enable(BOOL enable) override;
  HRESULT Delete() override;
  HRESULT Evaluate() override;
  HRESULT GetState(ULONG* state) override;
  HRESULT SetAction(IZEBBrpAction* action) override;
  HRESULT GetAction(IZEBBrpAction** action) override;
  // ---- IZEBOstrelxBrpObject ----
  HRESULT SetSecondaryAddress(ULONG address, ULONG secondary) override;
  HRESULT IsSecondaryAddressActive(ULONG secondary) override;
  HRESULT EnableSecondaryAddress(ULONG secondary, LONG enable) override;
  HRESULT EnableAllSecondaryAddresses(LONG enable) override;

  // ---- the architecture's operations (called under the table's lock; none locks) ----
  virtual BOOL IsTypeSupported(DWORD type) = 0;
  // Whether the core stopped at this breakpoint.
  virtual BOOL IsHit() = 0;
  // Sets every address on the target and records what it set; on failure takes back what it
  // set so far, reports the error and answers FALSE. No addresses: TRUE.
  virtual BOOL SetOnTarget() = 0;
  // Takes back what SetOnTarget recorded.
  virtual BOOL RemoveFromTarget() = 0;
  virtual BOOL CanAddAddress(DWORD address);
  virtual void OnAddressRemoved(DWORD address);
  virtual void OnEnable(BOOL enable);
  // The breakpoint's lines at level 2; nothing for a null log.
  virtual void Dump(CZEBDiagHelper* log);
  // A type change while set marks the breakpoint changed-after-set.
  virtual BOOL MarkChanged();
  // Forgets the diagnostic helper, the context and the table the breakpoint was attached to.
  virtual int Detach() = 0;

  // ---- for the table (under its lock) ----
  CZEBBrpTableBase* GetOwner() const { return m_pOwner.load(); }
  void SetOwner(CZEBBrpTableBase* owner) { m_pOwner.store(owner); }
  // Everything but the action back to a new breakpoint's values.
  void Reset();
  // Counts a hit while the pass count is not reached; FALSE when it is (or is 0).
  BOOL CountHit();
  void ResetHitCount() { m_dwHitCount = 0; }
  DWORD GetStateWord() const { return m_dwState; }
  void SetStateWord(DWORD state) { m_dwState = state; }
  BOOL IsMarkedForRemove() const { return m_bMarkedForRemove; }
  void MarkForRemove() { m_bMarkedForRemove = TRUE; }
  BOOL IsChangedAfterSet() const { return m_bChangedAfterSet; }
  DWORD GetTypeWord() const { return m_dwType; }
  const std::string& GetDescriptionText() const { return m_strDescription; }
  // A code breakpoint at the address.
  BOOL HasCodeAddress(DWORD address) const;
  void GetTypeText(std::string& text) const;
  void GetStateText(std::string& text) const;

  // The last reference goes: every address is reported removed, the condition and action drop.
  void FinalRelease();

 protected:
  CZEBBrpObjectBase() = default;

  // Holds the owner table's lock for a client member; false (nothing held) without owner.
  class Guard {
   public:
    explicit Guard(CZEBBrpObjectBase& object);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    explicit operator bool() const { return m_pTable != nullptr; }

   private:
    CZEBBrpTableBase* m_pTable = nullptr;
  };

  std::atomic<CZEBBrpTableBase*> m_pOwner{nullptr};
  LONG m_nGrowBy = 4;
  DWORD m_dwState = 0;
  BOOL m_bMarkedForRemove = FALSE;
  BOOL m_bChangedAfterSet = FALSE;
  std::vector<DWORD> m_Addresses;
  // Parallel to the addresses when the type has the Ostrelx flag; all ones: none.
  std::vector<DWORD> m_SecAddresses;
  std::vector<LONG> m_SecEnabled;
  std::string m_strDescription;
  DWORD m_dwType = 0;
  DWORD m_dwRange = 0;
  DWORD m_dwDataValue = 0;
  DWORD m_dwDataMask = 0;
  platform::ComPtr<IZEBBrpCondition> m_pCondition;
  // Guarded by the object's own lock: the action members do not take the table's.
  platform::ComPtr<IZEBBrpAction> m_pAction;
  DWORD m_dwPassCount = 0;
  DWORD m_dwHitCount = 0;

 private:
  HRESULT CheckSecondaryMembers() const;
};

// The COM object of an architecture's breakpoint class T (which derives from this over itself).
template <class T>
class ZEBBrpObjectImpl : public CZEBBrpObjectBase {
 public:
  BEGIN_COM_MAP(ZEBBrpObjectImpl)
    COM_INTERFACE_ENTRY2(IZEBBrpObject, IZEBOstrelxBrpObject)
    COM_INTERFACE_ENTRY(IZEBOstrelxBrpObject)
  END_COM_MAP()

  // A new breakpoint of class T with one reference for the caller. E_POINTER for a null out
  // pointer, E_OUTOFMEMORY when it cannot be allocated.
  static HRESULT Create(T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* object = nullptr;
    HRESULT hr = platform::CreateInstance(&object);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_OUTOFMEMORY;
    platform::ComPtr<IZEBBrpObject> itf;
    if (FAILED(object->QueryInterface(IID_IZEBBrpObject, reinterpret_cast<void**>(&itf)))) {
      object->Release();
      return E_NOINTERFACE;
    }
    object->Reset();
    *out = object;
    return S_OK;
  }
};

// The breakpoint class of an architecture that works through a concrete table TTable and a
// context TContext: what the table's AttachBreakpoint hands it.
template <class T, class TTable, class TContext>
class ZEBFamilyBrpObjectImpl : public ZEBBrpObjectImpl<T> {
 public:
  BOOL Attach(CZEBDiagHelper* diag, TContext* context, TTable* table) {
    m_pDiag = diag;
    m_pContext = context;
    m_pTable = table;
    return TRUE;
  }
  int Detach() override {
    m_pDiag = nullptr;
    m_pContext = nullptr;
    m_pTable = nullptr;
    return 0;
  }

 protected:
  CZEBDiagHelper* m_pDiag = nullptr;
  TContext* m_pContext = nullptr;
  TTable* m_pTable = nullptr;
};
