/*
 * Drives a 16-bit target through the ZAN API: it finds a server, opens a probe port, attaches to
 * the device and then reads, writes, runs and halts the core by lists of register and memory
 * transactions. Connect goes through ChooseServer, ConnectDevice and BringUp, which leaves the
 * core halted with its context read; Disconnect and Close undo this in the reverse order. Target
 * accesses end in ExchangeList, mostly by way of Read16, Write16 and the block methods. The cached
 * debug status, companion and qualifier words, refreshed by CheckConnection, tell the other
 * methods whether the core is halted. Register context, trap vectors and stream rings depend on
 * that state, so a halt must be seen before they are used.
 */
#include "targintf/ostrel/ZanOstrelV2TargetPort.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "components/targintf/zanclient/ZanApiLayer.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/controls/VersionNumber.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBDataUtils.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "targintf/common/ZEBTargInitCmdList.h"
#include "targintf/ostrel/Setup.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

const uint32_t kOstrelZeroKey[4] = {0, 0, 0, 0};

// The break trigger image: all zero except w3, w10 and w11.
void OstrelBreakImage(WORD* image) {
  std::fill(image, image + 16, WORD{0});
  // The indexes are those WriteTriggerRegisters takes: w3 is the control word it writes last, w10
  // and w11 form its last select and data pair. With these values the select word becomes (0x00FF
  // & 0x80FF) | 0x500 = 0x05FF and the data word 0xFFFE.
  image[3] = 0x0409;
  image[10] = 0xFFFE;
  image[11] = 0x00FF;
}

// The result marker in runs: a set flag marks an invalid byte.
void MarkOstrelBytes(IZEBFlagArray* marker, const std::vector<bool>& invalid) {
  if (!marker) return;
  // Each turn takes the longest run of equal flags and passes it on with one call. For {valid,
  // valid, invalid, invalid, valid} the calls are Clear 2, Set 2, Clear 1. An empty vector makes
  // no call.
  size_t i = 0;
  while (i < invalid.size()) {
    size_t j = i;
    while (j < invalid.size() && invalid[j] == invalid[i]) ++j;
    const ULONG n = static_cast<ULONG>(j - i);
    if (invalid[i])
      marker->SetNextFlags(n);
    else
      marker->ClearNextFlags(n);
    i = j;
  }
}

// A 16-bit word as the target holds it, low byte first.
void PutWord(BYTE* at, WORD value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}

// Widths other than 1 and 2 count as 4 bytes, the same fallback ReadValue and WriteValue use when
// they choose the transfer size.
DWORD OstrelWidthMask(DWORD width) { return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu; }

}  // namespace

// StartMonitorExtension writes these 16 bytes to the configured stub address and then points the
// instruction pointer at them.
const BYTE CZanOstrelV2TargetPort::kMonExtStub[16] = {0xA5, 0x5A, 0xA5, 0xA5, 0xEC, 0x04, 0xBB, 0x01,
                                                      0x8C, 0x00, 0xEC, 0xF0, 0xEC, 0xF1, 0xDB, 0x00};

// The port brings its own context and register bank records, so the base class gets them before
// any method can fill or read them.
CZanOstrelV2TargetPort::CZanOstrelV2TargetPort(CSetup* setup, CInfo* info) : COstrelV2TargetPort(setup, info) {
  SetContextRecord(m_ownContext);
  SetRegBankRecord(m_ownRegBank);
}

CZanOstrelV2TargetPort::~CZanOstrelV2TargetPort() { Close(); }

// The client is made on first use with the owner pointer of that moment, and again after Close has
// dropped it. Code that must not create one, such as Close, looks at m_pClient directly.
CZanClient& CZanOstrelV2TargetPort::Client() {
  if (!m_pClient) m_pClient = std::make_unique<CZanClient>(m_pOwner);
  return *m_pClient;
}

// ---------------------------------------------------------------- helpers

BOOL CZanOstrelV2TargetPort::Report(const char* text) {
  // The text is passed as an argument of "%s", so a percent sign in it is printed and not taken as
  // a format. The result is always FALSE, which lets callers write "return Report(...)".
  if (m_pOwner) m_pOwner->FormatError("%s", E_FAIL, 0, text);
  return FALSE;
}

void CZanOstrelV2TargetPort::Pause(DWORD ms) {
  // A sleep function that has been set replaces the real wait, so all pauses of the port have to
  // go through here.
  if (m_sleep)
    m_sleep(ms);
  else
    Sleep(ms);
}

void CZanOstrelV2TargetPort::SetRunIndicator(BOOL on) {
  if (!m_pPort) return;
  // The error word is dropped on purpose of the flow: the indicator only shows the state, and a
  // failure to switch it must not fail a run or a halt.
  zan_error_word error = 0;
  zan_set_run_led(m_pPort, on, &error);
}

// Sends a list of one entry and waits for its end, so the caller's buffer may be a local variable.
// The result keeps a list that could not be sent apart from one that was sent but failed on the
// target.
CZanOstrelV2TargetPort::Xfer CZanOstrelV2TargetPort::Exchange(uint8_t op, uint8_t map, DWORD address, void* data,
                                                              uint16_t count, BOOL read, BOOL reportWait) {
  zan_transaction entry;
  SetEntry(&entry, op, map, address, data, count);
  return ExchangeList(&entry, 1, read, reportWait);
}

void CZanOstrelV2TargetPort::SetEntry(zan_transaction* entry, uint8_t op, uint8_t map, DWORD address, void* data,
                                      uint16_t count) {
  // The op code carries two fields: the low two bits give the direction and bits 2 and 3 the
  // access size. Reads here use 0, 4 and 8, writes 1, 5 and 9 for 1, 2 and 4 bytes; op 5 splits
  // into 1 and 4.
  zan_set_entry(entry, map, op & 3, op & 0x0C, address, count, data);
}

// The server runs every entry of a list, one after another, also behind one that failed; the
// list's error word is that of all of them.
CZanOstrelV2TargetPort::Xfer CZanOstrelV2TargetPort::ExchangeList(zan_transaction* entries, uint8_t count, BOOL read,
                                                                  BOOL reportWait, zan_error_word* waitError) {
  const zan_api_table* api = Api();
  // Without library or port this counts as a send failure, which callers treat as final and not as
  // a bad address.
  if (!api || !m_pPort) return Xfer::kSendFailed;
  zan_list list;
  list.count = count;
  list.entries = entries;
  zan_error_word error = 0;
  // Reads go again while the device's data part failed; writes are never repeated.
  for (int attempt = 0; attempt < (read ? 3 : 1); ++attempt) {
    // The error word is cleared before each call so that CheckResult judges that call alone and
    // not a leftover of the previous attempt.
    error = 0;
    api->send_list(m_pPort, &list, &error);
    if (!Client().CheckResult(error, "send_list", TRUE)) return Xfer::kSendFailed;
    error = 0;
    zan_wait_list_or_cancel(api, m_pPort, kWaitMs, &list, &error);
    // The comparison is for equality: a read is repeated only for a data error alone or together
    // with a reset. Any further bit, and success too, ends the loop; after the third attempt the
    // last error stands.
    if (error != ZAN_ERR_DEVICE_DATA && error != (ZAN_ERR_DEVICE_DATA | ZAN_ERR_DEVICE_RESET)) break;
  }
  // The raw word is handed out only once a wait was made. After a failed send the caller's
  // variable keeps its value, so it has to be initialised.
  if (waitError) *waitError = error;
  return Client().CheckResult(error, "wait_list", reportWait) ? Xfer::kOk : Xfer::kWaitFailed;
}

BOOL CZanOstrelV2TargetPort::IsLost() {
  // Only a core last seen as halted can be reported as lost, because a running one may refuse an
  // access while the connection still stands. CheckConnection reads the status again, so this call
  // can also change the cached state.
  if (IsHalted() && !CheckConnection()) {
    Report("Connection to target lost !");
    return TRUE;
  }
  return FALSE;
}

BOOL CZanOstrelV2TargetPort::Read16(DWORD address, WORD* value) {
  DWORD v = 0;
  BOOL ok = FALSE;
  // Both results are needed: ReadValue returns TRUE with ok FALSE when only this address failed
  // and the target still answers. On failure the caller's word is left as it was.
  if (!ReadValue(2, 0, address, &v, &ok) || !ok) return FALSE;
  *value = static_cast<WORD>(v);
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::Write16(DWORD address, WORD value) {
  BOOL ok = FALSE;
  // The full mask avoids the read before the write, and the width carries no protection flag.
  // ProtectedWrite16 relies on that, since a flagged width would lead from WriteValue back into
  // it.
  return WriteValue(2, 0, address, value, 0xFFFFFFFF, &ok) && ok;
}

// ---------------------------------------------------------------- library, servers, device

BOOL CZanOstrelV2TargetPort::LoadApiLibrary() {
  const std::string path = m_pSetup->m_zanDllPath.GetItemValue();
  std::string version;
  if (!Client().LoadApi(path.c_str(), &version)) {
    Client().UnloadApi();
    if (m_pOwner) m_pOwner->FormatError("Failed to load ZAN API DLL '%s' !", E_FAIL, 0, path.c_str());
    return FALSE;
  }
  // The word "unknown" also switches off the version comparison below, which needs a real version
  // string.
  m_strLibraryVersion = version.empty() ? std::string("unknown") : version;
  if (m_pOwner && m_pOwner->IsLogLevel(50)) {
    m_pOwner->Printf("ZAN API DLL '%s' (v%s) loaded", path.c_str(), m_strLibraryVersion.c_str());
    if (m_strLibraryVersion != "unknown" &&
        MfcExt::CVersionNumber(m_strLibraryVersion.c_str()).Compare(kExpectedApiVersion) < 0)
      m_pOwner->WarningPrintf("Unexpected version of ZAN API DLL (v%s expected) !", kExpectedApiVersion);
  }
  Pause(100);
  // The library must be initialised before any other of its calls; ChooseServer is the first to
  // use it after this.
  const zan_client_info client = zan_suite_client_info();
  zan_error_word error = 0;
  Api()->init(&client, &error);
  if (!Client().CheckResult(error, "init", TRUE)) {
    Report("Failed to init ZAN API !");
    return FALSE;
  }
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ChooseServer(BOOL* found) {
  *found = FALSE;
  // The return value and *found say different things: FALSE is a reported failure that ends the
  // connect, while TRUE with *found FALSE means that no usable server was listed, so that Connect
  // may start one. The old list is emptied first so that no server of an earlier call remains.
  m_servers = zan_server_list{};
  const std::string host = m_pSetup->IsLocalHost() ? std::string("localhost") : m_pSetup->m_zanHost.GetItemValue();
  zan_error_word error = 0;
  Api()->get_zan_servers(host.c_str(), &m_servers, &error);
  if (Client().CheckForeignBroker(error, m_pSetup->IsLocalHost())) return FALSE;
  // No broker on this machine is no server found: the connect starts one (which starts the broker).
  if ((error & ZAN_ERR_ZANHPAS) && m_pSetup->IsLocalHost()) {
    m_servers = zan_server_list{};
    return TRUE;
  }
  if (!Client().CheckResult(error, "get_zan_servers", TRUE)) return Report("Failed enumerate ZAN servers !");
  // The reported count is cut to the size of the array, so the loop and the index check below
  // cannot run past it.
  const int count = static_cast<int>(std::min<uint32_t>(m_servers.count, ZAN_MAX_SERVERS));
  const int selection = m_pSetup->m_zanSrvSel.GetItemValue();
  int chosen = -1;
  // A selection of -1 takes the first server that has a JTAG port. A fixed selection is an index
  // into the list and is taken as it is; with two servers, 0 and 1 are accepted and 2 ends as not
  // found.
  if (selection == -1) {
    for (int i = 0; i < count && chosen < 0; ++i)
      if (m_servers.servers[i].port_count[ZAN_PORT_JTAG] != 0) chosen = i;
  } else if (selection >= 0 && selection < count) {
    chosen = selection;
  }
  if (chosen < 0) return TRUE;
  m_nServerIndex = chosen;
  m_byPortType = ZAN_PORT_JTAG;
  *found = TRUE;
  if (m_pOwner && m_pOwner->IsLogLevel(50)) {
    const zan_server_info& s = m_servers.servers[chosen];
    m_pOwner->Printf("ZAN server version information ...");
    m_pOwner->Printf("  Server name:         %s", zan_text(s.name).c_str());
    m_pOwner->Printf("  Server manufacturer: %s", zan_text(s.vendor).c_str());
    m_pOwner->Printf("  Server version:      v%d.%d", s.server_version[0], s.server_version[1]);
    m_pOwner->Printf("  ZAN-API version:     v%d.%d", s.api_version[0], s.api_version[1]);
    m_pOwner->Printf("  Server lib version:  v%d.%d", s.library_version[0], s.library_version[1]);
  }
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ConnectDevice(DWORD mode) {
  const zan_api_table* api = Api();
  const zan_server_info server = m_servers.servers[m_nServerIndex];
  // Mode 1 asks for a reset with the core halted, which ResetTarget uses; every other mode
  // attaches without a reset.
  uint32_t option = mode == 1 ? ZAN_DIO_RESET_AND_HALT : ZAN_DIO_HOT_ATTACH;
  for (int attempt = 0; attempt < 3; ++attempt) {
    zan_error_word error = 0;
    uint32_t key[4];
    zan_process_key(key);
    m_pPort = api->open_port(nullptr, &server, key, &error);
    // Failures of the single steps are not reported, because a later attempt may still succeed.
    // The user gets one message after the third.
    if (!Client().CheckResult(error, "open_port", FALSE) || !m_pPort) {
      m_pPort = nullptr;
      // Another program's job holds the server: trying again would not change that.
      if (error & ZAN_ERR_SERVER_LOCKED) return Client().RecordInUse(server);
      continue;
    }
    bool ok = true;
    error = 0;
    api->map_port(m_pPort, 0, m_byPortType, static_cast<uint8_t>(m_pSetup->m_zanPortSel.GetItemValue()), &error);
    ok = Client().CheckResult(error, "map_port", FALSE);
    if (ok) {
      // The steps build on each other: the port is mapped, then the device is connected, then
      // initialised. The first failure skips the rest and goes to the close at the end of the
      // attempt.
      zan_device_info info;
      error = 0;
      api->connect_to_device(m_pPort, 0, &info, &error);
      ok = Client().CheckResult(error, "connect_to_device", FALSE);
      if (ok) m_jtag.m_dwJtagId = info.id0;
    }
    if (ok) {
      error = 0;
      api->init_device(m_pPort, kOstrelZeroKey, option, &error);
      ok = Client().CheckResult(error, "init_device", FALSE);
      if (!ok) {
        // When the device refuses access, the next attempt waits half a second and attaches hot.
        // This holds for mode 1 too, so a connect that asked for a reset can succeed without one;
        // BringUp then breaks the core if it is still running.
        if (error == ZAN_ERR_DEVICE_ACCESS || error == (ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS)) {
          Pause(500);
          option = ZAN_DIO_HOT_ATTACH;
        }
        // By now the device is connected, so lists are cancelled and the device is disconnected
        // before the port closes, the same order as in Disconnect.
        zan_error_word own = 0;
        api->cancel_lists(m_pPort, kWaitMs, &own);
        own = 0;
        api->disconnect_device(m_pPort, &own);
      }
    }
    if (ok) return TRUE;
    zan_error_word own = 0;
    api->close_port(m_pPort, &own);
    // Each attempt opens a port of its own, and the null pointer keeps the access methods from
    // using the closed one.
    m_pPort = nullptr;
  }
  return Report("Failed to connect target device !");
}

BOOL CZanOstrelV2TargetPort::BringUp() {
  // Must be set before the first access, because ReadValue and WriteValue refuse to work without
  // it. It also tells Disconnect that there is a device to disconnect and not just a port to
  // close.
  m_bDeviceConnected = TRUE;
  m_jtag.SetVoltageWord(0);
  // The JTAG clock: 0 asks for 1.5 MHz, from 100 on the value is in kHz, below in MHz.
  const DWORD maxClk = m_pSetup->m_maxJtagClk.GetItemValue();
  // For example 5 gives 5,000,000 Hz, 99 gives 99,000,000 Hz and 2500 gives 2,500,000 Hz.
  const uint32_t hz = maxClk == 0 ? 1500000u : maxClk >= 100 ? maxClk * 1000u : maxClk * 1000000u;
  uint32_t oldHz = 0, nowHz = 0;
  zan_error_word error = 0;
  zan_set_tck_frequency(m_pPort, hz, &oldHz, &nowHz, &error);
  // Kept in kHz is the frequency the probe reports back, which can differ from the one asked for.
  m_jtag.m_dwUsedJtagClk = nowHz / 1000;
  zan_ecf_name_info name;
  zan_ecf_info hw;
  error = 0;
  zan_read_ecf_info(m_pPort, &name, &hw, &error);
  m_strProbeDescription = zan_text(hw.name);
  // Fills the cached debug status first; IsHalted in the next step has nothing current to go by
  // without it. The core has to be halted before ReadContext further down, which refuses a running
  // one.
  if (!CheckConnection()) return Report("Can't determine target state !");
  if (!IsHalted() && !BreakSequence()) return Report("Can't break user application !");
  // An empty list is skipped, but a command that fails ends the connect, unlike the on-start and
  // on-halt lists, whose results are ignored.
  if (m_pSetup->m_execInitCmds.GetItemValue() && m_pSetup->m_initScript.GetInitCmdList().GetSize() > 0 &&
      !ExecuteCmdList(m_pSetup->m_initScript.GetInitCmdList()))
    return Report("Executing init commands failed !\nPlease check init commands !");
  if (m_bFamilyVariant) {
    const DWORD kHz = m_pSetup->m_setClockOnReset.GetItemValue();
    if (kHz != 0) {
      tagOstrelClockParams params;
      // Without an information object the oscillator value passed on is 0.
      const DWORD osc = m_pInfo ? m_pInfo->m_extClock.GetItemValue() : 0;
      // The programming's result does not decide the connect.
      if (CalcClockParams(kHz * 1000, osc, &params))
        ProgramClock(params);
      else if (m_pOwner)
        m_pOwner->WarningPrintf("Failed to prepare PLL init sequence --> 'Set clock on reset' skipped !");
    }
  } else if (m_pSetup->m_setPllOnReset.GetItemValue() != 0) {
    ProtectedWrite16(kOldClock, static_cast<WORD>(m_pSetup->m_setPllOnReset.GetItemValue()));
    Pause(100);
  }
  if (!Read16(kChipId, &m_wChipId) || !Read16(kManufId, &m_wManufId)) return Report("Failed to read contoller ID !");
  if (!ReadContext()) return Report("Can't get user application context !");
  // The mask clears bit 5 whatever the setup holds, so 0x003F is written as 0x001F. A failure of
  // this write does not fail the connect.
  if (!m_bFamilyVariant) Write16(kOpsen, static_cast<WORD>(m_pSetup->m_opsenVal.GetItemValue() & 0xFFDF));
  if (m_pInfo) {
    m_pInfo->m_numOfSimioChannels.SetVariable(1);
    m_pInfo->m_extCurrSupported.SetVariable(FALSE);
    m_pInfo->m_ptmSupported.SetVariable(FALSE);
  }
  SetRunIndicator(!IsHalted());
  // Set as the last step, so a bring-up that failed earlier leaves the flag FALSE, as Connect or
  // Disconnect set it.
  m_bBaseConnected = TRUE;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::Connect(DWORD mode, BOOL* out) {
  if (out) *out = FALSE;
  m_bBaseConnected = FALSE;
  if (!m_pSetup) return FALSE;
  // The library is loaded once and stays for later connects; Disconnect keeps it and only Close
  // gives it up.
  if (!Api() && !LoadApiLibrary()) return FALSE;
  BOOL found = FALSE;
  if (!ChooseServer(&found)) return FALSE;
  if (!found) {
    // A server is started only on this machine and only if the setup allows it. The list is then
    // read again, because the new server has to be chosen from it like any other.
    if (m_pSetup->IsLocalHost() && m_pSetup->m_zanTryStartSrv.GetItemValue()) {
      if (!Client().StartServer(*m_pSetup)) return Report("No JTAG ZAN server found !");
      if (!ChooseServer(&found)) return FALSE;
    }
    // Still without a server, the client may find that an unlisted one is in use and record that;
    // the general message is then left out.
    if (!found && Client().RecordUnlistedServerInUse(*m_pSetup)) return FALSE;
    if (!found) return Report("No JTAG ZAN server found !");
  }
  if (!ConnectDevice(mode)) return FALSE;
  return BringUp();
}

void CZanOstrelV2TargetPort::Disconnect() {
  const zan_api_table* api = Api();
  if (api && m_pPort) {
    zan_error_word error = 0;
    // The device goes before the port, since both calls need the open port. Errors are checked
    // without a report, so a target that has gone away does not stop the teardown.
    if (m_bDeviceConnected) {
      api->cancel_lists(m_pPort, kWaitMs, &error);
      Client().CheckResult(error, "cancel_lists", FALSE);
      error = 0;
      api->disconnect_device(m_pPort, &error);
      Client().CheckResult(error, "disconnect_device", FALSE);
      m_bDeviceConnected = FALSE;
    }
    error = 0;
    api->close_port(m_pPort, &error);
    Client().CheckResult(error, "close_port", FALSE);
    m_pPort = nullptr;
  }
  // The library, the server list and the server index stay, which is what lets ResetTarget connect
  // again without a new search.
  m_strProbeDescription.clear();
  m_bBaseConnected = FALSE;
}

void CZanOstrelV2TargetPort::Close() {
  // Without a client no library was loaded and no port opened, so there is nothing to do. This
  // also makes a second Close, or the one of the destructor, return at once.
  if (!m_pClient) return;
  if (Api()) {
    Disconnect();
    // The client ends the library's use (exit, reported) and unloads it.
    m_pClient->Exit();
  }
  m_strLibraryVersion.clear();
  // A server this port started and was asked to stop ends here; the started path goes with the
  // client.
  m_pClient->KillServer();
  m_pClient.reset();
  // With -1 ResetTarget refuses to reconnect, and WriteDiagInfo takes no entry from the old server
  // list.
  m_nServerIndex = -1;
}

BOOL CZanOstrelV2TargetPort::ResetTarget(DWORD) {
  Disconnect();
  // The reset is a new connect with mode 1 to the server chosen before, followed by the whole
  // bring-up including the init commands. Without an earlier choice the index is -1 and the reset
  // fails.
  if (m_nServerIndex >= 0 && Api() && ConnectDevice(1) && BringUp()) {
    SetRunIndicator(FALSE);
    return TRUE;
  }
  return Report("Failed to reset target device !");
}

BOOL CZanOstrelV2TargetPort::CheckConnection() {
  if (!m_pPort) return FALSE;
  // Raw16 is used in place of Read16, because a failing Read16 goes through ReadValue to IsLost,
  // which calls this method again.
  if (!Raw16(kDebugStatus, &m_wDebugStatus)) return FALSE;
  if (!IsHalted()) return TRUE;
  // The companion and qualifier words are read for a halted core only, so while it runs the cached
  // ones are those of the last halt. If this list fails, the connection counts as failed although
  // the status itself was read.
  zan_transaction entries[2];
  SetEntry(&entries[0], 4, 0, kStatusCompanion, &m_wStatusCompanion, 2);
  SetEntry(&entries[1], 4, 0, kBreakQualifier, &m_wBreakQualifier, 2);
  return ExchangeList(entries, 2, TRUE, FALSE) == Xfer::kOk;
}

BOOL CZanOstrelV2TargetPort::ShowCommDevSetup(HWND parent) {
  if (!m_pSetup) return FALSE;
  // A dialog function that has been set takes over completely, including the writing back of the
  // settings.
  if (s_setupDialog) return s_setupDialog(*m_pSetup, parent);
  // The dialog works on a copy, so anything but S_OK leaves the setup untouched.
  CZanSetupData data;
  data.SetZanApiPath(m_pSetup->GetZanApiPath());
  data.SetHostName(m_pSetup->GetHostName());
  data.SetTryStartServer(m_pSetup->GetTryStartServer());
  data.SetServerPath(m_pSetup->GetServerPath());
  data.SetStopServerOnExit(m_pSetup->GetStopServerOnExit());
  data.SetRemoveServerLog(m_pSetup->GetRemoveServerLog());
  data.SetServerSelection(m_pSetup->GetServerSelection());
  // The port type is fixed to JTAG for the dialog and is not copied back, since CSetup ignores
  // SetPortType.
  data.SetPortType(ZAN_PORT_JTAG);
  data.SetPortSelection(m_pSetup->GetPortSelection());
  if (ShowZanSetupDialog(m_pOwner, data, parent, std::string(), 0) != S_OK) return FALSE;
  m_pSetup->SetZanApiPath(data.GetZanApiPath());
  m_pSetup->SetHostName(data.GetHostName());
  m_pSetup->SetTryStartServer(data.GetTryStartServer());
  m_pSetup->SetServerPath(data.GetServerPath());
  m_pSetup->SetStopServerOnExit(data.GetStopServerOnExit());
  m_pSetup->SetRemoveServerLog(data.GetRemoveServerLog());
  m_pSetup->SetServerSelection(data.GetServerSelection());
  m_pSetup->SetPortSelection(data.GetPortSelection());
  return TRUE;
}

// ---------------------------------------------------------------- values and blocks

BOOL CZanOstrelV2TargetPort::ReadValue(DWORD width, DWORD, DWORD address, DWORD* value, BOOL* ok) {
  // FALSE means that no access was possible or the target is lost. TRUE with ok FALSE means that
  // only this address could not be read, so the caller may go on with others. Callers therefore
  // have to look at both.
  if (ok) *ok = FALSE;
  if (!m_pPort || !m_bDeviceConnected) return FALSE;
  // The width sits in the low byte; the bits above it are left for flags such as the one
  // WriteValue tests.
  const DWORD w = width & 0xFF;
  const uint16_t count = w == 1 ? 1 : w == 2 ? 2 : 4;
  const uint8_t op = w == 1 ? 0 : w == 2 ? 4 : 8;
  uint32_t data = 0;
  switch (Exchange(op, 0, address, &data, count, TRUE, TRUE)) {
    case Xfer::kOk:
      if (value) *value = data & OstrelWidthMask(count);
      if (ok) *ok = TRUE;
      return TRUE;
    case Xfer::kSendFailed:
      return FALSE;
    case Xfer::kWaitFailed:
      return IsLost() ? FALSE : TRUE;
  }
  return FALSE;
}

BOOL CZanOstrelV2TargetPort::WriteValue(DWORD width, DWORD, DWORD address, DWORD value, DWORD mask, BOOL* ok) {
  // Unlike a read, a failed write returns FALSE in every case; there is no form for "this address
  // only".
  if (ok) *ok = FALSE;
  if (!m_pPort || !m_bDeviceConnected) return FALSE;
  const DWORD w = width & 0xFF;
  const uint16_t count = w == 1 ? 1 : w == 2 ? 2 : 4;
  const DWORD all = OstrelWidthMask(count);
  // A mask of 0 means a full write, as does one that covers the width. Otherwise the old value is
  // merged in: width 2, mask 0x00FF, value 0x1234 over 0xABCD gives 0xAB34.
  if (mask != 0 && (mask & all) != all) {
    DWORD old = 0;
    BOOL read = FALSE;
    if (!ReadValue(width, 0, address, &old, &read) || !read) return FALSE;
    value = (value & mask) | (old & ~mask);
  }
  // Tested after the merge, so a masked protected write also keeps the bits outside its mask. This
  // path writes one 16-bit word.
  if (width & kProtectedWrite) {
    if (!ProtectedWrite16(address, static_cast<WORD>(value))) return FALSE;
    if (ok) *ok = TRUE;
    return TRUE;
  }
  const uint8_t op = count == 1 ? 1 : count == 2 ? 5 : 9;
  uint32_t data = value & all;
  if (Exchange(op, 0, address, &data, count, FALSE, TRUE) != Xfer::kOk) return FALSE;
  if (ok) *ok = TRUE;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::WriteValues(DWORD width, DWORD space, DWORD count, const DWORD* addresses,
                                         const DWORD* values, const DWORD* masks, IZEBFlagArray*, BOOL* ok) {
  if (ok) *ok = FALSE;
  if (!addresses || !values) return FALSE;
  for (DWORD i = 0; i < count; ++i) {
    BOOL one = FALSE;
    // Stops at the first failure; the values written before it stay on the target. Without a mask
    // array every value is written in full.
    if (!WriteValue(width, space, addresses[i], values[i], masks ? masks[i] : 0xFFFFFFFF, &one) || !one) return FALSE;
  }
  if (ok) *ok = TRUE;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ReadValues(DWORD width, DWORD space, DWORD count, const DWORD* addresses, DWORD* values,
                                        IZEBFlagArray* marker, BOOL* ok) {
  if (ok) *ok = FALSE;
  if (!addresses || !values) return FALSE;
  BOOL all = TRUE;
  for (DWORD i = 0; i < count; ++i) {
    BOOL one = FALSE;
    // Only a lost access ends the loop. An unreadable address sets its flag and the loop goes on,
    // so the call can return TRUE with ok FALSE. The marker takes one flag for each address, not
    // for each byte.
    if (!ReadValue(width, space, addresses[i], &values[i], &one)) return FALSE;
    if (marker) {
      if (one)
        marker->ClearNextFlags(1);
      else
        marker->SetNextFlags(1);
    }
    all = all && one;
  }
  if (ok) *ok = all;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::WriteBlock(DWORD, DWORD, DWORD address, DWORD length, const BYTE* data, IZEBFlagArray*,
                                        BOOL* ok) {
  if (ok) *ok = FALSE;
  if (!m_pPort) return FALSE;
  if (length > 0 && !data) return FALSE;
  DWORD at = address, done = 0;
  // An odd start is merged into the word below it, so the loop works on even addresses. Four bytes
  // to 0x1001 become the high byte of the word at 0x1000, the whole word at 0x1002 and the low
  // byte of the word at 0x1004.
  if ((at & 1) && length > 0) {
    WORD word = 0;
    // A target that still answers gives TRUE with ok FALSE here, so callers must check ok as well.
    if (!Read16(at - 1, &word)) return CheckConnection();
    word = static_cast<WORD>((word & 0x00FF) | (data[0] << 8));
    if (!Write16(at - 1, word)) return CheckConnection();
    ++at;
    ++done;
  }
  while (length - done >= 2) {
    // Rounding down to an even number keeps the next address even and leaves at most one byte for
    // the end. kChunk must be at least 2, or the loop would not advance, and must fit the 16-bit
    // count.
    const DWORD n = std::min<DWORD>(kChunk, length - done) & ~1u;
    if (Exchange(1, 0, at, const_cast<BYTE*>(data + done), static_cast<uint16_t>(n), FALSE, TRUE) != Xfer::kOk)
      return FALSE;
    at += n;
    done += n;
  }
  if (done < length) {
    // The last single byte is the low half of its word; the high half belongs to memory behind the
    // block and is written back as it was read.
    WORD word = 0;
    if (!Read16(at, &word)) return CheckConnection();
    word = static_cast<WORD>((word & 0xFF00) | data[done]);
    if (!Write16(at, word)) return CheckConnection();
  }
  if (ok) *ok = TRUE;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ReadBlock(DWORD, DWORD, DWORD address, DWORD length, BYTE* buffer, IZEBFlagArray* marker,
                                       BOOL* ok) {
  if (ok) *ok = FALSE;
  if (!m_pPort || (length > 0 && !buffer)) return FALSE;
  // Gathers the state of every byte and passes it to the marker at the end. A lost target returns
  // before that, with the marker not yet filled; a partial read fills it and then returns FALSE,
  // so valid bytes can be in the buffer even then.
  std::vector<bool> invalid(length, false);
  BOOL partial = FALSE;
  DWORD at = address, done = 0;
  if ((at & 1) && length > 0) {
    WORD word = 0;
    if (Raw16(at - 1, &word)) {
      // At an odd address the wanted byte is the high half of the word that begins one below.
      buffer[0] = static_cast<BYTE>(word >> 8);
    } else {
      if (IsLost()) return FALSE;
      invalid[0] = true;
      partial = TRUE;
    }
    ++at;
    ++done;
  }
  while (length - done >= 2) {
    const DWORD n = std::min<DWORD>(kChunk, length - done) & ~1u;
    // The failure is not reported, because the repetition by words may still read all of it.
    const Xfer result = Exchange(0, 0, at, buffer + done, static_cast<uint16_t>(n), TRUE, FALSE);
    if (result == Xfer::kSendFailed) return FALSE;
    if (result == Xfer::kWaitFailed) {
      // Checked before the repetition, so that a lost target does not cost up to n / 2 more
      // failing reads.
      if (IsLost()) return FALSE;
      // The chunk again word by word: only the words that fail are marked.
      for (DWORD i = 0; i < n; i += 2) {
        WORD word = 0;
        if (Raw16(at + i, &word)) {
          buffer[done + i] = static_cast<BYTE>(word);
          buffer[done + i + 1] = static_cast<BYTE>(word >> 8);
        } else {
          invalid[done + i] = invalid[done + i + 1] = true;
          partial = TRUE;
        }
      }
    }
    at += n;
    done += n;
  }
  if (done < length) {
    WORD word = 0;
    if (Raw16(at, &word)) {
      buffer[done] = static_cast<BYTE>(word);
    } else {
      if (IsLost()) return FALSE;
      invalid[done] = true;
      partial = TRUE;
    }
  }
  MarkOstrelBytes(marker, invalid);
  if (partial) return FALSE;
  if (ok) *ok = TRUE;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::CalcCrc16(DWORD, DWORD address, DWORD length, WORD* crc) {
  CZEBCRCCalculator calc(CZEBCRCCalculator::c_dwCRC16Polynom);
  calc.Clear();
  // One buffer of kChunk bytes serves the whole range, so the memory needed does not grow with the
  // length. The calculator carries its state from chunk to chunk; a length of 0 gives the value of
  // the cleared calculator.
  std::vector<BYTE> chunk(kChunk);
  for (DWORD done = 0; done < length;) {
    const DWORD n = std::min<DWORD>(kChunk, length - done);
    BOOL ok = FALSE;
    // A CRC over bytes that could not be read would be wrong: any failed chunk fails it.
    if (!ReadBlock(1, 0, address + done, n, chunk.data(), nullptr, &ok) || !ok) return FALSE;
    calc.AddBlock(n, chunk.data());
    done += n;
  }
  if (crc) *crc = static_cast<WORD>(calc.GetCRC());
  return TRUE;
}

// ---------------------------------------------------------------- protected writes

BOOL CZanOstrelV2TargetPort::ProtectionSequence(WORD level) {
  // The sequence parameter b is always 0.
  const BYTE b = 0;
  // The level goes into bits 11 and 12 of the last word, the place ProtectedWrite16 reads it from:
  // level 3 gives 0x1800, level 0 gives 0. All four words go to the same register, so their order
  // is what makes the sequence.
  const WORD words[4] = {JOU_PROTECTION_WORDS[0], JOU_PROTECTION_WORDS[1],
                         static_cast<WORD>(JOU_PROTECTION_HIGH[0] | static_cast<BYTE>(~b)),
                         static_cast<WORD>(((level & 3u) << 11) | b)};
  for (WORD w : words)
    if (!Write16(kProtCommand, w)) return FALSE;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ProtectedWrite16(DWORD address, WORD value) {
  WORD status = 0;
  if (!Read16(kProtStatus, &status)) return FALSE;
  // A status of 0x1800 gives level 3. Level 0 needs no sequence, and the value is then written
  // directly.
  const WORD level = static_cast<WORD>((status >> 11) & 3);
  if (level == 0) return Write16(address, value);
  if (!ProtectionSequence(0)) return FALSE;
  // The result is only kept here, so that the old level is restored also after a failed write.
  // Returning at once would leave the target at level 0.
  const BOOL written = Write16(address, value);
  if (!ProtectionSequence(level)) return FALSE;
  return written;
}

// ---------------------------------------------------------------- diagnostics

void CZanOstrelV2TargetPort::WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD argument) {
  // An exception while the settings are written ends the whole dump and does not reach the caller.
  // The base class part below runs outside both try blocks.
  try {
    file.WriteString("\nSettings:\n");
    if (m_pSetup) m_pSetup->Dump(file);
  } catch (...) {
    return;
  }
  COstrelV2TargetPort::WriteDiagInfo(file, argument);
  try {
    zan_server_info s;
    if (m_nServerIndex >= 0) s = m_servers.servers[m_nServerIndex];
    file.WriteString("\nZAN related information:\n");
    file.WriteString(platform::Format("  ZAN DLL Version:        %s\n", m_strLibraryVersion.c_str()).c_str());
    file.WriteString(platform::Format("  Server started by ZEB:  %s\n", GetStartedServerPath().c_str()).c_str());
    file.WriteString(platform::Format("  Server name:            %s\n", zan_text(s.name).c_str()).c_str());
    file.WriteString(platform::Format("  Server manufacturer:    %s\n", zan_text(s.vendor).c_str()).c_str());
    file.WriteString(
        platform::Format("  Server version:         V%d.%d\n", s.server_version[0], s.server_version[1]).c_str());
    file.WriteString(
        platform::Format("  ZAN-API version:        V%d.%d\n", s.api_version[0], s.api_version[1]).c_str());
    file.WriteString(
        platform::Format("  Server lib version:     V%d.%d\n", s.library_version[0], s.library_version[1]).c_str());
  } catch (...) {
    // the dump ends here
  }
}

// ---------------------------------------------------------------- run control

BOOL CZanOstrelV2TargetPort::Resume() {
  // A qualifier left from the last halt is cleared on the target before the core goes; if that
  // fails, the core is not started.
  if (m_wBreakQualifier != 0 && !Write16(kBreakQualifier, 0)) return FALSE;
  return Go();
}

// The write that lets the core go and the read-back of the debug status, in one list.
BOOL CZanOstrelV2TargetPort::Go() {
  uint16_t go = 1;
  WORD status = 0;
  zan_transaction entries[2];
  SetEntry(&entries[0], 5, 0, kDebugStatus, &go, 2);
  SetEntry(&entries[1], 4, 0, kDebugStatus, &status, 2);
  zan_error_word error = 0;
  // Passed as a write, so the list is sent once: a repetition could let the core go a second time.
  // The wait error is not reported yet, because the entries first have to show which of the two
  // failed.
  const Xfer result = ExchangeList(entries, 2, FALSE, FALSE, &error);
  if (result == Xfer::kOk) {
    m_wDebugStatus = status;
    return TRUE;
  }
  if (result == Xfer::kSendFailed) return FALSE;
  // The go itself failed or was not finished, so the core is taken as not started and the error
  // held back above is reported now.
  if (entries[0].error != 0 || entries[0].done != entries[0].count) {
    Client().CheckResult(error, "wait_list", TRUE);
    return FALSE;
  }
  // The core was let go; only the read-back failed: it goes again as a single read.
  return Read16(kDebugStatus, &m_wDebugStatus);
}

BOOL CZanOstrelV2TargetPort::WriteTrapVectors() {
  // The vector numbers belong to bits 0 to 3 of the setup's trap word, in the order of its
  // SetHandleTrap methods.
  static const DWORD kVectors[4] = {2, 4, 6, 10};
  const WORD traps = m_pSetup->m_handleTraps.GetItemValue();
  const DWORD select = (m_wVectorControl >> 5) & 3;
  // Bits 5 and 6 of the vector control word choose the distance between vectors. With segment
  // 0x00C0, distance 8 and vector 10 the address is 0xC00000 + 80 = 0xC00050. Both words come from
  // the last ReadContext, which therefore has to precede a run.
  const DWORD spacing = select == 1 ? 8 : select == 2 ? 16 : select == 3 ? 32 : 4;
  for (int bit = 0; bit < 4; ++bit) {
    if (!(traps & (1u << bit))) continue;
    const DWORD address = (static_cast<DWORD>(m_wVectorSegment) << 16) + spacing * kVectors[bit];
    WORD back = 0;
    // The read-back finds memory that takes the write without an error but does not keep it. Such
    // a vector fails the run before the core goes.
    if (!Write16(address, kBreakInstruction) || !Read16(address, &back) || back != kBreakInstruction) return FALSE;
  }
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::Run(DWORD start, DWORD delayMs, BOOL breakPreset, BOOL* running) {
  if (!IsConnected() || !IsHalted() || !m_pSetup) return FALSE;
  // A start of 0xFFFFFFFF lets the core go on from where it stands; any other value is first
  // written to the instruction pointer through the probe's map.
  if (start != 0xFFFFFFFF) {
    uint32_t ip = start;
    if (Exchange(9, kProbeMap, kIpAddress, &ip, 4, FALSE, TRUE) != Xfer::kOk) return FALSE;
  }
  // The level sits from bit 11 upwards: the default 17 becomes 0x8800.
  if (!Write16(kSoftwareEvent, 9) ||
      !Write16(kBreakLevel, static_cast<WORD>(m_pSetup->m_breakLevel.GetItemValue() << 11)))
    return FALSE;
  m_bStreamEnabled = FALSE;
  if (m_lChannels[0] != -1) {
    m_bStreamEnabled = TRUE;
    // The running program may build its descriptor anew, so the one from an earlier run is not
    // used again; the first stream access reads it.
    m_bStreamDescValid = FALSE;
  }
  // The result is ignored, so a failing start command does not keep the core from running. The
  // list runs before the trap vectors and the trigger are written, which therefore have the last
  // word.
  if (m_pSetup->m_execOnStartCmds.GetItemValue() && m_pSetup->m_onStartScript.GetInitCmdList().GetSize() > 0)
    ExecuteCmdList(m_pSetup->m_onStartScript.GetInitCmdList());
  if (!WriteTrapVectors()) return FALSE;
  if (breakPreset) {
    // Loads the same image BreakSequence uses, before the core goes, so that the break is already
    // waiting for it.
    WORD image[16];
    OstrelBreakImage(image);
    if (!WriteTriggerRegisters(image, 0, 0)) return FALSE;
  }
  if (!Resume()) return FALSE;
  SetRunIndicator(TRUE);
  if (delayMs) Pause(delayMs);
  // The lost state is not passed on: a target that cannot be reached after the go is given back as
  // running.
  BOOL lost = FALSE;
  return QueryRunState(0, running, &lost);
}

BOOL CZanOstrelV2TargetPort::QueryRunState(DWORD, BOOL* running, BOOL* lost) {
  if (!IsConnected()) return FALSE;
  if (lost) *lost = FALSE;
  // A failed status read is an answer and not an error: the call returns TRUE with running and
  // lost both set, so callers have to look at lost.
  if (!CheckConnection()) {
    SetRunIndicator(TRUE);
    if (running) *running = TRUE;
    if (lost) *lost = TRUE;
    return TRUE;
  }
  if (!IsHalted()) {
    SetRunIndicator(TRUE);
    if (running) *running = TRUE;
    // The probe's IO status of the running core (bit 0 idle, bit 1 power down, bit 8 sleep) for
    // the power-mode report; all ones when it cannot be read.
    if (m_pInfo) {
      uint32_t io = 0;
      const BOOL read = Exchange(8, kProbeMap, kIoInfoOption, &io, 4, TRUE, FALSE) == Xfer::kOk;
      m_pInfo->m_currentIoinfo.SetItemValue(read ? static_cast<WORD>(io & 0xFFFF) : 0xFFFF);
    }
    return TRUE;
  }
  SetRunIndicator(FALSE);
  // Bits 13 to 15 hold the reason for the halt. A status of 0x4000 gives 2, which becomes cause 5
  // when a break qualifier is present and 3 when it is not. Halt replaces the value with 6
  // afterwards.
  switch ((m_wDebugStatus >> 13) & 7) {
    case 1:
      m_lHaltCause = 4;
      break;
    case 2:
      m_lHaltCause = m_wBreakQualifier != 0 ? 5 : 3;
      break;
    case 4:
      m_lHaltCause = 2;
      break;
    default:
      m_lHaltCause = 0;
      break;
  }
  // Runs before ReadContext, so the context shows what the commands changed. This happens at every
  // query that finds the core halted, not only at the first, and a failing command is ignored.
  if (m_pSetup && m_pSetup->m_execOnHaltCmds.GetItemValue() && m_pSetup->m_onHaltScript.GetInitCmdList().GetSize() > 0)
    ExecuteCmdList(m_pSetup->m_onHaltScript.GetInitCmdList());
  if (!ReadContext()) return Report("Can't get user application context !");
  if (!ReadClockConfig()) return Report("Failed to get PLL configuration !");
  // Written only once context and clock were read; on a failure above the caller's value stays as
  // it was.
  if (running) *running = FALSE;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::BreakSequence() {
  WORD image[16];
  OstrelBreakImage(image);
  if (!WriteTriggerRegisters(image, 0, 0)) return FALSE;
  if (!CheckConnection()) return FALSE;
  if (!IsHalted()) {
    // The second way to stop the core, used only if the trigger did not halt it. The status is
    // read again, since the write alone proves nothing.
    if (!Write16(kDebugStatus, 0x19) || !CheckConnection()) return FALSE;
  }
  if (!IsHalted()) return FALSE;
  // The trigger is taken out again, or it would still be set when the core is next let go.
  std::fill(image, image + 16, WORD{0});
  return WriteTriggerRegisters(image, 0, 0);
}

BOOL CZanOstrelV2TargetPort::Halt() {
  if (!IsConnected() || !CheckConnection()) return FALSE;
  if (!IsHalted() && !BreakSequence()) return FALSE;
  BOOL running = TRUE, lost = FALSE;
  // Does the work of a halt, reading context and clock and running the on-halt commands, also for
  // a core that stood already.
  if (!QueryRunState(0, &running, &lost) || running || lost) return FALSE;
  // Set after the query, which has stored a cause of its own; 6 marks a halt that was asked for.
  m_lHaltCause = 6;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ReadContext() {
  if (!IsHalted()) return FALSE;
  WORD* c = m_pContext;
  WORD* r = m_pRegBank;
  uint32_t ip = 0;
  if (Exchange(8, kProbeMap, kIpAddress, &ip, 4, TRUE, TRUE) != Xfer::kOk) return FALSE;
  // The pointer is split into its low 16 bits and an 8-bit segment: 0x00C01234 gives 0x1234 and
  // 0x00C0.
  c[24] = static_cast<WORD>(ip & 0xFFFF);
  c[25] = static_cast<WORD>((ip >> 16) & 0xFF);
  // These two are the cached words of the last status check and are not read here, so the check
  // has to come first.
  c[26] = m_wStatusCompanion;
  c[32] = m_wBreakQualifier;
  if (!Read16(0xFE14, &c[29]) || !Read16(0xFE16, &c[28]) || !Read16(0xFE12, &c[27]) || !Read16(0xFF0C, &r[1]))
    return FALSE;
  // Segment and offset make the address of two more words: r[1] = 0x0001 and c[27] = 0xF600 give
  // 0x1F600. Both therefore have to be read before.
  const DWORD a = (static_cast<DWORD>(r[1] & 0xFF) << 16) + c[27];
  if (!Read16(a, &c[30]) || !Read16(a + 2, &c[31]) || !Read16(0xFE10, &c[0])) return FALSE;
  // The 16 words lie in memory at the address in c[0], which is why it is read just before; they
  // go to c[1] to c[16].
  for (DWORD i = 0; i < 16; ++i)
    if (!Read16(static_cast<DWORD>(c[0]) + 2 * i, &c[1 + i])) return FALSE;
  // Pairs of a register address and its index in the context record. A failed read returns at
  // once, and the record then holds a mix of new and old values.
  const DWORD more[][2] = {{0xFE00, 17}, {0xFE02, 18}, {0xFE04, 19}, {0xFE06, 20},
                           {0xFF0E, 21}, {0xFE0E, 23}, {0xFE0C, 22}};
  for (const auto& m : more)
    if (!Read16(m[0], &c[m[1]])) return FALSE;
  if (!Read16(0xFF12, &m_wVectorSegment) || !Read16(0xFE18, &m_wVectorControl)) return FALSE;
  // The members keep what WriteTrapVectors needs later; the record gets its own copies.
  r[2] = m_wVectorSegment;
  r[0] = m_wVectorControl;
  const DWORD bank[][2] = {{0xF000, 6}, {0xF002, 7}, {0xF004, 4}, {0xF006, 5}, {0xFF08, 8}, {0xFF0A, 9}};
  for (const auto& b : bank)
    if (!Read16(b[0], &r[b[1]])) return FALSE;
  WORD spare = 0;
  if (!Read16(kSpare0, &spare)) return FALSE;
  m_dwSpare[0] = spare;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ReadClockConfig() {
  static const DWORD kNewer[] = {0xF1B8, 0xF1BA, 0xF1BC, 0xF1BE, 0xFF4A, 0xF1AE, 0xF1B4, 0xF0BC};
  // The values are not kept: the method only tells whether the clock registers of this variant can
  // be read.
  WORD value = 0;
  if (!m_bFamilyVariant) return Read16(kOldClock, &value);
  for (DWORD address : kNewer)
    if (!Read16(address, &value)) return FALSE;
  return TRUE;
}

// ---------------------------------------------------------------- monitor extension, breakpoints

// Everything before the go travels in one list, the stub and the parameter words each as one
// entry; the go follows only once every entry was done.
BOOL CZanOstrelV2TargetPort::StartMonitorExtension(DWORD function, const WORD values[8]) {
  if (!IsConnected() || !IsHalted() || !m_pSetup || !values) return FALSE;
  const DWORD stub = m_pSetup->m_monExtStubStart.GetItemValue();
  // Seven is the largest number: stub, companion, head, parameters, event, instruction pointer and
  // the clearing of the qualifier. Another entry needs a larger array.
  zan_transaction entries[7];
  uint8_t n = 0;
  // An odd stub address is left to WriteBlock, which merges the bytes at both ends, and is written
  // ahead of the list. An even one travels in the list.
  if (stub & 1) {
    BOOL ok = FALSE;
    if (!WriteBlock(1, 0, stub, sizeof kMonExtStub, kMonExtStub, nullptr, &ok) || !ok) return FALSE;
  } else {
    SetEntry(&entries[n++], 1, 0, stub, const_cast<BYTE*>(kMonExtStub), sizeof kMonExtStub);
  }
  uint16_t companion = 0x0800;
  SetEntry(&entries[n++], 5, 0, kStatusCompanion, &companion, 2);
  // The work area begins at the address in context word 0, so ReadContext must have run for this
  // halt. The function goes to its start and the parameters 16 bytes behind it.
  const DWORD p = m_pContext[0];
  BYTE head[4], params[16];
  // The high word comes first but each word is low byte first: function 0x00C01234 is stored as C0
  // 00 34 12.
  PutWord(head, static_cast<WORD>(function >> 16));
  PutWord(head + 2, static_cast<WORD>(function & 0xFFFF));
  for (DWORD i = 0; i < 8; ++i) PutWord(params + 2 * i, values[i]);
  SetEntry(&entries[n++], 5, 0, p, head, sizeof head);
  SetEntry(&entries[n++], 5, 0, p + 16, params, sizeof params);
  uint16_t event = 9;
  SetEntry(&entries[n++], 5, 0, kSoftwareEvent, &event, 2);
  uint32_t ip = stub;
  SetEntry(&entries[n++], 9, kProbeMap, kIpAddress, &ip, 4);
  uint16_t clear = 0;
  // Done here because Go is called directly and not through Resume, which otherwise clears the
  // qualifier.
  if (m_wBreakQualifier != 0) SetEntry(&entries[n++], 5, 0, kBreakQualifier, &clear, 2);
  if (ExchangeList(entries, n, FALSE, TRUE) != Xfer::kOk) return FALSE;
  return Go();
}

BOOL CZanOstrelV2TargetPort::GetMonitorExtensionResult(BOOL* done, WORD values[8]) {
  if (done) *done = FALSE;
  if (!IsConnected() || !m_pPort) return FALSE;
  if (!Raw16(kDebugStatus, &m_wDebugStatus)) return FALSE;
  // Still running is no error: TRUE with done FALSE tells the caller to ask again.
  if (!IsHalted()) return TRUE;
  // The halted core's companion, qualifier and the eight result words in one list.
  BYTE result[16];
  zan_transaction entries[3];
  SetEntry(&entries[0], 4, 0, kStatusCompanion, &m_wStatusCompanion, 2);
  SetEntry(&entries[1], 4, 0, kBreakQualifier, &m_wBreakQualifier, 2);
  // The results are fetched from the place StartMonitorExtension put the parameters, so context
  // word 0 must not have changed in between.
  SetEntry(&entries[2], 4, 0, m_pContext[0] + 16, result, sizeof result);
  if (ExchangeList(entries, 3, TRUE, FALSE) == Xfer::kOk) {
    for (DWORD i = 0; i < 8; ++i)
      if (values) values[i] = static_cast<WORD>(result[2 * i] | (result[2 * i + 1] << 8));
  } else {
    // A failed list goes again word by word, so that a failure is found and reported as a single
    // access finds and reports it (reads change nothing on the target).
    if (!Raw16(kStatusCompanion, &m_wStatusCompanion) || !Raw16(kBreakQualifier, &m_wBreakQualifier)) return FALSE;
    for (DWORD i = 0; i < 8; ++i) {
      WORD v = 0;
      if (!Read16(m_pContext[0] + 16 + 2 * i, &v)) return FALSE;
      if (values) values[i] = v;
    }
  }
  if (done) *done = TRUE;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::SetSwBreakpoint(DWORD address, DWORD* saved, DWORD* status) {
  if (!IsConnected()) return FALSE;
  WORD old = 0;
  if (!Read16(address, &old)) return FALSE;
  // The old word is not handed out here, since it is the break instruction itself; a caller that
  // kept the original from the first call must go on using that.
  if (old == kBreakInstruction) {
    if (status) *status = 1;
    return TRUE;
  }
  WORD back = 0;
  if (!Write16(address, kBreakInstruction) || !Read16(address, &back)) return FALSE;
  // Memory that did not keep the instruction is no access error: the call returns TRUE but leaves
  // status and saved alone. The caller has to preset status to tell the two apart.
  if (back == kBreakInstruction) {
    if (status) *status = 1;
    if (saved) *saved = old;
  }
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ClearSwBreakpoint(DWORD address, DWORD saved, DWORD* status) {
  // Only the low 16 bits of the saved value go back, and there is no read-back.
  if (!Write16(address, static_cast<WORD>(saved))) return FALSE;
  if (status) *status = 1;
  return TRUE;
}

// ---------------------------------------------------------------- triggers, suspend, command lists

BOOL CZanOstrelV2TargetPort::WriteTriggerRegisters(const WORD* w, DWORD, DWORD) {
  if (!w) return FALSE;
  // The control register is cleared first and gets w[3] only at the very end, so the trigger
  // cannot act while its registers are half written.
  if (!Write16(kTrigFirst, w[1]) || !Write16(kTrigControl, 0)) return FALSE;
  // Bits 0 to 7 and bit 15 of the odd words are kept and the number of the selected register is
  // put in from bit 8: w[7] = 0x00FF becomes 0x01FF. Nothing is written for number 3.
  const WORD pairs[5][2] = {{static_cast<WORD>(w[5] & 0x80FF), w[4]},
                            {static_cast<WORD>((w[7] & 0x80FF) | 0x100), w[6]},
                            {static_cast<WORD>((w[9] & 0x80FF) | 0x200), w[8]},
                            {static_cast<WORD>((w[13] & 0x80FF) | 0x400), w[12]},
                            {static_cast<WORD>((w[11] & 0x80FF) | 0x500), w[10]}};
  for (const auto& pair : pairs)
    if (!Write16(kTrigSelect, pair[0]) || !Write16(kTrigData, pair[1])) return FALSE;
  return Write16(kTrigControl, w[3]);
}

BOOL CZanOstrelV2TargetPort::ApplySuspend(const tagOstrelSuspendItem* items, DWORD count) {
  if (!IsConnected()) return FALSE;
  WORD control = 0;
  if (!Read16(kSuspend, &control)) return FALSE;
  // Bit 9 is cleared if it is set, and the other bits are written back as read. The register is
  // not written when the bit is already clear.
  if ((control & 0x0200) && !ProtectedWrite16(kSuspend, static_cast<WORD>(control & ~0x0200))) return FALSE;
  // A negative value leaves its item as it is, 0 writes 0x0800 and any other value 0x0A00. A
  // failed item is ignored and the rest still follow.
  if (m_bFamilyVariant && items)
    for (DWORD i = 0; i < count; ++i)
      if (items[i].value >= 0) ProtectedWrite16(items[i].address, items[i].value ? 0x0A00 : 0x0800);
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ExecuteCmdList(const CZEBTargInitCmdList& list) {
  for (int i = 0; i < list.GetSize(); ++i) {
    const InitCmdEntry* cmd = list.GetCmd(i);
    if (!cmd) return FALSE;
    DWORD destination = 0;
    WORD value = 0;
    // SET takes destination and value, COPY source and destination; both may have a mask as third
    // argument. Any other command ends the list with FALSE, and what was written before it stays.
    switch (cmd->id) {
      case CZEBTargInitCmdList::kSet:
        destination = cmd->arg[0];
        value = static_cast<WORD>(cmd->arg[1]);
        break;
      case CZEBTargInitCmdList::kCopy:
        if (!Read16(cmd->arg[0], &value)) return FALSE;
        destination = cmd->arg[1];
        break;
      default:
        return FALSE;
    }
    const DWORD mask = cmd->count >= 3 ? cmd->arg[2] : 0xFFFF;
    // Only a partial mask costs the extra read. Value 0x1234 with mask 0x0F00 over 0xABCD gives
    // 0x0200 | 0xA0CD = 0xA2CD.
    if (mask != 0xFFFF) {
      WORD old = 0;
      if (!Read16(destination, &old)) return FALSE;
      value = static_cast<WORD>((value & mask) | (old & ~mask));
    }
    if (!Write16(destination, value)) return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- clock programming

BOOL CZanOstrelV2TargetPort::WaitClockStatus(WORD mask, BOOL set) {
  const DWORD startTick = GetTickCount();
  for (;;) {
    WORD status = 0;
    if (!Read16(kClockStatus, &status)) return FALSE;
    if (((status & mask) != 0) == (set != 0)) return TRUE;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // is 32. The test comes after the read, so the status is looked at at least once.
    if (GetTickCount() - startTick >= 100) return FALSE;
  }
}

BOOL CZanOstrelV2TargetPort::DividerStep(WORD k) {
  WORD input = 0;
  // The factor is stored less one with bit 15 set, so k = 5 writes 0x8004; k has to be at least 1.
  // Bit 2 of 0xF1BA then starts the step, and bit 3 of the clock status shows its end.
  if (!ProtectedWrite16(0xF1BE, static_cast<WORD>((k - 1) | 0x8000)) || !Read16(0xF1BA, &input) ||
      !ProtectedWrite16(0xF1BA, static_cast<WORD>(input | 4)))
    return FALSE;
  // Bounded like the lock wait: a step that never ends fails the programming.
  return WaitClockStatus(0x0008, TRUE);
}

BOOL CZanOstrelV2TargetPort::LockWait(BOOL set) {
  WORD feedback = 0;
  if (!Read16(0xF1B8, &feedback) ||
      !ProtectedWrite16(0xF1B8, static_cast<WORD>(set ? (feedback | 1) : (feedback & ~1))))
    return FALSE;
  // The lock is waited for at most 100 ms; only a failed access fails the programming.
  WORD status = 0;
  const DWORD startTick = GetTickCount();
  do {
    if (!Read16(kClockStatus, &status)) return FALSE;
    // The sense is inverted: after setting bit 0 of 0xF1B8 the loop waits for status bit 0 to be
    // clear, after clearing it for the bit to be set.
    if (((status & 1) == 0) == (set != 0)) break;
  } while (GetTickCount() - startTick < 100);
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ProgramClock(const tagOstrelClockParams& params) {
  const WORD* p = params.p;
  if (!ProtectedWrite16(0xF1B4, p[0])) return FALSE;
  // The steps run from the highest index down and a zero ends the chain: p[1] = 4, p[2] = 8 and
  // p[3] = 0 make a step with 8 and then one with 4. p[3] counts only if p[2] is set.
  if (p[1] != 0) {
    if (p[2] != 0) {
      if (p[3] != 0 && !DividerStep(p[3])) return FALSE;
      if (!DividerStep(p[2])) return FALSE;
    }
    if (!DividerStep(p[1])) return FALSE;
  }
  Pause(p[4]);
  if (!DividerStep(p[5])) return FALSE;
  // The order matters: p[6] goes in first, then the lock bit is set and waited for, and only then
  // follow p[7] and p[8]. The later LockWait(FALSE) clears just bit 0 of 0xF1B8 and keeps the rest
  // of p[8].
  if (!ProtectedWrite16(0xF1BC, p[6]) || !LockWait(TRUE) || !ProtectedWrite16(0xF1BA, p[7]) ||
      !ProtectedWrite16(0xF1B8, p[8]))
    return FALSE;
  // With intermediate steps the lock is waited for after the first one, then p[11] and p[12]
  // follow if set, and p[9] is the final step. Without them p[9] comes first and the lock after
  // it.
  if (p[10] != 0) {
    if (!DividerStep(p[10]) || !LockWait(FALSE)) return FALSE;
    if (p[11] != 0) {
      if (!DividerStep(p[11])) return FALSE;
      if (p[12] != 0 && !DividerStep(p[12])) return FALSE;
    }
    return DividerStep(p[9]);
  }
  return DividerStep(p[9]) && LockWait(FALSE);
}

// ---------------------------------------------------------------- data-stream channel

BOOL CZanOstrelV2TargetPort::CheckStreamDescriptor() {
  // A valid descriptor is kept until Run drops it. While none is found every stream access tries
  // again, since the program may write it some time after its start.
  if (m_bStreamDescValid) return TRUE;
  BYTE desc[20] = {};
  BOOL ok = FALSE;
  if (ReadBlock(1, 0, static_cast<DWORD>(m_lChannels[0]), sizeof desc, desc, nullptr, &ok) && ok &&
      (desc[0] | desc[1] << 8 | desc[2] << 16 | static_cast<DWORD>(desc[3]) << 24) == 0x4741544A) {
    // Copied only after the signature matched, so a half-written descriptor never replaces the
    // stored one.
    std::memcpy(m_streamDesc, desc, sizeof desc);
    m_bStreamDescValid = TRUE;
  }
  return m_bStreamDescValid;
}

BOOL CZanOstrelV2TargetPort::ReadRingHeader(DWORD ring, WORD* readIndex, WORD* writeIndex) {
  BYTE header[4] = {};
  BOOL ok = FALSE;
  // The read index lies at the start of the ring and the write index 2 bytes behind it; the data
  // begins at offset 4.
  if (!ReadBlock(1, 0, ring, sizeof header, header, nullptr, &ok) || !ok) return FALSE;
  *readIndex = static_cast<WORD>(header[0] | header[1] << 8);
  *writeIndex = static_cast<WORD>(header[2] | header[3] << 8);
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::WriteUserStream(DWORD, DWORD length, const BYTE* data, DWORD* written) {
  // No stream or no descriptor yet is not an error, but the call returns before written is set, so
  // the caller has to preset it.
  if (length == 0 || !m_bStreamEnabled || !CheckStreamDescriptor()) return TRUE;
  const DWORD size = m_streamDesc[4] | m_streamDesc[5] << 8;
  const DWORD ring =
      m_streamDesc[8] | m_streamDesc[9] << 8 | m_streamDesc[10] << 16 | static_cast<DWORD>(m_streamDesc[11]) << 24;
  WORD rd = 0, wr = 0;
  if (!ReadRingHeader(ring, &rd, &wr)) return FALSE;
  DWORD count = 0;
  if (written) *written = 0;
  if (size == 0 || !data) return TRUE;
  // One slot always stays empty, because equal indexes mean an empty ring. With size 16, rd 2 and
  // wr 14 there are (2 + 16 - 14 - 1) % 16 = 3 free slots.
  auto freeSlots = [&]() -> DWORD { return (rd + size - wr - 1) % size; };
  while (count < length && freeSlots() > 0) {
    const DWORD address = ring + 4 + wr;
    WORD word = 0;
    if (address & 1) {
      // The target is accessed by words here, so a single byte is merged into its word. The other
      // half may hold data not yet read and has to survive.
      if (!Read16(address - 1, &word)) return FALSE;
      word = static_cast<WORD>((word & 0x00FF) | (data[count] << 8));
      if (!Write16(address - 1, word)) return FALSE;
      wr = static_cast<WORD>(wr + 1);
      ++count;
    } else if (length - count >= 2 && freeSlots() >= 2 && wr + 1u < size) {
      // Two bytes only where both slots are free and inside the ring.
      word = static_cast<WORD>(data[count] | (data[count + 1] << 8));
      if (!Write16(address, word)) return FALSE;
      wr = static_cast<WORD>(wr + 2);
      count += 2;
    } else {
      if (!Read16(address, &word)) return FALSE;
      word = static_cast<WORD>((word & 0xFF00) | data[count]);
      if (!Write16(address, word)) return FALSE;
      wr = static_cast<WORD>(wr + 1);
      ++count;
    }
    // A write of one or two bytes can reach the end exactly but not pass it, so this brings the
    // index back to 0.
    if (wr >= size) wr = static_cast<WORD>(wr - size);
  }
  // The new write index goes out only after the data, so the program does not see bytes that are
  // not there yet. If a write fails before this, the index on the target stays and the bytes count
  // as not sent.
  if (count > 0 && !Write16(ring + 2, wr)) return FALSE;
  if (written) *written = count;
  return TRUE;
}

BOOL CZanOstrelV2TargetPort::ReadUserStream(DWORD, DWORD length, BYTE* buffer, DWORD* read) {
  if (!m_bStreamEnabled || !CheckStreamDescriptor()) return TRUE;
  // This direction has its own size and address fields in the descriptor, next to those
  // WriteUserStream uses.
  const DWORD size = m_streamDesc[6] | m_streamDesc[7] << 8;
  const DWORD ring =
      m_streamDesc[12] | m_streamDesc[13] << 8 | m_streamDesc[14] << 16 | static_cast<DWORD>(m_streamDesc[15]) << 24;
  WORD rd = 0, wr = 0;
  if (!ReadRingHeader(ring, &rd, &wr)) return FALSE;
  DWORD count = 0;
  if (read) *read = 0;
  if (rd == wr || size == 0 || !buffer) return TRUE;
  auto advance = [&]() {
    rd = static_cast<WORD>(rd + 1);
    if (rd >= size) rd = 0;
  };
  while (count < length && rd != wr) {
    const DWORD address = ring + 4 + rd;
    WORD word = 0;
    if (address & 1) {
      if (!Read16(address - 1, &word)) return FALSE;
      // An odd address gives the high half of the word below it. After this step the address is
      // even, unless the index wrapped to 0 in a ring that begins at an odd address.
      buffer[count++] = static_cast<BYTE>(word >> 8);
      advance();
      continue;
    }
    if (!Read16(address, &word)) return FALSE;
    buffer[count++] = static_cast<BYTE>(word);
    advance();
    // The upper byte belongs to this word only while the index did not wrap.
    if (rd != 0 && rd != wr && count < length) {
      buffer[count++] = static_cast<BYTE>(word >> 8);
      advance();
    }
  }
  // Writing the read index frees the slots for the program, so it comes after the bytes are in the
  // buffer. If an access fails earlier, the index is not moved and the next call delivers the same
  // bytes again.
  if (count > 0 && !Write16(ring, rd)) return FALSE;
  if (read) *read = count;
  return TRUE;
}
