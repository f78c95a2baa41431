// Test equipment: the test family's device access, as a Cortex family reaches its probe. Given a
// setup, connecting loads the client library, starts the server when the setup asks for it,
// opens it and connects the device with a reset; blocks travel as lists on map 0 and single
// words as the client's retried accesses. Disconnecting ends the device, the server the client
// started and the library's use.
#pragma once

#include <memory>
#include <string>

#include "components/targintf/zanclient/ZanClient.h"
#include "framework/header/ZEBDiagHelper.h"

class CTestFamilyZanPort {
 public:
  CTestFamilyZanPort();
  ~CTestFamilyZanPort();
  // S_OK connected; E_FAIL with the client's messages in its diagnostic helper.
  HRESULT Connect(const std::string& apiPath, const CZanSetup& setup);
  HRESULT Disconnect();
  BOOL IsConnected() const { return m_pClient && m_pClient->IsConnected(); }
  uint32_t DeviceId() const { return m_dwDeviceId; }
  // The process of the server the client opened (0 before).
  uint32_t ServerPid() const { return m_dwServerPid; }

  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value);
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value);
  HRESULT WriteBlock(ULONG start, ULONG count, const BYTE* data);
  HRESULT ReadBlock(ULONG start, ULONG count, BYTE* data);

 private:
  HRESULT Lists(uint8_t access, ULONG start, ULONG count, BYTE* data);

  CZEBDiagHelper m_diag;
  std::unique_ptr<CZanClient> m_pClient;
  uint32_t m_dwDeviceId = 0;
  uint32_t m_dwServerPid = 0;
};
