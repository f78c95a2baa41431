// The 16-bit members of the breakpoint family. A software breakpoint the family refuses becomes a
// hardware breakpoint as a whole (unless NoConv); each code address may carry a secondary address
// set as a second software breakpoint; hardware and data settings are only forgotten, never
// removed through the family; data breakpoints are set as ranges only. Settings are logged from
// log level 50.
#pragma once

#include <vector>

#include "components/targintf/brp/OstrelxCtxObject.h"
#include "components/targintf/brp/ZEBBrpTable.h"

class COstrelxBrpTable;

class CoOstrelxBrpObject : public ZEBFamilyBrpObjectImpl<CoOstrelxBrpObject, COstrelxBrpTable, CoOstrelxCtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoOstrelxBrpObject)

  // What the family offers for the kind.
  BOOL IsTypeSupported(DWORD type) override;
  BOOL IsHit() override;
  BOOL SetOnTarget() override;
  BOOL RemoveFromTarget() override;

  // A software setting: where, the instruction it replaced and whether it is in place.
  struct SwRecord {
    DWORD address = 0;
    DWORD saved = 0;
    BOOL set = FALSE;
  };
  const std::vector<SwRecord>& GetSwRecords() const { return m_SwRecords; }
  const std::vector<SwRecord>& GetSecondarySwRecords() const { return m_SecSwRecords; }
  LONG GetDataHandle() const { return m_lDataHandle; }

 private:
  // Takes back every software setting the records hold.
  void RemoveSoftware();
  // One software setting into a record: 1 set, 0 refused, -1 failed.
  int SetSoftware(DWORD address, DWORD type, SwRecord& record);
  void LogSet(const char* what, DWORD address, BOOL withDescription);
  BOOL FailSoftware(DWORD address, BOOL withDescription);
  BOOL FailHardware(DWORD address);

  LONG m_lDataHandle = -1;
  std::vector<SwRecord> m_SwRecords;
  std::vector<SwRecord> m_SecSwRecords;
  // The type word the software settings were made with; removal hands the family the same.
  DWORD m_dwSwType = 0;
};

class COstrelxBrpTable : public CZEBFamilyBrpTable<COstrelxBrpTable, CoOstrelxBrpObject, CoOstrelxCtxObject> {
 public:
  COstrelxBrpTable(CZEBDiagHelper* diag, CoOstrelxCtxObject* context) : CZEBFamilyBrpTable(diag, context, 2) {}

  // FALSE without the software interface or when it answers E_FAIL; otherwise set is 1 only for
  // S_OK (any other answer: the family refused the address).
  BOOL SetSw(DWORD address, DWORD type, ULONG* saved, BOOL* set);
  // TRUE unless the software interface is missing or answers E_FAIL.
  BOOL RemoveSw(DWORD address, DWORD type, DWORD saved);
  // The hardware interface's set; the family's handle is not kept.
  HRESULT SetHwCode(DWORD address, DWORD type);
  HRESULT IsHwHit() { return IsHwBreakpointHit(0); }

  // The family's commit first: anything but S_OK sets nothing.
  BOOL SetAll(DWORD userBreakpoints) override;
  // Every breakpoint off the target; the answer is the family's commit.
  BOOL RemoveAll() override;
};
