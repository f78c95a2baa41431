/*
 * Reaches a device through the Zan client on behalf of the test family. Connect builds the client
 * and must succeed before an access, since each access first checks the connection and otherwise
 * returns E_FAIL. Single values go through the client's sized reads and writes, while both block
 * calls share Lists, which cuts the data into batches of list entries.
 */
#include "components/targintf/tests/TestFamilyZan.h"

#include <algorithm>

#include "components/targintf/zanclient/ZanApiLayer.h"
#include "components/targintf/zanclient/ZanListBatch.h"

namespace {

constexpr uint32_t kListTimeoutMs = 5000;
constexpr ULONG kEntryBytes = 1024;

}  // namespace

CTestFamilyZanPort::CTestFamilyZanPort() : m_diag(nullptr, "testtarg", nullptr) {}

CTestFamilyZanPort::~CTestFamilyZanPort() { Disconnect(); }

HRESULT CTestFamilyZanPort::Connect(const std::string& apiPath, const CZanSetup& setup) {
  // An earlier session is ended first, so calling Connect again is allowed. If a later step fails,
  // m_pClient stays set until the next Connect, Disconnect or the destructor cleans it up.
  Disconnect();
  m_pClient = std::make_unique<CZanClient>(&m_diag);
  if (!m_pClient->Init(apiPath.c_str(), nullptr)) return E_FAIL;
  // The result is not looked at; OpenServer decides whether there is a server to use.
  if (setup.GetTryStartServer()) m_pClient->StartServer(setup);
  if (!m_pClient->OpenServer(setup)) return E_FAIL;
  m_dwServerPid = m_pClient->Servers().servers[m_pClient->SelectedServer()].pid;
  return m_pClient->ConnectDevice(1, 0, &m_dwDeviceId) ? S_OK : E_FAIL;
}

HRESULT CTestFamilyZanPort::Disconnect() {
  if (!m_pClient) return S_OK;
  m_pClient->DisconnectDevice();
  m_pClient->KillServer();
  m_pClient->Exit();
  m_pClient.reset();
  return S_OK;
}

HRESULT CTestFamilyZanPort::WriteMem(ULONG mode, ULONG address, ULONG value) {
  if (!IsConnected()) return E_FAIL;
  BOOL done = FALSE;
  // Only the low byte of mode selects the width: 1 is a byte, 2 a half word and anything else a
  // full word, so 0x101 is a byte access.
  switch (mode & 0xFF) {
    case 1: done = m_pClient->WriteU8(0, address, static_cast<uint8_t>(value), TRUE); break;
    case 2: done = m_pClient->WriteU16(0, address, static_cast<uint16_t>(value), TRUE); break;
    default: done = m_pClient->WriteU32(0, address, value, TRUE); break;
  }
  return done ? S_OK : E_FAIL;
}

HRESULT CTestFamilyZanPort::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  if (!IsConnected()) return E_FAIL;
  BOOL done = FALSE;
  switch (mode & 0xFF) {
    case 1: {
      uint8_t v = 0;
      // The caller's value is written only after a successful read.
      if ((done = m_pClient->ReadU8(0, address, &v))) *value = v;
      break;
    }
    case 2: {
      uint16_t v = 0;
      if ((done = m_pClient->ReadU16(0, address, &v))) *value = v;
      break;
    }
    default: {
      uint32_t v = 0;
      if ((done = m_pClient->ReadU32(0, address, &v))) *value = v;
      break;
    }
  }
  return done ? S_OK : E_FAIL;
}

// The block in entries of at most 1 KiB, a batch of lists at a time.
HRESULT CTestFamilyZanPort::Lists(uint8_t access, ULONG start, ULONG count, BYTE* data) {
  if (!IsConnected()) return E_FAIL;
  auto batch = std::make_unique<CZanListBatch>();
  ULONG offset = 0;
  while (offset < count) {
    batch->Reset(m_pClient->Port(), kListTimeoutMs);
    BOOL full = FALSE;
    ULONG first = offset;
    while (offset < count && !full) {
      // 2500 bytes become entries of 1024, 1024 and 452.
      const ULONG n = std::min(count - offset, kEntryBytes);
      batch->AddEntry(0, access, 0, start + offset, 0, static_cast<uint16_t>(n), data + offset, FALSE, &full);
      offset += n;
    }
    zan_error_word error = 0;
    batch->SendAll(nullptr, &error);
    uint32_t bytes = 0;
    BOOL condition = TRUE;
    batch->WaitAll(&bytes, &error, &condition);
    // A reported device reset alone is tolerated. The byte count must match this batch exactly; on
    // failure, earlier batches have already been transferred.
    if ((error & ~ZAN_ERR_DEVICE_RESET) != 0 || bytes != offset - first) return E_FAIL;
  }
  return S_OK;
}

HRESULT CTestFamilyZanPort::WriteBlock(ULONG start, ULONG count, const BYTE* data) {
  return Lists(ZAN_OP_WRITE, start, count, const_cast<BYTE*>(data));
}

HRESULT CTestFamilyZanPort::ReadBlock(ULONG start, ULONG count, BYTE* data) {
  return Lists(ZAN_OP_READ, start, count, data);
}
