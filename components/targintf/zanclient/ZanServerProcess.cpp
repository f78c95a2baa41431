// Starting and stopping a local device access server program.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "components/targintf/zanclient/ZanClient.h"
#include "framework/base/profile/RegKey.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/NamedMutex.h"
#include "platform/core/Process.h"
#include "platform/core/Time.h"
#include "zan/common/ZanHost.h"

namespace {

constexpr uint32_t kRegisterWaitMs = 15000;
constexpr uint32_t kListPollMs = 100;
// How long the broker's list is still read after a started server ended.
constexpr uint32_t kEndedGraceMs = 3000;

bool IsFullPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string Join(const std::string& folder, const std::string& relative) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + relative;
}

// The folder of the device access installation: the default value of HKLM "Software\ZAN", else
// ZAN_HOME; empty when neither is set.
std::string InstallFolder(bool registry) {
  if (registry) {
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, "Software\\ZAN", 0, 1);
    std::string folder;
    if (key.IsOpen() && key.QueryValue("", folder) && !folder.empty()) return folder;
    return {};
  }
  return zan_home();
}

// The record of a server started on demand: "<client pid> <client start> <server start>".
std::string StartedRecordPath(pid_t server) {
  return platform::RuntimeDirectory() + "/zan-started-" + std::to_string(server);
}

void WriteStartedRecord(pid_t server, unsigned long long serverStart) {
  const std::string dir = platform::RuntimeDirectory();
  if (!platform::RuntimeDirectoryProblem(dir).empty()) return;
  const std::string path = StartedRecordPath(server), temporary = path + ".new";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (!file) return;
  const bool written = std::fprintf(file, "%d %llu %llu\n", static_cast<int>(getpid()),
                                    platform::Process::StartTicks(getpid()), serverStart) > 0;
  if (std::fclose(file) == 0 && written && std::rename(temporary.c_str(), path.c_str()) == 0) return;
  std::remove(temporary.c_str());
}

}  // namespace

void ZanRecordStartedServer(const platform::Process& server) {
  WriteStartedRecord(server.Pid(), platform::Process::StartTicks(server.Pid()));
}

BOOL ZanAdoptLeftServer(uint32_t pid, std::unique_ptr<platform::Process>* keep) {
  if (!keep || *keep || pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return FALSE;
  const pid_t server = static_cast<pid_t>(pid);
  const std::string dir = platform::RuntimeDirectory();
  if (!platform::RuntimeDirectoryProblem(dir).empty()) return FALSE;
  std::FILE* file = std::fopen(StartedRecordPath(server).c_str(), "r");
  if (!file) return FALSE;
  int client = 0;
  unsigned long long clientStart = 0, serverStart = 0;
  const bool read = std::fscanf(file, "%d %llu %llu", &client, &clientStart, &serverStart) == 3;
  std::fclose(file);
  if (!read) return FALSE;
  // The starter still runs: the server is its own to end.
  if (client > 0 && platform::Process::StartTicks(client) == clientStart) return FALSE;
  auto process = std::make_unique<platform::Process>();
  if (!process->Adopt(server, serverStart)) {
    // Its server has ended as well: the record is stale.
    std::remove(StartedRecordPath(server).c_str());
    return FALSE;
  }
  WriteStartedRecord(server, serverStart);
  *keep = std::move(process);
  return TRUE;
}

void ZanEndStartedServer(std::unique_ptr<platform::Process>* keep) {
  if (!keep || !*keep) return;
  const pid_t pid = (*keep)->Pid();
  (*keep)->Terminate();
  if (!(*keep)->IsRunning()) std::remove(StartedRecordPath(pid).c_str());
  keep->reset();
}

std::string ZanConfiguredCodeProblem(const std::string& configured, bool folders) {
  std::string path = configured;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty()) return "no file is named";
  if (!folders && path.find('/') != std::string::npos)
    return "only a file name of the installation is loaded, no folder";
  if (path[0] == '/') return "only a path below the installation folder is started, no full path";
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0) return "a '..' step would leave the installation folder";
    start = end + 1;
  }
  if (!folders && (path == "." || path == "..")) return "no file is named";
  return {};
}

BOOL ZanStartServerProgram(const CZanSetup& setup, const zan_api_table* api, CZEBDiagHelper* diag,
                           std::unique_ptr<platform::Process>* keep, std::string* startedPath) {
  if (!setup.IsLocalHost() || !setup.GetTryStartServer()) return FALSE;
  auto logs = [diag](uint32_t level) { return diag && diag->IsLogLevel(level); };
  std::string path = setup.GetServerPath();
  for (char& c : path)
    if (c == '\\') c = '/';
  // The configuration names a program below the installation folder, nothing else.
  if (const std::string problem = ZanConfiguredCodeProblem(path, true); !problem.empty()) {
    if (diag)
      diag->FormatError("ZAN server path '%s' refused: %s !", E_FAIL, 0, setup.GetServerPath().c_str(),
                        problem.c_str());
    return FALSE;
  }
  // A relative path resolves only against the installation folder, never the current one.
  if (!IsFullPath(path)) {
    const std::string folder = InstallFolder(true);
    if (!folder.empty()) path = Join(folder, path);
  }
  if (!IsFullPath(path)) {
    const std::string folder = InstallFolder(false);
    if (!folder.empty()) path = Join(folder, path);
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (setup.GetRemoveServerLog() && IsFullPath(path)) {
    const std::string log = Join(folder, "logfile.txt");
    if (logs(10)) diag->Printf("Removing log file '%s' ...", log.c_str());
    std::error_code ec;
    if (std::filesystem::exists(log, ec) && !std::filesystem::remove(log, ec) && logs(10))
      diag->WarningPrintf("Failed to remove log file '%s' !", log.c_str());
  }
  if (logs(10)) diag->Printf("Starting ZAN server '%s' ...", path.c_str());
  auto process = std::make_unique<platform::Process>();
  // The server outlives this client when it is not stopped on exit: none of the host's streams.
  process->Detach();
  if (!IsFullPath(path) || !process->Start(path, {}, folder)) {
    if (diag) diag->FormatError("Failed to start ZAN server !", E_FAIL, 0);
    return FALSE;
  }
  if (startedPath) *startedPath = path;
  platform::Process* running = process.get();
  if (setup.GetStopServerOnExit() && keep) {
    ZanRecordStartedServer(*process);
    *keep = std::move(process);
  }
  // Time for the server to register with the broker; over as soon as the broker lists a server
  // of this program, or a while after the program ended: a server that ends at once may have met
  // another program's server on the probe, started a moment earlier and not listed yet.
  const std::string name = std::filesystem::path(path).filename().string();
  const auto startedEnded = [&] { return keep && keep->get() == running && !running->IsRunning(); };
  uint32_t endedAt = 0;
  bool ended = false;
  for (uint32_t waited = 0; waited < kRegisterWaitMs; waited += kListPollMs) {
    if (api) {
      zan_server_list list;
      zan_error_word error = 0;
      api->get_zan_servers("localhost", &list, &error);
      bool listed = false;
      for (uint32_t i = 0; error == 0 && i < list.count && i < ZAN_MAX_SERVERS; ++i)
        listed = listed || zan_text(list.servers[i].name) == name;
      if (listed) break;
    }
    if (!ended && startedEnded()) {
      ended = true;
      endedAt = waited;
    }
    if (ended && waited - endedAt >= kEndedGraceMs) break;
    Sleep(kListPollMs);
  }
  // A server that ended at once (another one runs) leaves no record.
  if (startedEnded()) std::remove(StartedRecordPath(running->Pid()).c_str());
  return TRUE;
}

BOOL CZanClient::StartServer(const CZanSetup& setup) {
  if (!setup.IsLocalHost() || !setup.GetTryStartServer() || m_bForeignBroker) return FALSE;
  // A server that refused the port because another program holds it runs already.
  if (m_bServerInUse) return FALSE;
  m_bStartTried = TRUE;
  m_pServerProcess.reset();
  return ZanStartServerProgram(setup, m_pApi, m_pDiag, &m_pServerProcess, &m_strStartedServer);
}

void CZanClient::KillServer() {
  if (m_pPort && m_pApi) {
    zan_error_word own = 0;
    m_pApi->close_port(m_pPort, &own);
  }
  m_pPort = nullptr;
  m_bConnected = FALSE;
  // A server that refused this client because another program's job holds it serves that job:
  // it stays, though this client started it.
  if (m_pServerProcess && !m_bServerInUse) {
    if (IsLogLevel(50)) m_pDiag->Printf("Killing ZAN server process ...");
    ZanEndStartedServer(&m_pServerProcess);
  }
  m_pServerProcess.reset();
}
