// The device access client of the target interfaces: loads the device access client library by
// path, registers the suite as its client, lists the servers of a host, opens and maps one port,
// connects the device behind it and makes single accesses, the JTAG clock, the run indicator and
// the probe's UART channel, each with a fixed retry rule. It also starts and stops a local
// server program.
//
//   CZanClient client(&diag);
//   if (client.Init(apiPath, nullptr) && (client.StartServer(setup), client.OpenServer(setup)) &&
//       client.ConnectDevice(1, 0, &id)) { ... client.DisconnectDevice(); }
//   client.KillServer();
//   client.Exit();
//
// The library's function table is one per process: the first client that loads the library
// publishes it for the plain functions of ZanApiLayer.h and later clients share it; the library
// stays loaded until the last client that uses it unloads. The owner serialises the calls of
// one client. Nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "components/targintf/zanclient/ZanSetup.h"
#include "platform/core/Types.h"
#include "zan/include/ZanApi.h"

class CZEBDiagHelper;

namespace platform {
class Process;
}

// The client record the suite registers with.
zan_client_info zan_suite_client_info();
// The server OpenServer chooses from a list for a port type (0: the first of JTAG, USB and
// Simulator a server offers) and a selection (-1: the first that fits; an index: that server
// when it fits); -1 when none. typeOut: the port type found.
int ZanChooseServer(const zan_server_list& list, int type, int selection, int* typeOut);
// Why a path a target configuration names cannot be used to find code to run, or empty when it
// can: a configuration travels between users, so the code it names comes from the installation
// only. A server path (`folders` true) is a path below the installation folder: not absolute,
// without a ".." step; a library (`folders` false) is a bare file name, no folder at all.
std::string ZanConfiguredCodeProblem(const std::string& path, bool folders);
// Starts the local device access server program the setup names (a relative path below the
// installation folder; anything else is refused before anything starts) when the setup allows it, and waits until the broker lists it (`api`
// asks; may be null). The process goes to `keep` when the setup stops the server on exit; the
// started path to `startedPath`. FALSE, with the error on `diag`, when the program did not start.
BOOL ZanStartServerProgram(const CZanSetup& setup, const zan_api_table* api, CZEBDiagHelper* diag,
                           std::unique_ptr<platform::Process>* keep, std::string* startedPath);
// The one line that refuses a second user of a target, on every family: `holder` names what
// serves only the first ("the ZAN server LOMA on port 2345", "the serial port COM3").
std::string TargetInUseLine(const std::string& holder);
// A device access server runs on this host (it holds the servers' single-instance lock): when no
// broker lists one, a server whose broker has ended and that still serves a program (it ends as soon
// as none is left).
bool ZanServerRunsUnlisted();
// A server started on demand to be stopped on exit is recorded in the user's runtime folder with
// the client that started it, so that a client killed before its shutdown ran (SIGKILL) leaves no
// server running for good: the next client that uses that server while its starter no longer runs
// takes it over (ZanAdoptLeftServer puts it in `keep`, recorded as this client's) and ends it as its
// own. ZanEndStartedServer ends the server in `keep` and removes its record.
void ZanRecordStartedServer(const platform::Process& server);
BOOL ZanAdoptLeftServer(uint32_t pid, std::unique_ptr<platform::Process>* keep);
void ZanEndStartedServer(std::unique_ptr<platform::Process>* keep);

class CZanClient {
 public:
  // The synchronisation exchange on the probe's UART channel: the zero byte and the bootstrap
  // loader's half-duplex mode byte, and the byte the loader acknowledges them with.
  static constexpr uint8_t kMonitorSyncQuery[2] = {0x00, 0x12};
  static constexpr uint8_t kMonitorSyncAck = 0x5D;

  explicit CZanClient(CZEBDiagHelper* diag);
  CZanClient(const CZanClient&) = delete;
  CZanClient& operator=(const CZanClient&) = delete;
  ~CZanClient();

  // Keeps the word and the function's name; TRUE for 0 and DEVICE_RESET alone. With `report` and
  // log level 50, records "ZAN server error ..." as the component's error. A word with
  // DEVICE_RESET is remembered for TakeResetReport.
  BOOL CheckResult(zan_error_word error, const char* function, BOOL report);
  // The list control word every list of this client carries (ZAN_LIST_CONTROL_REPORT_RESET: the
  // server reports a device reset that another client caused, through DEVICE_RESET).
  void SetListControl(uint32_t control) { m_dwListControl = control; }
  // TRUE when an answer since the last successful connect said that the device cannot be reached
  // before a new connect: the server lost the probe (FATAL with DEVICE_ACCESS) or the connection
  // to the server broke (CONNECTION). Until the device is connected again no access succeeds.
  BOOL DeviceLost() const { return m_bDeviceLost; }
  // TRUE when an answer reported DEVICE_RESET since the last call.
  BOOL TakeResetReport() {
    const BOOL reported = m_bResetReported;
    m_bResetReported = FALSE;
    return reported;
  }

  // Loads the client library by the file name the setup gives (the installation's library, never
  // a path: see ZanConfiguredCodeProblem); FALSE, with the reason recorded, when refused.
  BOOL LoadApi(const char* path, std::string* version);
  BOOL LoadZdb(const char* path);
  BOOL UnloadApi();
  void UnloadZdb();

  BOOL Init(const char* apiPath, const char* zdbPath);
  void Exit();
  BOOL OpenServer(const CZanSetup& setup);
  // Opens a port on the server and maps it (OpenServer's last steps).
  BOOL OpenPort(const zan_server_info& server, int type, int instance);
  // Says that the server refused a port (SERVER_LOCKED) because another program's job holds it;
  // FALSE.
  BOOL RecordInUse(const zan_server_info& server);
  // Whether the reason no server can be used is recorded already (another program holds the
  // server; the broker's port is unusable or held by another program): a caller then adds no
  // line of its own that would name another cause.
  BOOL CauseRecorded() const { return m_bServerInUse || m_bForeignBroker; }
  BOOL ConnectDevice(int reset, int unused, uint32_t* id);
  BOOL DisconnectDevice();
  void ReinitDevice(uint32_t timeout_ms);
  BOOL Reconnect();
  zan_error_word SendList(zan_list* list);
  // A list whose wait runs out stays queued in the library, and its results would later be
  // written into buffers the caller no longer holds: the queued lists are cancelled then.
  zan_error_word WaitList(uint32_t timeout_ms, zan_list* list);

  BOOL WriteU8(uint8_t map, uint32_t address, uint8_t value, BOOL report);
  BOOL WriteU16(uint8_t map, uint32_t address, uint16_t value, BOOL report);
  BOOL WriteU32(uint8_t map, uint32_t address, uint32_t value, BOOL report);
  BOOL ReadU8(uint8_t map, uint32_t address, uint8_t* value);
  BOOL ReadU16(uint8_t map, uint32_t address, uint16_t* value);
  BOOL ReadU32(uint8_t map, uint32_t address, uint32_t* value);

  // The clock now set, in kHz. 0 asks for 1.5 MHz; below 100 with `mhz` the clock is in MHz,
  // otherwise in kHz.
  uint32_t SetJtagClock(uint32_t clock, BOOL mhz);
  BOOL SetRunIndicator(BOOL on);

  BOOL OpenSerial(uint8_t setting);
  BOOL WriteSerial(uint32_t count, const uint8_t* data, uint32_t replyCount, uint32_t timeout_ms);
  BOOL ReadSerial(uint32_t count, uint8_t* buffer, uint32_t* got, uint32_t timeout_ms);
  BOOL FlushSerial();
  BOOL CloseSerial();

  BOOL GetProbeName(std::string* name);
  // The hardware record's word at byte 132 (its features); the text is the record's name.
  uint32_t GetProbeInfo(std::string* name);
  // Lists the host's servers and opens, probes and closes their device ports (all types but the
  // dummy device and the server configuration, at most 8).
  void ProbeHost(const char* host);
  void WriteDiagInfo(std::FILE* report);

  // Starts the setup's local server program; refused (FALSE at once) after a server list found
  // another program on the broker's port, whose registration there could never succeed.
  BOOL StartServer(const CZanSetup& setup);
  void KillServer();
  // After a failed server list: TRUE when a program answered on the local broker's port without
  // being the broker (not merely nothing listening there), or ZAN_HUB_PORT is no port. The record
  // naming the port is made then, and StartServer refuses until a list succeeds again.
  BOOL CheckForeignBroker(zan_error_word error, BOOL localHost);
  // After a server list that failed or found no server, once this client tried to start the
  // server: when a server runs on this host that no broker lists (its broker ended while a program
  // uses it; not the one this client started), the record that the target is in use is made and
  // TRUE answered.
  BOOL RecordUnlistedServerInUse(const CZanSetup& setup);

  // State for the owner and the tests.
  const zan_api_table* Api() const { return m_pApi; }
  zan_port* Port() const { return m_pPort; }
  BOOL IsConnected() const { return m_bConnected; }
  const std::string& ApiVersion() const { return m_strApiVersion; }
  const zan_server_list& Servers() const { return m_serverList; }
  int SelectedServer() const { return m_nSelectedServer; }
  int PortType() const { return m_nPortType; }
  const std::string& StartedServerPath() const { return m_strStartedServer; }
  zan_error_word LastError() const { return m_dwLastError; }
  const std::string& LastFunction() const { return m_strLastFunction; }
  const void* ZdbTable() const { return m_pZdb; }
  BOOL HoldsServerProcess() const { return m_pServerProcess != nullptr; }

 private:
  BOOL Access(uint8_t op, uint8_t map, uint32_t address, void* data, uint16_t count, BOOL reportSend,
              BOOL reportWait);
  BOOL Record(const char* format, const char* argument = nullptr);
  bool IsLogLevel(uint32_t level) const;

  CZEBDiagHelper* m_pDiag;
  zan_error_word m_dwLastError = 0;
  std::string m_strLastFunction;
  uint32_t m_dwListControl = 0;
  BOOL m_bResetReported = FALSE;
  BOOL m_bDeviceLost = FALSE;
  BOOL m_bServerInUse = FALSE;  // the last port asked for was refused: another program holds the server
  void NoteLost(zan_error_word error) {
    if ((error & ZAN_ERR_CONNECTION) || ((error & ZAN_ERR_FATAL) && (error & ZAN_ERR_DEVICE_ACCESS)))
      m_bDeviceLost = TRUE;
  }
  void* m_hApiModule = nullptr;  // set in the client that loaded the library
  void* m_pApiEntry = nullptr;
  const zan_api_table* m_pApi = nullptr;
  std::string m_strApiVersion;
  zan_server_list m_serverList;
  BOOL m_bForeignBroker = FALSE;
  // A server start was tried since the last server list that succeeded.
  BOOL m_bStartTried = FALSE;
  int m_nSelectedServer = -1;
  int m_nPortType = 0;
  // The server the port was opened on and the port selection it was mapped to (Reconnect).
  zan_server_info m_openedServer;
  int m_nPortInstance = 0;
  std::string m_strStartedServer;
  zan_port* m_pPort = nullptr;
  BOOL m_bConnected = FALSE;
  std::unique_ptr<platform::Process> m_pServerProcess;
  void* m_hZdbModule = nullptr;
  void* m_pZdbEntry = nullptr;
  const void* m_pZdb = nullptr;
  uint8_t m_byUartSetting = 0;
};
