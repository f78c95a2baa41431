/*
 * Boots a target monitor and talks to it through a device access server's UART channel rather than
 * a COM port. Connect drives the start: OpenDeviceAccess picks a port, SendLoader and SendMonitor
 * push raw bytes through Transmit, ReceiveByte waits for the acknowledge, and the init commands
 * follow; a failure after the open attempt ends in Disconnect. The later commands build a byte
 * vector and hand it to Exchange, which sends it and collects the reply in a single server call.
 * All of them share m_pApi, m_pPort and m_byLineKhz, so the library and the port must be in place
 * first. Close takes these down in reverse: port, library, server process.
 */
#include "targintf/monitor/LomaSkiffTargetPort.h"

#include <algorithm>
#include <cstring>

#include "components/targintf/zanclient/ZanApiLayer.h"
#include "components/targintf/zanclient/ZanClient.h"
#include "framework/header/ComponentResources.h"
#include "platform/core/Module.h"
#include "platform/core/Process.h"
#include "platform/core/Time.h"
#include "platform/win/CommonDialogs.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SkiffLibrary.h"
#include "zan/include/ZanProtocol.h"

namespace {

constexpr uint32_t kLomaTableVersion = 3;
constexpr uint32_t kLomaExitMs = 1000;
constexpr uint32_t kLomaCancelMs = 4000;
// The times from here to kLomaHandshakeMs go to the server inside the list header, while
// kLomaStartMs is a wait that ReceiveByte polls out on the host. For block reads kLomaBlockMs is
// only the base, to which ReadBlockChunk adds 20 ms a byte.
constexpr DWORD kLomaCheckMs = 140;
constexpr DWORD kLomaWordReadMs = 160;
constexpr DWORD kLomaShortMs = 120;
constexpr DWORD kLomaBlockMs = 160;
constexpr DWORD kLomaDataInMs = 440;
constexpr DWORD kLomaHandshakeMs = 100;
constexpr DWORD kLomaStartMs = 2000;
// The single-pin debug access in the hardware record's features word.
constexpr uint32_t kLomaSinglePinFeature = 0x80000004;
// The channel configuration written with the loader handshake.
constexpr uint32_t kLomaChannelConfig[3] = {0x86002710, 0x06001388, 0};

// Low byte first, three bytes: 0xFF8000 goes out as 00 80 FF. Bits 24 to 31 are dropped.
void LomaPutAddress(std::vector<BYTE>& out, DWORD address) {
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<BYTE>(address >> (8 * i)));
}

// Low byte first, and only the low 16 bits of the value: a length of 1000 (0x03E8) goes out as E8
// 03.
void LomaPutWord(std::vector<BYTE>& out, DWORD value) {
  out.push_back(static_cast<BYTE>(value));
  out.push_back(static_cast<BYTE>(value >> 8));
}

// The block checksum: the byte sum modulo 65536. A full piece of 1000 bytes 0xFF sums to 255000
// (0x3E418) and gives 0xE418, so the 32-bit sum itself has ample room.
WORD LomaByteSum(const BYTE* data, DWORD count) {
  DWORD sum = 0;
  for (DWORD i = 0; i < count; ++i) sum += data[i];
  return static_cast<WORD>(sum & 0xFFFF);
}

}  // namespace

CLomaSkiffTargetPort::CLomaSkiffTargetPort(CSetup* setup, CInfo* info) : CSkiffWord16TargetPort(setup, info) {}

// In a destructor the virtual call resolves to this class's Close, not to an override further
// down. After an explicit Close the port, table and module are already null and those steps do
// nothing.
CLomaSkiffTargetPort::~CLomaSkiffTargetPort() { Close(); }

zan_client_info CLomaSkiffTargetPort::ClientRecord() {
  zan_client_info c;
  zan_set_text(c.name, "ZAN Client Demo LOMA");
  zan_set_text(c.vendor, "Quendra");
  c.client_version[0] = 3;
  c.client_version[1] = 5;
  c.api_version[0] = 3;
  c.api_version[1] = 5;
  zan_set_text(c.date, "Feb 10 2014");
  return c;
}

// Loads the client library and registers this program with it. Whatever an earlier Init loaded is
// released first, so a repeated call does not hold the module twice.
BOOL CLomaSkiffTargetPort::Init(CZEBDiagHelper* owner) {
  m_pOwner = owner;
  ReleaseLibrary();
  const std::string path = m_pSetup ? m_pSetup->GetZanApiPath() : std::string();
  m_hModule = path.empty() ? nullptr : reinterpret_cast<void*>(LoadLibrary(path.c_str()));
  if (!m_hModule) return FALSE;
  auto load = reinterpret_cast<zan_api_load_fn>(GetProcAddress(static_cast<HMODULE>(m_hModule), ZAN_API_LOAD_NAME));
  zan_error_word error = 0;
  // A library without the load entry point ends in the same way as one that refuses the table
  // version: no table, module freed, FALSE.
  m_pApi = load ? load(kLomaTableVersion, &error) : nullptr;
  if (!m_pApi || error != 0) {
    ReleaseLibrary();
    return FALSE;
  }
  // One table per process: the plain device access functions use the same.
  if (!zan_layer_api()) {
    // m_bPublished remembers that this port set the process-wide table, so that a port which found
    // one already set does not withdraw it on release.
    zan_layer_set_api(m_pApi);
    m_bPublished = TRUE;
  }
  const zan_client_info record = ClientRecord();
  m_pApi->init(&record, &error);
  return error == 0 ? TRUE : FALSE;
}

// The order matters: exit runs code inside the library, and the process-wide pointer has to be
// withdrawn before FreeLibrary unmaps the table it points to.
void CLomaSkiffTargetPort::ReleaseLibrary() {
  if (m_pApi) {
    zan_error_word error = 0;
    m_pApi->exit(kLomaExitMs, &error);
  }
  // The comparison leaves the shared pointer alone when another table has been set since.
  if (m_bPublished && zan_layer_api() == m_pApi) zan_layer_set_api(nullptr);
  m_bPublished = FALSE;
  m_pApi = nullptr;
  if (m_hModule) FreeLibrary(static_cast<HMODULE>(m_hModule));
  m_hModule = nullptr;
}

// Disconnect needs m_pApi to switch the UART mode off and close the port, so it runs before
// ReleaseLibrary clears it. The server process is ended last, when this port no longer uses it.
void CLomaSkiffTargetPort::Close() {
  Disconnect();
  ReleaseLibrary();
  ZanEndStartedServer(&m_pServerProcess);
}

// ---------------------------------------------------------------- device access

void CLomaSkiffTargetPort::ClosePort(zan_port* port) {
  // The error word is passed on but not examined: device disconnect and port close are attempted
  // even when the cancel before them failed.
  if (!port || !m_pApi) return;
  zan_error_word error = 0;
  m_pApi->cancel_lists(port, kLomaCancelMs, &error);
  m_pApi->disconnect_device(port, &error);
  m_pApi->close_port(port, &error);
}

BOOL CLomaSkiffTargetPort::LoaderHandshake(zan_port* port) {
  // The checks build on each other: the server pointer is tested before its name is read, and the
  // version is compared only for a LOMA server.
  const char* unexpected = nullptr;
  if (zan_port_state(port) != ZAN_PORT_STATE_OPEN)
    unexpected = "Unexpected ZAN port sate !";
  else if (!port->server || zan_text(port->server->name) != "LOMA")
    unexpected = "Unexpected ZAN server type !";
  else if (!zan_server_version_at_least(port, 2, 7))
    unexpected = "Unexpected ZAN server version !";
  // A mismatch is logged and the port still counts as taken, without the handshake list being
  // sent.
  if (unexpected) {
    if (IsLog(10)) Log(10, "%s", unexpected);
    return TRUE;
  }
  BYTE config[12];
  for (int i = 0; i < 3; ++i) zan_put_u32(config + 4 * i, kLomaChannelConfig[i]);
  // The header layout is the one Exchange uses: line speed in kHz in byte 0, the timeout in bytes
  // 2 and 3.
  BYTE header[4] = {m_byLineKhz, 0, 0, 0};
  zan_put_u16(header + 2, kLomaHandshakeMs);
  BYTE zero = 0, answer = 0;
  zan_transaction entries[5];
  // The entries run from mode to answer: UART mode on, channel configuration, header, then the
  // zero byte that prompts the bootstrap loader, and the read of its one-byte reply. The receive
  // has to follow the transmit within the same list.
  zan_set_write_entry_132(&entries[0], DAE_AW_QLK_UART_MODE_ENABLE, 0, nullptr);
  zan_set_write_entry_132(&entries[1], 0xDDAC0000, sizeof config, config);
  zan_set_write_entry_132(&entries[2], DAE_ARW_QLK_UART_MODE_CNTRL, sizeof header, header);
  zan_set_write_entry_132(&entries[3], DAE_AW_QLK_UART_MODE_TRM, 1, &zero);
  zan_set_read_entry_132(&entries[4], DAE_AR_QLK_UART_MODE_RCV, 1, &answer);
  zan_list list;
  list.count = 5;
  list.entries = entries;
  zan_error_word error = 0;
  m_pApi->exchange_list(port, &list, &error);
  // `answer` starts at 0, which differs from kLoaderAck, so a read that delivers nothing cannot
  // pass for an acknowledge.
  if (error != 0 || entries[4].done != 1 || answer != kLoaderAck) return ReportError(IDS_SKIFF_BSL_NOT_RESPONDING);
  return TRUE;
}

// Finds or starts the server, opens up to kMaxPorts JTAG ports, keeps one that passes the feature
// test and the handshake, and closes the others. On success m_pPort is set; on failure it returns
// FALSE, and m_bNoServer tells Connect which message fits.
BOOL CLomaSkiffTargetPort::OpenDeviceAccess() {
  // A port made without a target profile was never initialised: the library comes now.
  if (!m_pApi && !Init(m_pOwner)) return FALSE;
  const DWORD baud = m_pSetup->m_baudRate.GetItemValue();
  // Integer division: 115200 baud becomes 115. The header has one byte for the speed, so 255 is
  // the highest value it can carry.
  m_byLineKhz = static_cast<BYTE>(baud / 1000);
  if (m_pInfo) m_pInfo->m_currBaudRate.SetVariable(baud);
  zan_server_list servers;
  zan_error_word error = 0;
  // Cleared on each attempt, because Connect reads it afterwards and must not see the result of an
  // earlier one.
  m_bNoServer = FALSE;
  if (!zan_start_server_by_name("localhost", "LOMA", &servers, &error)) {
    // The broker starts the server only when it runs: without one the server program is
    // started from the installation, as the JTAG ports start it (the server starts the broker).
    error = 0;
    if (!ZanStartServerProgram(*m_pSetup, m_pApi, m_pOwner, &m_pServerProcess, nullptr) ||
        !zan_start_server_by_name("localhost", "LOMA", &servers, &error)) {
      // A LOMA whose broker has ended runs on while a program uses it: the one started now ended.
      const bool ownRuns = m_pServerProcess && m_pServerProcess->IsRunning();
      // m_bNoServer stays FALSE on this path, so Connect adds its general open-port error to the
      // in-use message.
      if (!ownRuns && ZanServerRunsUnlisted()) return ReportInUse("the ZAN server LOMA on this host");
      Log(10, "Failed to start ZAN server !");
      m_bNoServer = TRUE;
      return FALSE;
    }
  }
  // The loops below are bounded by both `count` and kMaxPorts, so a larger count cannot lead past
  // the end of this array.
  zan_port* ports[kMaxPorts] = {};
  uint32_t count = 0;
  error = 0;
  zan_open_ports_of_type(servers, 0, kMaxPorts, &count, ports, &error, ZAN_PORT_JTAG, FALSE, nullptr, nullptr);
  if (count == 0) {
    // A server that refuses this program because another program's job holds it.
    for (uint32_t i = 0; i < servers.count && i < ZAN_MAX_SERVERS; ++i) {
      uint32_t key[4];
      zan_process_key(key);
      zan_error_word refused = 0;
      // The open is tried for its refusal bits; a port that does open is closed again at once and
      // not used.
      if (zan_port* opened = m_pApi->open_port(nullptr, &servers.servers[i], key, &refused)) ClosePort(opened);
      if (refused & ZAN_ERR_SERVER_LOCKED)
        return ReportInUse("the ZAN server " + zan_text(servers.servers[i].name) + " on port " +
                           zan_text(servers.servers[i].port));
    }
    Log(10, "No ECF hardware found !");
    return FALSE;
  }
  zan_port* chosen = nullptr;
  for (uint32_t i = 0; i < count && i < kMaxPorts; ++i) {
    zan_ecf_name_info name;
    zan_ecf_info hw;
    zan_error_word infoError = 0;
    zan_read_ecf_info(ports[i], &name, &hw, &infoError);
    // Both feature bits are required: 0x80000000 alone fails the test. The handshake stands second
    // so that probes without the pin access are not sent the UART setup. An accepted port replaces
    // an earlier one: if ports 0 and 2 both pass, port 2 is chosen.
    if ((hw.features & kLomaSinglePinFeature) == kLomaSinglePinFeature && LoaderHandshake(ports[i])) chosen = ports[i];
  }
  // With no port chosen, `chosen` is null and the loop closes every opened port.
  for (uint32_t i = 0; i < count && i < kMaxPorts; ++i)
    if (ports[i] != chosen) ClosePort(ports[i]);
  m_pPort = chosen;
  // A LOMA that a killed client started to be stopped on exit is ended by this one instead.
  if (m_pPort && m_pSetup->IsLocalHost() && m_pSetup->GetStopServerOnExit() && !m_pServerProcess)
    for (uint32_t i = 0; i < servers.count && i < ZAN_MAX_SERVERS; ++i)
      if (zan_text(servers.servers[i].name) == "LOMA") ZanAdoptLeftServer(servers.servers[i].pid, &m_pServerProcess);
  return m_pPort ? TRUE : FALSE;
}

// Returns FALSE so that callers can report and fail in one statement. Without an owner the message
// is dropped.
BOOL CLomaSkiffTargetPort::ReportInUse(const std::string& holder) {
  if (m_pOwner) m_pOwner->FormatError("%s", E_FAIL, 0, TargetInUseLine(holder).c_str());
  return FALSE;
}

// UART mode is switched off while the port is still open. Clearing m_pPort makes a second call
// return at once, which the failure path of Connect and a later Close rely on.
void CLomaSkiffTargetPort::Disconnect() {
  if (!m_pPort || !m_pApi) return;
  zan_error_word error = 0;
  uint16_t done = 0;
  zan_write_block(m_pPort, ZAN_MAP_ACCESS_HW, DAE_AW_QLK_UART_MODE_DISABLE, 0, nullptr, &error, &done);
  ClosePort(m_pPort);
  m_pPort = nullptr;
}

// ---------------------------------------------------------------- framing

BOOL CLomaSkiffTargetPort::Exchange(const std::vector<BYTE>& bytes, DWORD replies, DWORD timeoutMs, BYTE* reply) {
  if (!m_pPort || !m_pApi) return FALSE;
  BYTE header[4] = {m_byLineKhz, 0, 0, 0};
  // The header field has 16 bits, so a timeout of 70000 ms is cut to 65535 instead of wrapping to
  // 4464.
  zan_put_u16(header + 2, static_cast<uint16_t>(std::min<DWORD>(timeoutMs, 0xFFFF)));
  zan_transaction entries[3];
  zan_set_write_entry_132(&entries[0], DAE_ARW_QLK_UART_MODE_CNTRL, sizeof header, header);
  zan_set_write_entry_132(&entries[1], DAE_AW_QLK_UART_MODE_TRM, static_cast<uint16_t>(bytes.size()),
                          const_cast<BYTE*>(bytes.data()));
  // `reply` must have room for `replies` bytes. They may be partly filled when the call fails, so
  // callers use them only after TRUE.
  zan_set_read_entry_132(&entries[2], DAE_AR_QLK_UART_MODE_RCV, static_cast<uint16_t>(replies), reply);
  zan_list list;
  list.count = 3;
  list.entries = entries;
  zan_error_word error = 0;
  m_pApi->exchange_list(m_pPort, &list, &error);
  return error == 0 && entries[2].done == replies ? TRUE : FALSE;
}

// Sends without waiting for an answer: 2500 bytes go out as 1000, 1000 and 500. A count of 0
// writes nothing and succeeds.
BOOL CLomaSkiffTargetPort::Transmit(const BYTE* data, DWORD count) {
  for (DWORD done = 0; done < count;) {
    const DWORD piece = std::min(kBlockSize, count - done);
    zan_error_word error = 0;
    uint16_t written = 0;
    zan_write_block(m_pPort, ZAN_MAP_ACCESS_HW, DAE_AW_QLK_UART_MODE_TRM, static_cast<uint16_t>(piece), data + done,
                    &error, &written);
    if (error != 0) return ReportError(IDS_SKIFF_PORT_ERROR, "");
    done += piece;
  }
  return TRUE;
}

// Polls for one byte with 10 ms pauses. The read comes before the time check, so even a timeout of
// 0 gets one try.
BOOL CLomaSkiffTargetPort::ReceiveByte(BYTE& value, DWORD timeoutMs) {
  const uint64_t end = GetTickCount64() + timeoutMs;
  for (;;) {
    zan_error_word error = 0;
    uint16_t done = 0;
    zan_read_block(m_pPort, ZAN_MAP_ACCESS_HW, DAE_AR_QLK_UART_MODE_RCV, 1, &value, &error, &done);
    if (error == 0 && done == 1) return TRUE;
    // ZAN_ERR_DEVICE_DATA is tolerated until the time is up; any other error bit ends the wait
    // immediately.
    if ((error & ~ZAN_ERR_DEVICE_DATA) != 0 || GetTickCount64() >= end) return FALSE;
    Sleep(10);
  }
}

// Both reply bytes have to match. A failed ping gives FALSE without an error report.
BOOL CLomaSkiffTargetPort::CheckConnection() {
  BYTE reply[2] = {};
  return Exchange({kCmdPing}, 2, kLomaCheckMs, reply) && reply[0] == kAck && reply[1] == kEnd;
}

// The reply is low byte, high byte, end byte: 34 12 and kEnd give 0x1234. `value` is left
// untouched on failure.
BOOL CLomaSkiffTargetPort::ReadWord(DWORD address, WORD& value) {
  std::vector<BYTE> bytes{kCmdReadWord};
  LomaPutAddress(bytes, address);
  BYTE reply[3] = {};
  if (!Exchange(bytes, 3, kLomaWordReadMs, reply)) return FALSE;
  if (reply[2] != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  value = static_cast<WORD>(reply[0] | (reply[1] << 8));
  return TRUE;
}

// A mask of 0 or 0xFFFF writes the whole word; any other mask reads the old word first and
// replaces only the masked bits. With old 0x1234, value 0x00AB and mask 0x00FF, 0x12AB is written.
BOOL CLomaSkiffTargetPort::WriteWord(DWORD address, WORD value, WORD mask) {
  if (mask != 0 && mask != 0xFFFF) {
    WORD old = 0;
    if (!ReadWord(address, old)) return FALSE;
    value = static_cast<WORD>((value & mask) | (old & ~mask));
  }
  std::vector<BYTE> bytes{kCmdWriteWord};
  LomaPutAddress(bytes, address);
  LomaPutWord(bytes, value);
  BYTE end = 0;
  if (!Exchange(bytes, 1, kLomaShortMs, &end)) return FALSE;
  if (end != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  return TRUE;
}

// Each piece of up to 1000 bytes is a complete command with its own address, length and checksum.
// When one fails, the pieces before it are already in target memory.
BOOL CLomaSkiffTargetPort::WriteBlockChunk(DWORD address, DWORD length, const BYTE* data) {
  for (DWORD done = 0; done < length;) {
    const DWORD piece = std::min(kBlockSize, length - done);
    std::vector<BYTE> bytes{kCmdWriteBlock};
    LomaPutAddress(bytes, address + done);
    LomaPutWord(bytes, piece);
    bytes.insert(bytes.end(), data + done, data + done + piece);
    BYTE reply[3] = {};
    if (!Exchange(bytes, 3, kLomaBlockMs, reply)) return FALSE;
    const WORD host = LomaByteSum(data + done, piece);
    const WORD target = static_cast<WORD>(reply[0] | (reply[1] << 8));
    // The sum is checked before the end byte, so a reply with both wrong is reported as a checksum
    // error.
    if (host != target) {
      Log(10, "WriteBlock/CS-Error(0x%06X-0x%06X): CS-Host=0x%04X, CS-Targ=0x%04X", address + done,
          address + done + piece - 1, host, target);
      return ReportError(IDS_SKIFF_WRITE_CHECKSUM);
    }
    if (reply[2] != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
    done += piece;
  }
  return TRUE;
}

// Takes one command's worth only; a length above kBlockSize is refused, not split. MaxReadPiece
// gives the same limit. `buffer` is filled after the checksum and end byte have passed.
BOOL CLomaSkiffTargetPort::ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) {
  if (length > kBlockSize) return FALSE;
  std::vector<BYTE> bytes{kCmdReadBlock};
  LomaPutAddress(bytes, address);
  LomaPutWord(bytes, length);
  std::vector<BYTE> reply(length + 3);
  // The reply carries the data, two checksum bytes and the end byte. The longest wait, for 1000
  // bytes, is 20160 ms and still fits the 16-bit header field.
  if (!Exchange(bytes, length + 3, length * 20 + kLomaBlockMs, reply.data())) return FALSE;
  const WORD host = LomaByteSum(reply.data(), length);
  const WORD target = static_cast<WORD>(reply[length] | (reply[length + 1] << 8));
  if (host != target) {
    Log(10, "ReadBlock/CS-Error(0x%06X-0x%06X): CS-Host=0x%04X, CS-Targ=0x%04X", address, address + length - 1, host,
        target);
    return ReportError(IDS_SKIFF_READ_CHECKSUM);
  }
  if (reply[length + 2] != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  std::copy(reply.begin(), reply.begin() + length, buffer);
  return TRUE;
}

// A null argument sends just the command and function bytes; otherwise the word follows, low byte
// first, in the same list.
BOOL CLomaSkiffTargetPort::CallFunction(BYTE function, const WORD* argument) {
  std::vector<BYTE> bytes{kCmdCall, function};
  if (argument) LomaPutWord(bytes, *argument);
  BYTE end = 0;
  if (!Exchange(bytes, 1, kLomaShortMs, &end)) return FALSE;
  if (end != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  return TRUE;
}

// ---------------------------------------------------------------- connect

BOOL CLomaSkiffTargetPort::SendLoader() {
  // Always transmits loaderSize bytes: a 20-byte section with a loaderSize of 32 is followed by 12
  // zeros from the cleared buffer. Connect has already limited loaderSize to kBootBufferSize, and
  // the section may not exceed loaderSize, so both fit.
  const DWORD loaderStart = m_pSetup->m_loaderStart.GetItemValue();
  const DWORD loaderSize = m_pSetup->m_loaderSize.GetItemValue();
  SectionList::CSection* section = m_pTargMon->LoaderList().GetFirstSection(FALSE);
  if (!section || section->GetSize() > loaderSize) return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
  BYTE buffer[kBootBufferSize] = {};
  ULONG copied = 0;
  if (section->GetDataByOffset(0, section->GetSize(), buffer, &copied) != SectionList::ERR_NONE ||
      copied != section->GetSize())
    return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
  Log(50, "Send loader section: 0x%06X-0x%06X", loaderStart, loaderStart + loaderSize - 1);
  return Transmit(buffer, loaderSize);
}

BOOL CLomaSkiffTargetPort::SendMonitor() {
  // Sections follow each other in list order with no reply between them; the single acknowledge is
  // awaited by Connect after the last. Empty sections are skipped.
  SectionList::CSectionList& monitor = m_pTargMon->MonitorList();
  for (ULONG i = 0; i < monitor.GetSectionCount(); ++i) {
    SectionList::CSection* section = monitor.GetSectionByIndex(i);
    if (!section || section->GetSize() == 0) continue;
    Log(50, "Send monitor section: 0x%06X-0x%06X", section->GetStartAddr(), section->GetEndAddr());
    std::vector<BYTE> bytes(section->GetSize());
    ULONG copied = 0;
    if (section->GetDataByOffset(0, section->GetSize(), bytes.data(), &copied) != SectionList::ERR_NONE ||
        copied != section->GetSize())
      return ReportError(IDS_SKIFF_BAD_MONITOR_FILE, "");
    if (!Transmit(bytes.data(), static_cast<DWORD>(bytes.size()))) return FALSE;
  }
  return TRUE;
}

BOOL CLomaSkiffTargetPort::Connect(DWORD /*option*/, BOOL* /*running*/) {
  // Without a monitor, a setup or an init command list there is nothing to boot, and the call
  // fails before anything is opened.
  if (!m_pTargMon || !m_pSetup || !m_pSetup->GetInitCmdList()) return FALSE;
  // The loader goes out of the 256-byte boot buffer: a longer one fails before the channel opens.
  if (m_pSetup->m_loaderSize.GetItemValue() > kBootBufferSize) return ReportError(IDS_SKIFF_BAD_LOADER_SECTION);
  BOOL ok = OpenDeviceAccess();
  // Without a server the error says so; otherwise no port of the probe answered as a pin port.
  if (!ok && m_bNoServer && m_pOwner) m_pOwner->FormatError("Failed to start ZAN server !", E_FAIL, 0);
  if (!ok && !m_bNoServer) ReportError(IDS_SKIFF_OPEN_PORT_FAILED);
  if (ok && m_pSetup->m_reqReset.GetItemValue()) {
    // The configured text wins over the resource string. The box blocks until the user closes it,
    // so the loader is not sent before that.
    std::string text = m_pSetup->m_reqResetMsg.GetItemValue();
    if (text.empty() && !ZEBHeader::LoadComponentString(IDS_SKIFF_RESET_TARGET, text)) text.clear();
    MessageBox(nullptr, text.c_str(), m_pOwner ? m_pOwner->GetSourceName().c_str() : nullptr,
               MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
  }
  ok = ok && SendLoader() && SendMonitor();
  if (ok) {
    BYTE answer = 0;
    if (!ReceiveByte(answer, kLomaStartMs) || answer != kAck) ok = ReportError(IDS_SKIFF_START_MONITOR_FAILED);
  }
  ok = ok && (!m_pSetup->GetExecInitCmds() || ExecInitCmds());
  if (!ok) Disconnect();
  return ok;
}

// Runs the list in order and stops at the first failure; commands already carried out are not
// undone.
BOOL CLomaSkiffTargetPort::ExecInitCmds() {
  CInitCmdList* list = m_pSetup->GetInitCmdList();
  if (!list) return FALSE;
  for (int i = 0; i < list->GetSize(); ++i) {
    const InitCmdEntry* cmd = list->GetCmd(i);
    if (!cmd) return FALSE;
    // The optional third argument is the write mask. A command with two arguments writes all 16
    // bits.
    const WORD mask = cmd->count >= 3 ? static_cast<WORD>(cmd->arg[2]) : static_cast<WORD>(0xFFFF);
    BOOL ok = FALSE;
    switch (cmd->id) {
      case CZEBTargInitCmdList::kSet:
        ok = WriteWord(cmd->arg[0], static_cast<WORD>(cmd->arg[1]), mask);
        break;
      case CZEBTargInitCmdList::kCopy: {
        WORD value = 0;
        // arg[0] is the source and arg[1] the destination; the mask applies to the destination's
        // bits.
        ok = ReadWord(cmd->arg[0], value) && WriteWord(cmd->arg[1], value, mask);
        break;
      }
      case CZEBTargInitCmdList::kEInit:
        ok = CallFunction(kFuncEInit, nullptr);
        break;
      case CZEBTargInitCmdList::kSrst:
        ok = CallFunction(kFuncSrst, nullptr);
        break;
      case CZEBTargInitCmdList::kOstrelInit: {
        const WORD argument = static_cast<WORD>(cmd->arg[0]);
        ok = CallFunction(kFuncOstrelInit, &argument);
        break;
      }
      default:
        return ReportUnknownInitCmd(*list, i);
    }
    if (!ok) return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- user program and extension

BOOL CLomaSkiffTargetPort::StartUserApp(DWORD start, DWORD /*waitMs*/, BOOL* running) {
  // A missing reply fails the call. A reply other than kEnd still returns TRUE and shows only in
  // `*running`.
  if (!m_pPort) return FALSE;
  std::vector<BYTE> bytes{kCmdStart};
  LomaPutAddress(bytes, start);
  BYTE end = 0;
  if (!Exchange(bytes, 1, kLomaShortMs, &end)) return FALSE;
  if (running) *running = end == kEnd;
  return TRUE;
}

BOOL CLomaSkiffTargetPort::WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) {
  // The command always carries 16 data bytes. Three elements of 2 bytes give 6 data bytes and 10
  // zeros, 20 bytes in all with the command and address.
  const DWORD size = elementSize * count;
  if (!m_pPort || size > kExtDataSize || (size && !data)) return FALSE;
  std::vector<BYTE> bytes{kCmdWriteData};
  LomaPutAddress(bytes, address);
  bytes.insert(bytes.end(), data, data + size);
  bytes.resize(bytes.size() + kExtDataSize - size, 0);
  BYTE end = 0;
  if (!Exchange(bytes, 1, kLomaShortMs, &end)) return FALSE;
  if (end != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  return TRUE;
}

BOOL CLomaSkiffTargetPort::ReadMonExtData(DWORD /*timeoutMs*/, DWORD elementSize, DWORD count, BYTE* buffer,
                                          BOOL* done) {
  const DWORD size = elementSize * count;
  if (!m_pPort || !done || size > kExtDataSize || (size && !buffer)) return FALSE;
  *done = FALSE;
  // TRUE with `*done` FALSE means ask again, and any failed Exchange is taken that way; FALSE is
  // kept for bad arguments and a wrong end byte. The monitor's reply is always 16 bytes and the
  // end byte, of which the first `size` are copied.
  BYTE reply[kExtDataSize + 1] = {};
  // A monitor still busy with the driver answers nothing yet.
  if (!Exchange({kCmdReadData}, kExtDataSize + 1, kLomaDataInMs, reply)) return TRUE;
  if (reply[kExtDataSize] != kEnd) return ReportError(IDS_SKIFF_NO_COMMAND_END);
  std::memcpy(buffer, reply, size);
  *done = TRUE;
  return TRUE;
}
