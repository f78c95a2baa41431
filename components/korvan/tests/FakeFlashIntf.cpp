/*
 * Plays a flash target out of plain memory. An interface operation first passes its text line to
 * Record, which logs it and says whether the test wants it to fail, and then works on the byte
 * blocks or on the public state the test has set. Memory accesses go through Find, so each must
 * lie inside one block from AddMemory. The driver exchange has two steps: ExecuteMonitorExtension
 * hands the block to the test's driver function and keeps the result in lastAnswer, from which
 * ExchangeMonitorData later serves. The void operations ignore a requested failure and still take
 * effect.
 */
#include "components/korvan/tests/FakeFlashIntf.h"

#include <algorithm>
#include <cstring>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "platform/core/Text.h"

using platform::Format;

// A second call with the same start replaces the old block and its contents.
void CFakeFlashIntf::AddMemory(ULONG start, ULONG size, BYTE fill) { m_memory[start] = std::vector<BYTE>(size, fill); }

// Steps back from the first block above the address to the last one starting at or below it. With
// 0x1000 bytes at 0x20000000, address 0x20000FFC with length 4 ends exactly at the block's end and
// fits; length 5 gives null. Adjacent blocks are not joined, so a range across two of them is
// refused too.
BYTE* CFakeFlashIntf::Find(ULONG address, ULONG length) {
  auto it = m_memory.upper_bound(address);
  if (it == m_memory.begin()) return nullptr;
  --it;
  // Worked out in 64 bits so that the sum below cannot wrap: in 32 bits, offset 0x10 plus length
  // 0xFFFFFFF8 would give 8 and pass the size check.
  const uint64_t offset = uint64_t{address} - it->first;
  if (offset + length > it->second.size()) return nullptr;
  return it->second.data() + offset;
}

std::vector<BYTE> CFakeFlashIntf::Memory(ULONG address, ULONG length) const {
  // Find is not const because the writers share it; the bytes are only copied here, so the object
  // stays unchanged.
  BYTE* bytes = const_cast<CFakeFlashIntf*>(this)->Find(address, length);
  return bytes ? std::vector<BYTE>(bytes, bytes + length) : std::vector<BYTE>();
}

// Bypasses Record, so a test can prepare memory, even from inside a driver answer, without adding
// to calls or using up a requested failure.
bool CFakeFlashIntf::Poke(ULONG address, const std::vector<BYTE>& bytes) {
  BYTE* target = Find(address, static_cast<ULONG>(bytes.size()));
  if (!target) return false;
  std::memcpy(target, bytes.data(), bytes.size());
  return true;
}

// The line is logged before the failure is decided, so failed calls appear in calls as well. The
// key into failures is the text before the bracket: "ReadMemory(0x00000002, ..." looks up
// "ReadMemory".
bool CFakeFlashIntf::Record(const std::string& line) {
  calls.push_back(line);
  auto it = failures.find(line.substr(0, line.find('(')));
  if (it == failures.end() || it->second == 0) return true;
  // Only positive counts run down: 2 fails two calls and then rests at 0, while -1 is never
  // changed and fails every call.
  if (it->second > 0) --it->second;
  return false;
}

BOOL CFakeFlashIntf::IsConnected() { return Record("IsConnected()") && connected; }

BOOL CFakeFlashIntf::GetTargetState(BYTE* state) {
  if (!Record("GetTargetState()")) return FALSE;
  *state = targetState;
  return TRUE;
}

IUnknown* CFakeFlashIntf::GetTargetInterface() {
  Record("GetTargetInterface()");
  return nullptr;
}

HRESULT CFakeFlashIntf::GetTargetInterfaceRef(IUnknown** targetInterface) {
  Record("GetTargetInterfaceRef()");
  // The result is E_FAIL whatever Record says, and the caller's pointer is cleared so that it
  // never holds a stale interface.
  if (targetInterface) *targetInterface = nullptr;
  return E_FAIL;
}

void CFakeFlashIntf::AttachTargetInterface(IUnknown*) { Record("AttachTargetInterface()"); }
BOOL CFakeFlashIntf::AttachCoreObject(IUnknown*) { return Record("AttachCoreObject()"); }
void CFakeFlashIntf::CreateTargetInterface(REFCLSID, BOOL advise) {
  Record(Format("CreateTargetInterface(%d)", advise ? 1 : 0));
}
void CFakeFlashIntf::SetErrorInfoSink(IZEBErrorInfoSink*) { Record("SetErrorInfoSink()"); }
void CFakeFlashIntf::SetLogLevel(DWORD level, IZEBLogSink*) { Record(Format("SetLogLevel(%u)", level)); }
BOOL CFakeFlashIntf::InitTarget(IUnknown*, IUnknown*) { return Record("InitTarget()"); }
void CFakeFlashIntf::AttachTargetComponent(IUnknown*, BOOL advise) {
  Record(Format("AttachTargetComponent(%d)", advise ? 1 : 0));
}
void CFakeFlashIntf::CleanupTarget() { Record("CleanupTarget()"); }
void CFakeFlashIntf::ReleaseTarget() { Record("ReleaseTarget()"); }

LONG CFakeFlashIntf::Connect() {
  // A refused connect leaves the connected flag as it was.
  if (!Record("Connect()")) return 0;
  connected = TRUE;
  return 1;
}

void CFakeFlashIntf::Disconnect() {
  Record("Disconnect()");
  connected = FALSE;
  ClearChecksum16();
}

LONG CFakeFlashIntf::GetConnectionState() {
  Record("GetConnectionState()");
  return connected ? executionState : 0;
}

BOOL CFakeFlashIntf::CanConnect() { return Record("CanConnect()"); }
BOOL CFakeFlashIntf::ShowTargetSetup(HWND) { return Record("ShowTargetSetup()"); }

// The access code and flags go into the log only; every access code reaches the same bytes, and
// four bytes are always written.
BOOL CFakeFlashIntf::WriteValue(DWORD access, ULONG address, ULONG value, DWORD flags) {
  if (!Record(Format("WriteValue(0x%08X, 0x%08X, 0x%08X, %u)", access, address, value, flags))) return FALSE;
  BYTE* target = Find(address, 4);
  if (!target) return FALSE;
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) target[i] = static_cast<BYTE>(value >> (8 * i));
  return TRUE;
}

BOOL CFakeFlashIntf::ReadValue(DWORD access, ULONG address, ULONG* value) {
  if (!Record(Format("ReadValue(0x%08X, 0x%08X)", access, address))) return FALSE;
  const BYTE* source = Find(address, 4);
  if (!source) return FALSE;
  *value = 0;
  // The byte is widened to ULONG before the shift, since a byte of 0x80 or more shifted by 24 as
  // an int would reach the sign bit. C8 FF 37 00 reads as 0x0037FFC8.
  for (int i = 0; i < 4; ++i) *value |= ULONG{source[i]} << (8 * i);
  return TRUE;
}

BOOL CFakeFlashIntf::WriteMemory(DWORD access, ULONG address, ULONG length, const BYTE* data) {
  if (!Record(Format("WriteMemory(0x%08X, 0x%08X, %u)", access, address, length))) return FALSE;
  BYTE* target = Find(address, length);
  if (!target) return FALSE;
  // memcpy must not be given a null pointer even for zero bytes, so an empty write skips it.
  if (length) std::memcpy(target, data, length);
  return TRUE;
}

BOOL CFakeFlashIntf::ReadMemory(DWORD access, ULONG address, ULONG length, BYTE* buffer, DWORD flags) {
  if (!Record(Format("ReadMemory(0x%08X, 0x%08X, %u, %u)", access, address, length, flags))) return FALSE;
  const BYTE* source = Find(address, length);
  if (!source) return FALSE;
  if (length) std::memcpy(buffer, source, length);
  // Runs on the caller's copy, so the test can falsify what is read without touching target
  // memory.
  if (afterRead) afterRead(address, length, buffer);
  return TRUE;
}

// Mode 1 is the target's checksum: the CRC-32 when it offers that, else the 16-bit signature.
BOOL CFakeFlashIntf::Checksum(DWORD mode, ULONG address, ULONG length, ULONG* checksum) {
  if (!Record(Format("Checksum(%u, 0x%08X, %u)", mode, address, length))) return FALSE;
  const BYTE* source = Find(address, length);
  // Without either checksum capability the call fails even for valid memory; mode is logged but
  // does not choose the method.
  if (!source || !(CanChecksum16() || CanChecksum32())) return FALSE;
  CZEBCRCCalculator crc(CanChecksum32() ? 32 : CZEBCRCCalculator::c_dwCRC16Polynom);
  *checksum = crc.CalcBlock(length, source);
  return TRUE;
}

void CFakeFlashIntf::BeginCmdSequence() { Record("BeginCmdSequence()"); }
void CFakeFlashIntf::EndCmdSequence() { Record("EndCmdSequence()"); }

ULONG CFakeFlashIntf::InstallMemoryFilter(ULONG level, ULONG count, const FlashMemRange* ranges, DWORD kind,
                                          DWORD flags, IZEBMemoryAccessFilter*) {
  if (!Record(Format("InstallMemoryFilter(%u, %u, %u, 0x%08X)", level, count, kind, flags))) return 0;
  // Ranges are not part of the log line, so they are gathered here; removing a filter leaves them
  // in place.
  filterRanges.insert(filterRanges.end(), ranges, ranges + count);
  filters[nextFilter] = "";
  // Handles count up from 1, which keeps 0 free as the failure answer.
  return nextFilter++;
}

void CFakeFlashIntf::SetMemoryFilterName(ULONG handle, const char* name) {
  Record(Format("SetMemoryFilterName(%u, %s)", handle, name ? name : ""));
  // The check keeps operator[] from creating an entry for a handle that is not installed.
  if (filters.count(handle)) filters[handle] = name ? name : "";
}

void CFakeFlashIntf::RemoveMemoryFilter(ULONG handle) {
  Record(Format("RemoveMemoryFilter(%u)", handle));
  filters.erase(handle);
}

BOOL CFakeFlashIntf::QueryTargetValue(ULONG id, LONG* value) {
  if (!Record(Format("QueryTargetValue(%u)", id))) return FALSE;
  auto it = targetValues.find(id);
  if (it == targetValues.end()) return FALSE;
  *value = it->second;
  return TRUE;
}

void CFakeFlashIntf::LoadMonitorExtension(ULONG address) {
  Record(Format("LoadMonitorExtension(0x%08X)", address));
  monitorAddress = address;
}

void CFakeFlashIntf::UnloadMonitorExtension() {
  Record("UnloadMonitorExtension()");
  monitorAddress = 0xFFFFFFFFu;
}

BOOL CFakeFlashIntf::ExecuteMonitorExtension(ULONG start, ULONG count, BYTE* buffer, ULONG timeout, DWORD flags) {
  // The target interface raises a failure, as the real one does.
  if (!Record(Format("ExecuteMonitorExtension(0x%08X, %u, %u, %u)", start, count, timeout, flags)))
    throw CZEBException();
  // The driver works on a copy, so after a time-out the caller's buffer still holds the request,
  // while lastAnswer already has the driver's block. Without a driver function the call counts as
  // timed out.
  std::vector<BYTE> block(buffer, buffer + count);
  const BOOL finished = driver ? driver(start, block) : FALSE;
  lastAnswer = block;
  // The driver may resize the block, so the copy is limited by both sizes.
  if (finished) std::memcpy(buffer, block.data(), std::min<size_t>(count, block.size()));
  return finished;
}

BOOL CFakeFlashIntf::ExchangeMonitorData(ULONG count, BYTE* buffer, ULONG timeout, ULONG* answered) {
  if (!Record(Format("ExchangeMonitorData(%u, %u)", count, timeout))) throw CZEBException();
  // The poll function runs before the copy because it may change lastAnswer; when it says not
  // finished, buffer and answered stay untouched.
  if (poll && !poll(count, lastAnswer)) return FALSE;
  // A short answer is handed out as it is: 32 bytes asked for with 16 in lastAnswer gives 16 in
  // answered.
  const ULONG n = std::min<ULONG>(count, static_cast<ULONG>(lastAnswer.size()));
  if (n) std::memcpy(buffer, lastAnswer.data(), n);
  if (answered) *answered = n;
  return TRUE;
}

void CFakeFlashIntf::GetTargetVersion(std::string& text) {
  Record("GetTargetVersion()");
  text = version;
}

BOOL CFakeFlashIntf::ArbitrationNeeded() { return Record("ArbitrationNeeded()") && arbitration; }

BOOL CFakeFlashIntf::LockArbitration() {
  if (!Record("LockArbitration()")) return FALSE;
  arbitrationLocked = TRUE;
  return TRUE;
}

void CFakeFlashIntf::UnlockArbitration() {
  Record("UnlockArbitration()");
  arbitrationLocked = FALSE;
}

LONG CFakeFlashIntf::IsAbmModeDetected() {
  Record("IsAbmModeDetected()");
  return abmMode;
}
