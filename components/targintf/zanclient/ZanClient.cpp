/*
 * Implements one client's session with the device access library, from loading the library's
 * function table to closing the port. Init loads and starts the libraries, OpenServer lists and
 * chooses a server and calls OpenPort, ConnectDevice attaches the target, and then register,
 * serial and probe calls work on m_pPort. Loaded libraries are shared by the clients of the
 * process through two counted records under one mutex, so Exit ends the library's use only for the
 * last holder. Most library calls pass their error word to CheckResult, which keeps it as the last
 * error and treats a lone DEVICE_RESET as success.
 */
#include "components/targintf/zanclient/ZanClient.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "components/targintf/zanclient/ZanApiLayer.h"
#include "framework/base/system/ModuleVersion.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/Module.h"
#include "platform/core/NamedMutex.h"
#include "platform/core/Process.h"
#include "platform/core/Time.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanServerRules.h"

namespace {

// Handed to the library's load function as the table version this client asks for.
constexpr uint32_t kTableVersion = 3;
constexpr uint32_t kExitTimeoutMs = 1000;
constexpr uint32_t kWaitMs = 1000;
constexpr int kTries = 3;
// Serves as the control record's time in OpenSerial, as the fallback for a zero timeout in
// WriteSerial, and as the allowance per expected reply byte: 50 reply bytes add 1000 ms.
constexpr uint16_t kUartCharTimeMs = 20;
constexpr uint32_t kSerialChunk = 1024;

// One loaded library shared by the clients of the process: the table stays published and the
// library loaded while any client holds it.
struct SharedLibrary {
  void* module = nullptr;
  const void* table = nullptr;
  // Counts the clients that hold the table. It starts at 1 when a load publishes the table, and a
  // later client only adds to it.
  int users = 0;
};

// Guards both shared records. It is not recursive, so a method that holds it must not call
// LoadApi, UnloadApi, LoadZdb or UnloadZdb.
std::mutex& SharedLock() {
  static std::mutex lock;
  return lock;
}
SharedLibrary& SharedApi() {
  static SharedLibrary api;
  return api;
}
SharedLibrary& SharedZdb() {
  static SharedLibrary zdb;
  return zdb;
}

const uint32_t kZeroKey[4] = {0, 0, 0, 0};

// Drops one user of a shared library; the last one unpublishes the table and frees the module.
// TRUE when this was the last user.
bool Release(SharedLibrary& shared) {
  // The test keeps an extra release from taking the count below zero.
  if (shared.users > 0) --shared.users;
  if (shared.users > 0) return false;
  shared.table = nullptr;
  if (shared.module) FreeLibrary(reinterpret_cast<HMODULE>(shared.module));
  shared.module = nullptr;
  return true;
}

bool Offers(const zan_server_info& s, int type) { return s.port_count[type] != 0; }

// The first of JTAG, USB and Simulator that the server offers; 0 when none.
int PreferredType(const zan_server_info& s) {
  // The order of this list is the preference: a server with USB and Simulator ports yields USB.
  for (int type : {ZAN_PORT_JTAG, ZAN_PORT_USB, ZAN_PORT_SIMULATOR})
    if (Offers(s, type)) return type;
  return 0;
}

}  // namespace

// Returns an index into the list, or -1 when nothing fits. Selection -1 takes the first fitting
// server, while another value names one index that must itself fit. Server order outranks type
// order: with type 0, if server 0 offers only Simulator and server 1 offers JTAG, the result is
// server 0 with Simulator.
int ZanChooseServer(const zan_server_list& list, int type, int selection, int* typeOut) {
  // An unknown type becomes 0, which means the preferred type of each server. It also keeps the
  // index into port_count in range.
  if (type < 0 || type >= static_cast<int>(ZAN_NUM_PORT_TYPES)) type = 0;
  // The count comes from the library, so it is capped at the size of the servers array before it
  // bounds the indexes.
  const int count = static_cast<int>(std::min<uint32_t>(list.count, ZAN_MAX_SERVERS));
  auto fits = [&](const zan_server_info& s) { return type == 0 ? PreferredType(s) : (Offers(s, type) ? type : 0); };
  int chosen = -1, found = 0;
  if (selection == -1) {
    for (int i = 0; i < count && chosen < 0; ++i)
      if ((found = fits(list.servers[i])) != 0) chosen = i;
  } else if (selection >= 0 && selection < count && (found = fits(list.servers[selection])) != 0) {
    chosen = selection;
  }
  // Without a match typeOut is left as the caller set it.
  if (chosen >= 0 && typeOut) *typeOut = found;
  return chosen;
}

zan_client_info zan_suite_client_info() {
  zan_client_info c;
  zan_set_text(c.name, "Tessamor");
  zan_set_text(c.vendor, ZAN_VENDOR_NAME);
  c.client_version[0] = 1;
  c.client_version[1] = 0;
  c.api_version[0] = 3;
  c.api_version[1] = 5;
  zan_set_text(c.date, __DATE__);
  c.pid = 0;
  return c;
}

CZanClient::CZanClient(CZEBDiagHelper* diag) : m_pDiag(diag) {}

CZanClient::~CZanClient() = default;

bool CZanClient::IsLogLevel(uint32_t level) const { return m_pDiag && m_pDiag->IsLogLevel(level); }

// Returns FALSE in every case so that a failing caller can report and return in one statement.
// Text built at run time goes in as the argument of "%s", so a percent sign in it is not read as a
// format.
BOOL CZanClient::Record(const char* format, const char* argument) {
  if (m_pDiag) m_pDiag->FormatError(format, E_FAIL, 0, argument ? argument : "");
  return FALSE;
}

// TRUE means the failure is explained and recorded, and the caller should stop without a message
// of its own. The broker's port is a matter of this host, so for a remote host the answer is
// FALSE.
BOOL CZanClient::CheckForeignBroker(zan_error_word error, BOOL localHost) {
  // The library's answer when the peer on the broker's port sent no broker welcome in time, or
  // broke the broker protocol.
  constexpr zan_error_word kNotTheBroker = ZAN_ERR_ZANHPAS | ZAN_ERR_CONNECTION;
  m_bForeignBroker = FALSE;
  if (!localHost || error == 0) return FALSE;
  if (const std::string problem = zan_broker_port_problem(); !problem.empty()) {
    // No port to reach a broker on, nor one a started server could register on.
    m_bForeignBroker = TRUE;
    CheckResult(error, "get_zan_servers", TRUE);
    Record("%s !", problem.c_str());
    return TRUE;
  }
  // Both bits must be set. ZAN_ERR_ZANHPAS alone is the case OpenServer handles as a broker that
  // is not running yet.
  if ((error & kNotTheBroker) != kNotTheBroker) return FALSE;
  m_bForeignBroker = TRUE;
  CheckResult(error, "get_zan_servers", TRUE);
  const std::string port = std::to_string(zan_broker_port());
  Record(
      "Port %s of this host is held by a program that does not answer as the ZAN broker: end it, or set "
      "ZAN_HUB_PORT to another port !",
      port.c_str());
  return TRUE;
}

std::string TargetInUseLine(const std::string& holder) {
  return "The target is in use by another program: " + holder +
         " serves no other program until that program has ended !";
}

bool ZanServerRunsUnlisted() {
  // Every device access server of the host holds this lock while it runs.
  platform::NamedMutex running(ZAN_SERVER_MUTEX);
  // A failed TryLock counts as a running server only if the mutex reports no problem; otherwise
  // the failure may come from the lock itself and proves nothing.
  return !running.TryLock() && running.Problem().empty();
}

BOOL CZanClient::RecordUnlistedServerInUse(const CZanSetup& setup) {
  // A server started by this client would hold the same lock, so it has to be ruled out before the
  // lock is read as another program's server.
  const bool ownRuns = m_pServerProcess && m_pServerProcess->IsRunning();
  if (!setup.IsLocalHost() || !m_bStartTried || ownRuns || !ZanServerRunsUnlisted()) return FALSE;
  // The broker is gone while a server of this host still runs: a server whose broker ended runs on
  // only while a program uses it (the one started now ended at once for it).
  m_bServerInUse = TRUE;
  // Backslashes are turned into slashes first because the path class on this platform splits only
  // at slashes: "bin\srv" would otherwise come out whole instead of as "srv".
  std::string path = setup.GetServerPath();
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string name = std::filesystem::path(path).filename().string();
  if (name.empty()) name = "of this host";
  const std::string line = TargetInUseLine("the ZAN server " + name + " on this host");
  Record("%s", line.c_str());
  return TRUE;
}

BOOL CZanClient::RecordInUse(const zan_server_info& server) {
  m_bServerInUse = TRUE;
  const std::string line =
      TargetInUseLine("the ZAN server " + zan_text(server.name) + " on port " + zan_text(server.port));
  return Record("%s", line.c_str());
}

// Stores the word and function name even on success, so the last error always belongs to the
// latest checked call. A reset is remembered in m_bResetReported but does not fail the call,
// whereas DEVICE_RESET together with another class does. The report flag governs only the log
// line, not the result.
BOOL CZanClient::CheckResult(zan_error_word error, const char* function, BOOL report) {
  m_dwLastError = error;
  m_strLastFunction = function ? function : "";
  if (error & ZAN_ERR_DEVICE_RESET) m_bResetReported = TRUE;
  NoteLost(error);
  if (error == 0 || error == ZAN_ERR_DEVICE_RESET) return TRUE;
  // IsLogLevel is false without a diagnostic helper, so m_pDiag can be used unchecked inside this
  // block.
  if (report && IsLogLevel(50)) {
    if (m_strLastFunction.empty())
      m_pDiag->FormatError("ZAN server error 0x%08X !", E_FAIL, 0, error);
    else
      m_pDiag->FormatError("ZAN server error 0x%08X in function %s !", E_FAIL, 0, error, m_strLastFunction.c_str());
  }
  return FALSE;
}

// Joins the table already published in the process, or loads the library and publishes its table.
// After a failure past the module load, m_hApiModule stays set without m_pApi; Init then calls
// UnloadApi, which frees that module.
BOOL CZanClient::LoadApi(const char* path, std::string* version) {
  // Drops what this client held before, and does so ahead of the guard below because UnloadApi
  // takes the same mutex.
  UnloadApi();
  // A configuration names the installation's library by its file name; a path could load any code.
  if (const std::string problem = ZanConfiguredCodeProblem(path ? path : "", false); !problem.empty()) {
    const std::string line = std::string("ZAN API DLL '") + (path ? path : "") + "' refused: " + problem + " !";
    Record("%s", line.c_str());
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(SharedLock());
  SharedLibrary& shared = SharedApi();
  // A library already in use wins over the given path, which is not loaded. The version text is
  // emptied because no file was examined, and m_hApiModule stays null because the shared record
  // owns the module.
  if (shared.table) {
    ++shared.users;
    m_pApi = static_cast<const zan_api_table*>(shared.table);
    if (version) version->clear();
    return TRUE;
  }
  if (!path || !*path) return FALSE;
  // The installation's library is the one beside the running program, never one the library
  // search path (which may name the current folder) finds first.
  const std::string installed = platform::ExecutableDirectory() + "/" + platform::ModuleFileName(path);
  // The pointer stays valid because the string it points into lives until the method returns.
  path = installed.c_str();
  m_hApiModule = reinterpret_cast<void*>(LoadLibrary(path));
  if (!m_hApiModule) return FALSE;
  if (version) {
    *version = "unknown";
    Win32Ext::CModuleVersion fileVersion;
    std::string text;
    if (fileVersion.ReadFileVersionInfo(path) && fileVersion.GetValue("FileVersion", text)) *version = text;
  }
  m_pApiEntry = GetProcAddress(reinterpret_cast<HMODULE>(m_hApiModule), ZAN_API_LOAD_NAME);
  if (!m_pApiEntry) return FALSE;
  zan_error_word error = 0;
  const zan_api_table* table = reinterpret_cast<zan_api_load_fn>(m_pApiEntry)(kTableVersion, &error);
  if (!CheckResult(error, "zan_api_load", TRUE) || !table) return FALSE;
  // The module moves to the shared record: it is freed with the last user.
  shared.module = m_hApiModule;
  shared.table = table;
  shared.users = 1;
  m_pApi = table;
  zan_layer_set_api(table);
  return TRUE;
}

// Handles two states: a client holding the table gives up its share, and a client whose load
// failed halfway frees its own module. The result is TRUE when there was something to give up.
BOOL CZanClient::UnloadApi() {
  std::lock_guard<std::mutex> guard(SharedLock());
  SharedLibrary& shared = SharedApi();
  if (m_pApi) {
    m_pApi = nullptr;
    m_hApiModule = nullptr;
    m_pApiEntry = nullptr;
    // The layer's table is withdrawn only with the last user, since the layer functions of the
    // remaining clients still call through it.
    if (Release(shared)) zan_layer_set_api(nullptr);
    return TRUE;
  }
  // A library this client loaded whose table never came.
  if (m_hApiModule && m_hApiModule != shared.module) FreeLibrary(reinterpret_cast<HMODULE>(m_hApiModule));
  const BOOL had = m_hApiModule ? TRUE : FALSE;
  m_hApiModule = nullptr;
  m_pApiEntry = nullptr;
  return had;
}

// Follows the same sharing scheme as LoadApi, with its own record. The load function receives
// m_pApi, so the API table has to be loaded first, as Init does.
BOOL CZanClient::LoadZdb(const char* path) {
  UnloadZdb();
  std::lock_guard<std::mutex> guard(SharedLock());
  SharedLibrary& shared = SharedZdb();
  if (shared.table) {
    ++shared.users;
    m_pZdb = shared.table;
    return TRUE;
  }
  if (!path || !*path) return FALSE;
  m_hZdbModule = reinterpret_cast<void*>(LoadLibrary(path));
  if (!m_hZdbModule) return FALSE;
  m_pZdbEntry = GetProcAddress(reinterpret_cast<HMODULE>(m_hZdbModule), ZAN_ZDB_LOAD_NAME);
  if (!m_pZdbEntry) return FALSE;
  zan_error_word error = 0;
  const void* table = reinterpret_cast<zan_zdb_load_fn>(m_pZdbEntry)(0, m_pApi, &error);
  if (!CheckResult(error, "zan_zdb_load", TRUE) || !table) return FALSE;
  shared.module = m_hZdbModule;
  shared.table = table;
  shared.users = 1;
  m_pZdb = table;
  return TRUE;
}

void CZanClient::UnloadZdb() {
  std::lock_guard<std::mutex> guard(SharedLock());
  SharedLibrary& shared = SharedZdb();
  if (m_pZdb) {
    // Frees the module only if this was the last user. The branch below covers a module whose load
    // did not reach a table.
    Release(shared);
  } else if (m_hZdbModule && m_hZdbModule != shared.module) {
    FreeLibrary(reinterpret_cast<HMODULE>(m_hZdbModule));
  }
  m_pZdb = nullptr;
  m_hZdbModule = nullptr;
  m_pZdbEntry = nullptr;
}

// Each library is loaded only if this client does not hold it yet, so a repeated call can add the
// second library later. The second one is optional: a null or empty path skips it and still gives
// TRUE.
BOOL CZanClient::Init(const char* apiPath, const char* zdbPath) {
  if (!m_pApi) {
    if (!LoadApi(apiPath, &m_strApiVersion)) {
      UnloadApi();
      return Record("Failed to load ZAN API DLL '%s' !", apiPath ? apiPath : "");
    }
    const zan_client_info client = zan_suite_client_info();
    zan_error_word error = 0;
    m_pApi->init(&client, &error);
    if (!CheckResult(error, "init", TRUE)) return Record("Failed to init ZAN API !");
  }
  if (!m_pZdb && zdbPath && *zdbPath) {
    if (!LoadZdb(zdbPath)) {
      UnloadZdb();
      return Record("Failed to load ZAN ZDB DLL '%s' !", zdbPath);
    }
  }
  return TRUE;
}

void CZanClient::Exit() {
  if (m_pApi) {
    bool last;
    {
      // The lock covers only the reading of the count and is released before the library's exit
      // call, which may take up to its timeout; UnloadApi below takes the lock again.
      std::lock_guard<std::mutex> guard(SharedLock());
      last = SharedApi().users <= 1;
    }
    // Ending the library's use closes every port of the process: only the last client does it.
    if (last) {
      zan_error_word error = 0;
      m_pApi->exit(kExitTimeoutMs, &error);
      CheckResult(error, "exit", TRUE);
    }
    // The handle is forgotten before the table goes, so the methods that test m_pPort refuse to
    // work from here on.
    m_pPort = nullptr;
    m_bConnected = FALSE;
  }
  UnloadApi();
  UnloadZdb();
}

BOOL CZanClient::OpenServer(const CZanSetup& setup) {
  if (!m_pApi) return FALSE;
  // Emptied first so that a failed enumeration does not leave the records of an earlier one
  // behind.
  m_serverList = zan_server_list{};
  zan_error_word error = 0;
  const std::string host = setup.IsLocalHost() ? std::string("localhost") : setup.GetHostName();
  m_pApi->get_zan_servers(host.c_str(), &m_serverList, &error);
  if (CheckForeignBroker(error, setup.IsLocalHost())) return FALSE;
  // A successful enumeration clears the mark, so a broker that is absent later can again lead to a
  // quiet return and a server start.
  if (error == 0) m_bStartTried = FALSE;
  // The comparison is exact: a word with further classes is a real failure and goes on to the
  // reporting path. Once a start has been tried, the same word is reported too.
  if (error == ZAN_ERR_ZANHPAS && setup.IsLocalHost() && setup.GetTryStartServer() && !m_bStartTried) {
    // Nothing listens on the broker's port yet: the server start that follows starts the broker,
    // so this is no failure to report (a connect that still fails says what did).
    CheckResult(error, "get_zan_servers", FALSE);
    return FALSE;
  }
  if (!CheckResult(error, "get_zan_servers", TRUE)) {
    if (RecordUnlistedServerInUse(setup)) return FALSE;
    return Record("Failed enumerate ZAN servers !");
  }
  int type = 0;
  const int chosen = ZanChooseServer(m_serverList, setup.GetPortType(), setup.GetServerSelection(), &type);
  // No port is opened on a record outside the list.
  if (chosen < 0) return FALSE;
  // Kept for WriteDiagInfo, which prints the record at this index.
  m_nSelectedServer = chosen;
  m_nPortType = type;
  const zan_server_info& server = m_serverList.servers[chosen];
  if (IsLogLevel(50)) {
    m_pDiag->Printf("ZAN server version information ...");
    m_pDiag->Printf("  Server name:         %s", zan_text(server.name).c_str());
    m_pDiag->Printf("  Server manufacturer: %s", zan_text(server.vendor).c_str());
    m_pDiag->Printf("  Server version:      v%d.%d", server.server_version[0], server.server_version[1]);
    m_pDiag->Printf("  ZAN-API version:     v%d.%d", server.api_version[0], server.api_version[1]);
    m_pDiag->Printf("  Server lib version:  v%d.%d", server.library_version[0], server.library_version[1]);
  }
  if (!OpenPort(server, type, setup.GetPortSelection())) return FALSE;
  // A server that a killed client started to be stopped on exit is ended by this client instead.
  if (setup.IsLocalHost() && setup.GetStopServerOnExit() && !m_pServerProcess &&
      ZanAdoptLeftServer(server.pid, &m_pServerProcess) && IsLogLevel(50))
    m_pDiag->Printf("ZAN server %s was started by a program that has ended: it ends with this one",
                    zan_text(server.name).c_str());
  return TRUE;
}

// Opens a port on the server and maps it to a type and instance. On failure m_pPort is null again,
// so no half-opened port remains.
BOOL CZanClient::OpenPort(const zan_server_info& server, int type, int instance) {
  if (!m_pApi) return FALSE;
  // Server, type and instance are saved before the attempt because Reconnect opens the port again
  // from these three members.
  m_openedServer = server;
  m_nPortType = type;
  m_nPortInstance = instance;
  zan_error_word error = 0;
  uint32_t key[4];
  zan_process_key(key);
  m_pPort = m_pApi->open_port(nullptr, &server, key, &error);
  m_bServerInUse = FALSE;
  if (!CheckResult(error, "open_port", FALSE) || !m_pPort) {
    m_pPort = nullptr;
    if (error & ZAN_ERR_SERVER_LOCKED) RecordInUse(server);
    return FALSE;
  }
  error = 0;
  m_pApi->map_port(m_pPort, 0, static_cast<uint8_t>(type), static_cast<uint8_t>(instance), &error);
  if (!CheckResult(error, "map_port", FALSE)) {
    // Closing uses a separate word, so the last error stays that of map_port, the call that
    // failed.
    zan_error_word own = 0;
    m_pApi->close_port(m_pPort, &own);
    m_pPort = nullptr;
    return FALSE;
  }
  return TRUE;
}

// Makes up to three attempts, each consisting of a connect followed by an init with the zero key.
// Reset mode 1 asks for reset and halt, and other values attach without it.
BOOL CZanClient::ConnectDevice(int reset, int, uint32_t* id) {
  if (!m_pApi || !m_pPort) return FALSE;
  uint32_t option = reset == 1 ? ZAN_DIO_RESET_AND_HALT : ZAN_DIO_HOT_ATTACH;
  if (id) *id = 0;
  bool locked = false;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    zan_device_info info;
    zan_error_word error = 0;
    m_pApi->connect_to_device(m_pPort, 0, &info, &error);
    if (!CheckResult(error, "connect_to_device", FALSE)) continue;
    // Filled as soon as the connect succeeds, so a caller can receive the id of a device whose
    // init then fails, for example a locked one.
    if (id) *id = info.id0;
    error = 0;
    m_pApi->init_device(m_pPort, kZeroKey, option, &error);
    if (CheckResult(error, "init_device", FALSE)) {
      m_bConnected = TRUE;
      m_bDeviceLost = FALSE;
      return TRUE;
    }
    // The zero key leaves a device with a key of its own locked.
    locked = (error & ZAN_ERR_DEVICE_LOCKED) != 0;
    // After an access failure the device gets half a second, and the remaining attempts only
    // attach, even if the caller asked for a reset.
    if (error == ZAN_ERR_DEVICE_ACCESS || error == (ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS)) {
      Sleep(500);
      option = ZAN_DIO_HOT_ATTACH;
    }
    // Undoes this attempt's connect so that the next one starts from a detached device. The words
    // of the cleanup are ignored.
    zan_error_word own = 0;
    m_pApi->cancel_lists(m_pPort, kWaitMs, &own);
    m_pApi->disconnect_device(m_pPort, &own);
  }
  if (locked) Record("The target device is locked: it stays closed to the debugger without its device key !");
  return Record("Failed to connect target device !");
}

// Queued lists are cancelled before the device goes. A failed cancel does not prevent the
// disconnect: both steps run, m_bConnected is cleared either way, and the result is TRUE only if
// both succeeded.
BOOL CZanClient::DisconnectDevice() {
  if (!m_pApi || !m_pPort || !m_bConnected) return FALSE;
  zan_error_word error = 0;
  m_pApi->cancel_lists(m_pPort, kWaitMs, &error);
  BOOL ok = CheckResult(error, "cancel_lists", FALSE);
  error = 0;
  m_pApi->disconnect_device(m_pPort, &error);
  ok = CheckResult(error, "disconnect_device", FALSE) && ok;
  m_bConnected = FALSE;
  return ok;
}

// Cancels, detaches and initialises the device with reset and halt. The errors of all three calls
// are dropped, so the caller has to learn the outcome from a later access.
void CZanClient::ReinitDevice(uint32_t timeout_ms) {
  if (!m_pApi || !m_pPort) return;
  zan_error_word own = 0;
  m_pApi->cancel_lists(m_pPort, timeout_ms, &own);
  m_pApi->disconnect_device(m_pPort, &own);
  m_pApi->init_device(m_pPort, kZeroKey, ZAN_DIO_RESET_AND_HALT, &own);
}

// Rebuilds the whole session, not just the device connection: close the port, end the library's
// use, then init, open, map, connect and attach. Each attempt repeats the full sequence, up to
// three times.
BOOL CZanClient::Reconnect() {
  if (!m_pApi || !m_pPort) return FALSE;
  const zan_server_info server = m_openedServer;
  const zan_client_info client = zan_suite_client_info();
  for (int attempt = 0; attempt < kTries; ++attempt) {
    zan_error_word own = 0;
    if (m_pPort) {
      m_pApi->cancel_lists(m_pPort, kWaitMs, &own);
      m_pApi->disconnect_device(m_pPort, &own);
      m_pApi->close_port(m_pPort, &own);
    }
    m_pApi->exit(kExitTimeoutMs, &own);
    m_pPort = nullptr;
    zan_error_word error = 0;
    m_pApi->init(&client, &error);
    uint32_t key[4];
    zan_process_key(key);
    // Each step runs only while the shared error word allows it, so the first failure skips the
    // rest of the attempt and leads to the next one.
    if (error == 0) m_pPort = m_pApi->open_port(nullptr, &server, key, &error);
    // The port selection the port was opened with, whatever it was.
    if (error == 0)
      m_pApi->map_port(m_pPort, 0, static_cast<uint8_t>(m_nPortType), static_cast<uint8_t>(m_nPortInstance), &error);
    zan_device_info info;
    if (error == 0) m_pApi->connect_to_device(m_pPort, 0, &info, &error);
    // DEVICE_RESET is masked out here because connecting may report a reset, which must not stop
    // the attach.
    if ((error & ~ZAN_ERR_DEVICE_RESET) == 0) m_pApi->init_device(m_pPort, kZeroKey, ZAN_DIO_HOT_ATTACH, &error);
    if ((error & ~ZAN_ERR_DEVICE_RESET) == 0) {
      m_bDeviceLost = FALSE;
      return TRUE;
    }
  }
  return FALSE;
}

zan_error_word CZanClient::SendList(zan_list* list) {
  if (!m_pApi) return 0;
  // The client's control flags are added to the caller's, and they stay set in the list after the
  // call.
  list->flags |= m_dwListControl;
  zan_error_word error = 0;
  // Only queues the list. The list, its entries and their data buffers must stay alive until
  // WaitList has returned, since answers are written into them.
  m_pApi->send_list(m_pPort, list, &error);
  NoteLost(error);
  return error;
}

zan_error_word CZanClient::WaitList(uint32_t timeout_ms, zan_list* list) {
  if (!m_pApi) return 0;
  zan_error_word error = 0;
  zan_wait_list_or_cancel(m_pApi, m_pPort, timeout_ms, list, &error);
  NoteLost(error);
  return error;
}

// Runs one transfer as a list of one entry and waits for it. The operation code is split into its
// parts: the low two bits give the access, and mask 0x0C gives the width.
BOOL CZanClient::Access(uint8_t op, uint8_t map, uint32_t address, void* data, uint16_t count, BOOL reportSend,
                        BOOL reportWait) {
  if (!m_pApi || !m_pPort) return FALSE;
  zan_transaction entry;
  zan_set_entry(&entry, map, op & 3, op & 0x0C, address, count, data);
  zan_list list;
  list.flags = m_dwListControl;
  list.count = 1;
  list.entries = &entry;
  zan_error_word error = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    error = 0;
    m_pApi->send_list(m_pPort, &list, &error);
    if (!CheckResult(error, "send_list", reportSend)) return FALSE;
    error = 0;
    zan_wait_list_or_cancel(m_pApi, m_pPort, kWaitMs, &list, &error);  // entry and data live on this stack
    // Only a data failure, with or without a reset, is worth another try. Success and every other
    // error end the loop, and the word of the last attempt decides the result.
    if ((error & ~ZAN_ERR_DEVICE_RESET) != ZAN_ERR_DEVICE_DATA) break;
  }
  return CheckResult(error, "wait_list", reportWait);
}

BOOL CZanClient::WriteU8(uint8_t map, uint32_t address, uint8_t value, BOOL report) {
  return Access(ZAN_OP_WRITE, map, address, &value, 1, TRUE, report);
}

BOOL CZanClient::WriteU16(uint8_t map, uint32_t address, uint16_t value, BOOL report) {
  return Access(ZAN_OP_WRITE16, map, address, &value, 2, TRUE, report);
}

BOOL CZanClient::WriteU32(uint8_t map, uint32_t address, uint32_t value, BOOL report) {
  return Access(ZAN_OP_WRITE32, map, address, &value, 4, TRUE, report);
}

BOOL CZanClient::ReadU8(uint8_t map, uint32_t address, uint8_t* value) {
  uint8_t buf = 0;
  // The value is read into a local first, so a failed access leaves the caller's variable as it
  // was.
  if (!Access(ZAN_OP_READ, map, address, &buf, 1, TRUE, FALSE)) return FALSE;
  *value = buf;
  return TRUE;
}

BOOL CZanClient::ReadU16(uint8_t map, uint32_t address, uint16_t* value) {
  uint16_t buf = 0;
  if (!Access(ZAN_OP_READ16, map, address, &buf, 2, TRUE, FALSE)) return FALSE;
  *value = buf;
  return TRUE;
}

BOOL CZanClient::ReadU32(uint8_t map, uint32_t address, uint32_t* value) {
  // Like the other reads, the caller's variable changes only on success.
  uint32_t buf = 0;
  if (!Access(ZAN_OP_READ32, map, address, &buf, 4, FALSE, FALSE)) return FALSE;
  *value = buf;
  return TRUE;
}

// Zero selects 1.5 MHz. With mhz set, values below 100 are megahertz and larger ones are still
// taken as kilohertz: 10 gives 10000000 Hz, but 100 gives 100000 Hz. The result is the clock read
// back, in kHz, so a granted 1500000 Hz returns 1500.
uint32_t CZanClient::SetJtagClock(uint32_t clock, BOOL mhz) {
  uint32_t hz;
  if (clock == 0)
    hz = 1500000;
  else if (mhz && clock < 100)
    hz = clock * 1000000;
  else
    hz = clock * 1000;
  uint32_t old_hz = 0, now_hz = 0;
  zan_error_word error = 0;  // not examined: the clock read back tells
  zan_set_tck_frequency(m_pPort, hz, &old_hz, &now_hz, &error);
  return now_hz / 1000;
}

BOOL CZanClient::SetRunIndicator(BOOL on) {
  zan_error_word error = 0;
  zan_set_run_led(m_pPort, on, &error);
  // The indicator is cosmetic for the caller: a failure to switch it does not show in the result.
  return TRUE;
}

// Switches the probe's UART channel on and checks in the same exchange that the monitor answers.
// It needs an open port on a LOMA server of release 2.7 or later.
BOOL CZanClient::OpenSerial(uint8_t setting) {
  if (zan_port_state(m_pPort) != ZAN_PORT_STATE_OPEN) {
    if (IsLogLevel(10)) m_pDiag->ErrorPrintf("Unexpected ZAN port sate !");
    return FALSE;
  }
  if (!m_pPort->server || zan_text(m_pPort->server->name) != "LOMA") {
    if (IsLogLevel(10)) m_pDiag->ErrorPrintf("Unexpected ZAN server type !");
    return FALSE;
  }
  if (!zan_server_version_at_least(m_pPort, 2, 7)) {
    if (IsLogLevel(10)) m_pDiag->ErrorPrintf("Unexpected ZAN server version !");
    return FALSE;
  }
  const zan_api_table* api = zan_layer_api();
  if (!api) return FALSE;
  // Remembered because WriteSerial sends the control record again, with this setting, before each
  // chunk.
  m_byUartSetting = setting;
  // The record holds the setting in byte 0 and a 16-bit time in milliseconds in bytes 2 and 3;
  // byte 1 stays 0.
  uint8_t control[4] = {setting, 0, 0, 0};
  zan_put_u16(control + 2, kUartCharTimeMs);
  uint8_t query[2] = {kMonitorSyncQuery[0], kMonitorSyncQuery[1]};
  uint8_t answer = 0;
  zan_transaction entries[4];
  // The order of the entries matters: enable the channel, configure it, send the sync query, then
  // fetch the reply. The enable carries no data, as the write to its address is the command.
  zan_set_write_entry_132(&entries[0], DAE_AW_QLK_UART_MODE_ENABLE, 0, nullptr);
  zan_set_write_entry_132(&entries[1], DAE_ARW_QLK_UART_MODE_CNTRL, 4, control);
  zan_set_write_entry_132(&entries[2], DAE_AW_QLK_UART_MODE_TRM, 2, query);
  zan_set_read_entry_132(&entries[3], DAE_AR_QLK_UART_MODE_RCV, 1, &answer);
  zan_list list;
  list.count = 4;
  list.entries = entries;
  zan_error_word error = 0;
  api->exchange_list(m_pPort, &list, &error);
  // An exchange without errors but with the wrong reply byte still counts as failure.
  if (error == 0 && answer != kMonitorSyncAck) error = ZAN_ERR_DEVICE_DATA;
  return error == 0 ? TRUE : FALSE;
}

// Sends the data in chunks of at most 1024 bytes, each preceded by a control record with its time.
// For 2500 bytes the chunks are 1024, 1024 and 452. A failed exchange ends the call at once, with
// earlier chunks already sent.
BOOL CZanClient::WriteSerial(uint32_t count, const uint8_t* data, uint32_t replyCount, uint32_t timeout_ms) {
  const zan_api_table* api = zan_layer_api();
  if (!api) return FALSE;
  uint32_t base = std::min<uint32_t>(timeout_ms, 65535);
  if (base == 0) base = kUartCharTimeMs;
  // The sum is formed in 64 bits so that a large reply count cannot wrap, then capped to fit the
  // 16-bit field. A timeout of 100 ms with 10 reply bytes gives 300.
  const uint64_t lastWide = uint64_t{timeout_ms} + uint64_t{kUartCharTimeMs} * replyCount;
  const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(lastWide, 65535));
  for (uint32_t sent = 0; sent < count;) {
    const uint32_t left = count - sent;
    const uint32_t n = std::min(left, kSerialChunk);
    uint8_t control[4] = {m_byUartSetting, 0, 0, 0};
    // Only the final chunk is followed by the reply, so only it gets the longer time.
    zan_put_u16(control + 2, static_cast<uint16_t>(left <= kSerialChunk ? last : base));
    zan_transaction entries[2];
    zan_set_write_entry_132(&entries[0], DAE_ARW_QLK_UART_MODE_CNTRL, 4, control);
    zan_set_write_entry_132(&entries[1], DAE_AW_QLK_UART_MODE_TRM, static_cast<uint16_t>(n),
                            const_cast<uint8_t*>(data + sent));
    zan_list list;
    list.count = 2;
    list.entries = entries;
    zan_error_word error = 0;
    api->exchange_list(m_pPort, &list, &error);
    if (error != 0) return FALSE;
    sent += n;
  }
  return TRUE;
}

// Collects bytes until the count is reached or the time has run out. Running out of time is not an
// error: the result is TRUE and *got, possibly below count, tells how much arrived.
BOOL CZanClient::ReadSerial(uint32_t count, uint8_t* buffer, uint32_t* got, uint32_t timeout_ms) {
  *got = 0;
  const zan_api_table* api = zan_layer_api();
  if (!api) return FALSE;
  const uint64_t start = GetTickCount64();
  while (*got < count) {
    // An entry's count has 16 bits, so a larger request is split over several exchanges.
    const uint16_t want = static_cast<uint16_t>(std::min<uint32_t>(count - *got, 0xFFFF));
    zan_transaction entry;
    zan_set_read_entry_132(&entry, DAE_AR_QLK_UART_MODE_RCV, want, buffer + *got);
    zan_list list;
    list.count = 1;
    list.entries = &entry;
    zan_error_word error = 0;
    api->exchange_list(m_pPort, &list, &error);
    // DEVICE_DATA is the expected answer when fewer bytes are waiting than asked for. The bytes
    // that did arrive are still counted below.
    if (error != 0 && error != ZAN_ERR_DEVICE_DATA) return FALSE;
    *got += std::min<uint32_t>(entry.done, want);
    // Time is checked after an exchange, so a timeout of 0 still makes one attempt and picks up
    // what is already waiting.
    if (error == ZAN_ERR_DEVICE_DATA && start + timeout_ms <= GetTickCount64()) return TRUE;
  }
  return TRUE;
}

BOOL CZanClient::FlushSerial() {
  uint8_t byte;
  // Starts at 1 only to enter the loop. Single bytes are read and thrown away until a read brings
  // none or fails.
  uint32_t got = 1;
  while (got != 0)
    if (!ReadSerial(1, &byte, &got, 0)) break;
  return TRUE;
}

BOOL CZanClient::CloseSerial() {
  zan_error_word error = 0;
  uint16_t done = 0;
  // As with the enable, the write carries no data and its address is the command.
  zan_write_block(m_pPort, ZAN_MAP_ACCESS_HW, DAE_AW_QLK_UART_MODE_DISABLE, 0, nullptr, &error, &done);
  return error == 0 ? TRUE : FALSE;
}

BOOL CZanClient::GetProbeName(std::string* name) {
  zan_ecf_name_info record;
  zan_error_word error = 0;
  zan_read_ecf_info(m_pPort, &record, nullptr, &error);
  if (name) *name = zan_text(record.name);
  return error == 0 ? TRUE : FALSE;
}

uint32_t CZanClient::GetProbeInfo(std::string* name) {
  zan_ecf_name_info record;
  zan_ecf_info hw;
  zan_error_word error = 0;
  zan_read_ecf_info(m_pPort, &record, &hw, &error);
  // This name comes from the hardware record, while GetProbeName takes the one from the name
  // record.
  if (name) *name = zan_text(hw.name);
  return hw.features;
}

void CZanClient::ProbeHost(const char* host) {
  if (!m_pApi) return;
  zan_server_list list;
  zan_error_word error = 0;
  m_pApi->get_zan_servers(host, &list, &error);
  if (error != 0) return;
  // Sizes the array and is also the maximum given to the opening call, so the two must stay equal.
  constexpr uint32_t kMaxPorts = 8;
  zan_port* ports[kMaxPorts];
  uint32_t count = 0;
  // One bit per port type, built from 64-bit ones to match the mask's width. The types named here
  // are left out of the enumeration.
  const uint64_t excluded = (uint64_t{1} << ZAN_PORT_DUMMY_DEVICE) | (uint64_t{1} << ZAN_PORT_SERVER_CONFIG);
  // The error word is not examined afterwards: some ports may fail while others open, and count
  // tells how many handles must be read and closed.
  zan_open_device_ports(list, 0, kMaxPorts, &count, ports, &error, 0, nullptr, excluded, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    zan_ecf_name_info name;
    zan_ecf_info hw;
    zan_error_word own = 0;
    zan_read_ecf_info(ports[i], &name, &hw, &own);
    m_pApi->close_port(ports[i], &own);
  }
}

void CZanClient::WriteDiagInfo(std::FILE* report) {
  if (!report) return;
  // Printed as constructed when the selected index lies outside the array, so the report keeps its
  // full set of lines even without a chosen server.
  zan_server_info server;
  if (m_nSelectedServer >= 0 && m_nSelectedServer < static_cast<int>(ZAN_MAX_SERVERS))
    server = m_serverList.servers[m_nSelectedServer];
  std::fputs("\nZAN related information:\n", report);
  std::fprintf(report, "  ZAN DLL Version:        %s\n", m_strApiVersion.c_str());
  std::fprintf(report, "  Server started by ZEB:  %s\n", m_strStartedServer.c_str());
  std::fprintf(report, "  Server name:            %s\n", zan_text(server.name).c_str());
  std::fprintf(report, "  Server manufacturer:    %s\n", zan_text(server.vendor).c_str());
  std::fprintf(report, "  Server version:         V%d.%d\n", server.server_version[0], server.server_version[1]);
  std::fprintf(report, "  ZAN-API version:        V%d.%d\n", server.api_version[0], server.api_version[1]);
  std::fprintf(report, "  Server lib version:     V%d.%d\n", server.library_version[0], server.library_version[1]);
}
