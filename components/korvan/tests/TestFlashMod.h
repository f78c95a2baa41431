// Test equipment: a flash module derived from the base over an in-memory flash array. Every
// target operation is recorded as one line of text; results come from a script per operation
// (default: done); a hook runs before each operation (to cancel, or to hold the job up while
// another thread acts). The owner and the server record what they are told.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "components/korvan/engine/FlashMod.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "platform/core/Text.h"

// Action and info texts go into one list, so a test can check their order relative to each other.
// Progress values are kept apart and cannot be related to the texts.
class CTestFlashModOwner : public CFlashModOwner {
 public:
  void OnActionText(const char* text) override { events.push_back(std::string("action: ") + text); }
  void OnInfoText(const char* text) override { events.push_back(std::string("info: ") + text); }
  void OnProgress(LONG percent) override { progress.push_back(percent); }

  std::vector<std::string> events;
  std::vector<LONG> progress;
};

// The three notifications about changed ranges share one list, which lets a test check that
// clearing, adding and reporting come in the right order. AddChangedRange(0x1000, 0x40) is
// recorded as "0x1000+0x40". The other members answer from fields that the test sets beforehand.
class CTestFlashServer : public CFlashModServer {
 public:
  void ClearChangedRanges() override { changes.push_back("clear"); }
  void AddChangedRange(ULONG address, ULONG length) override {
    changes.push_back(platform::Format("0x%X+0x%X", address, length));
  }
  void ReportChangedRanges() override { changes.push_back("report"); }
  ULONG GetChecksumMode() override { return mode; }
  // An unknown key path leaves the list untouched and returns FALSE. The call also stops at the
  // first section that cannot be added, and the sections added before it then remain in the list.
  BOOL ReadLibrarySectionList(const char* keyPath, SectionList::CSectionList& list) override {
    auto found = library.find(keyPath);
    if (found == library.end()) return FALSE;
    for (const auto& [address, bytes] : found->second)
      if (list.AddSection(address, static_cast<ULONG>(bytes.size()), bytes.data(), SectionList::ADD_MERGE) !=
          SectionList::ERR_NONE)
        return FALSE;
    return TRUE;
  }

  CDrvLibHandler* GetDriverLibrary() override { return driverLibrary; }
  CExtFlashDatHandler* GetExtFlashDatabase() override { return extFlashDb; }
  // The size of the transfer buffer comes before its start address, both in the parameters and in
  // the array. As all three are of the same type, a mix-up would compile without complaint.
  void GetDefaultPlacement(ULONG& drvStart, ULONG& trBufSize, ULONG& trBufStart) override {
    drvStart = defaultPlacement[0];
    trBufSize = defaultPlacement[1];
    trBufStart = defaultPlacement[2];
  }
  BOOL GetInstallFolder(std::string& folder) override {
    folder = installFolder;
    return !folder.empty();
  }

  std::vector<std::string> changes;
  ULONG mode = CZEBCRCCalculator::c_dwCRC16Polynom;
  // This class does not delete the two pointers, so the test keeps the objects alive for as long
  // as the module may ask for them.
  CDrvLibHandler* driverLibrary = nullptr;
  CExtFlashDatHandler* extFlashDb = nullptr;
  ULONG defaultPlacement[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::string installFolder;
  // The driver library's section lists by key path: sections as (address, bytes).
  std::map<std::string, std::vector<std::pair<ULONG, std::vector<BYTE>>>> library;
};

class CTestFlashMod : public CFlashMod {
 public:
  // The capabilities, all on by default.
  struct Caps {
    // The values are read at every query, so a test may change a capability between two jobs
    // without a new initialisation.
    BOOL eraseChip = TRUE, eraseSector = TRUE, program = TRUE, verifyByDriver = TRUE, readFlash = TRUE,
         readFlashNow = TRUE, protectChip = TRUE, protectSectors = TRUE, checksumByDriver = TRUE,
         forbidIntfCrc32 = FALSE, readByDriver = TRUE, installRemove = TRUE, testEmptyByDriver = TRUE,
         setMarginLevel = FALSE;
  } caps;
  ULONG maxBursts = 4;

  // The base's erased value is set to match the default of the field erased below. Both have to
  // agree, or the module would judge an untouched address in the array as programmed.
  CTestFlashMod() { m_erasedByte = 0xFF; }

  // The flash array: target address -> byte; addresses outside read as erased.
  std::map<ULONG, BYTE> flash;
  BYTE erased = 0xFF;
  std::vector<std::string> calls;
  // A scripted result applies to the operation's name whatever its arguments are. With
  // {FlashJobDone, FlashJobFailed} for "ProgramBlock", the first block succeeds, the second fails
  // and the third succeeds again because the queue is empty.
  std::map<std::string, std::deque<LONG>> script;  // results by operation name, used up in order
  std::function<void(const std::string&)> beforeOperation;

  void InitFamily() override { calls.push_back("InitFamily"); }
  // A family's wording of the erase guard (empty: the base text).
  std::string eraseSkippedText;
  // The returned pointer refers to the string member and becomes invalid when the test assigns a
  // new text to it.
  const char* EraseSkippedText() const override {
    return eraseSkippedText.empty() ? CFlashMod::EraseSkippedText() : eraseSkippedText.c_str();
  }
  // Changes the base's value and the array's default together, which keeps the two in step.
  void SetErasedByte(BYTE value) { m_erasedByte = erased = value; }

  // A sector of one external range, as the driver-based module builds them.
  CoFlashSector* AddExternalSector(ULONG size) {
    CoFlashSector* sector = CreateSector(static_cast<ULONG>(m_sectors.size()), -1);
    CoFlashRange* range = sector ? CreateRange(sector, 0, size, 0, 0) : nullptr;
    if (range) range->SetExternal(size, 0, 0);
    return sector;
  }
  // Writes the bytes as they are, without the rule that programming can only clear bits, so a test
  // can set up any contents.
  void Poke(ULONG address, const std::vector<BYTE>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) flash[address + static_cast<ULONG>(i)] = bytes[i];
  }
  BYTE Peek(ULONG address) const {
    auto found = flash.find(address);
    return found == flash.end() ? erased : found->second;
  }

  // ---- capabilities ----
  BOOL CanEraseChip() override { return caps.eraseChip; }
  BOOL CanEraseSector() override { return caps.eraseSector; }
  BOOL CanProgram() override { return caps.program; }
  BOOL CanVerifyByDriver() override { return caps.verifyByDriver; }
  BOOL CanReadFlash() override { return caps.readFlash; }
  BOOL CanReadFlashNow() override { return caps.readFlashNow; }
  BOOL CanProtectChip() override { return caps.protectChip; }
  BOOL CanProtectSectors() override { return caps.protectSectors; }
  BOOL CanChecksumByDriver() override { return caps.checksumByDriver; }
  BOOL ForbidIntfCrc32() override { return caps.forbidIntfCrc32; }
  BOOL CanReadByDriver() override { return caps.readByDriver; }
  BOOL CanInstallRemoveProtection() override { return caps.installRemove; }
  BOOL CanTestEmptyByDriver() override { return caps.testEmptyByDriver; }
  BOOL CanSetMarginLevel() override { return caps.setMarginLevel; }
  BOOL FamilyCapability1() override { return FALSE; }
  BOOL FamilyCapability2() override { return FALSE; }
  BOOL FamilyCapability3() override { return FALSE; }
  BOOL ConstCapability1() override { return TRUE; }
  BOOL ConstCapability2() override { return TRUE; }
  BOOL FamilyState() override { return FALSE; }
  BOOL IsChipProtectionActive() override { return FALSE; }
  BOOL IsProtectionInstalled() override { return FALSE; }
  // Follows the password size held by the base instead of a switch in caps.
  BOOL IsPasswordNeeded() override { return m_passwordSize != 0; }
  BOOL IsReadProtectionInstalled() override { return FALSE; }
  BOOL IsReadProtectionDisabled() override { return FALSE; }

  // ---- target operations ----
  BOOL BeginJob(ULONG flags, BOOL driverNeeded) override {
    return Step(platform::Format("BeginJob(%u, %d)", flags, driverNeeded), "BeginJob") == FlashJobDone;
  }
  // This is recorded directly and does not go through Step, so it neither runs the hook nor takes
  // a scripted result.
  void EndJob() override { calls.push_back("EndJob"); }
  // If the script makes the read fail, the buffer is left as it was.
  BOOL ReadMemory(ULONG address, ULONG length, BYTE* buffer, ULONG) override {
    if (Step(platform::Format("ReadMemory(0x%X, %u)", address, length), "ReadMemory") != FlashJobDone) return FALSE;
    for (ULONG i = 0; i < length; ++i) buffer[i] = Peek(address + i);
    return TRUE;
  }
  LONG EraseChipOnTarget() override {
    const LONG result = Step("EraseChipOnTarget()", "EraseChipOnTarget");
    // Removing all entries is enough to erase the chip, because an address without an entry reads
    // as erased. A scripted failure leaves the contents unchanged.
    if (result == FlashJobDone) flash.clear();
    return result;
  }
  LONG EraseSectorOnTarget(ULONG index, CoFlashSector* sector) override {
    const LONG result = Step(platform::Format("EraseSectorOnTarget(%u)", index), "EraseSectorOnTarget");
    // A sector may consist of several ranges, and only the addresses inside them are erased, so
    // gaps between them keep their contents.
    if (result == FlashJobDone)
      for (CoFlashRange* range : sector->Ranges())
        for (ULONG i = 0; i < range->GetSize(); ++i) flash.erase(range->TargetStart() + i);
    return result;
  }
  // The start value is part of the recorded text, so a test can see whether the result of one
  // piece is passed on to the next.
  LONG ChecksumByDriver(ULONG address, ULONG length, ULONG mode, ULONG* checksum) override {
    const LONG result =
        Step(platform::Format("ChecksumByDriver(0x%X, %u, 0x%X, 0x%X)", address, length, mode, *checksum),
             "ChecksumByDriver");
    if (result != FlashJobDone) return result;
    // As the driver does it: from the value passed in, each call finished on its own.
    CZEBCRCCalculator calculator(mode);
    calculator.SetCRC(*checksum);
    for (ULONG i = 0; i < length; ++i) calculator.AddByte(Peek(address + i));
    *checksum = calculator.GetCRC();
    return result;
  }
  LONG TestEmptyByDriver(ULONG address, ULONG length) override {
    const LONG result = Step(platform::Format("TestEmptyByDriver(0x%X, %u)", address, length), "TestEmptyByDriver");
    if (result != FlashJobDone) return result;
    // The first byte that is not erased ends the test with 0. This is a valid answer, distinct
    // from a failure, which comes from the script above.
    for (ULONG i = 0; i < length; ++i)
      if (Peek(address + i) != erased) return 0;
    return FlashJobDone;
  }
  LONG ProtectChipOnTarget() override { return Step("ProtectChipOnTarget()", "ProtectChipOnTarget"); }
  LONG ProtectSectorOnTarget(ULONG index, CoFlashSector*) override {
    return Step(platform::Format("ProtectSectorOnTarget(%u)", index), "ProtectSectorOnTarget");
  }
  LONG RemoveProtectionOnTarget(ULONG flags) override {
    return Step(platform::Format("RemoveProtectionOnTarget(%u)", flags), "RemoveProtectionOnTarget");
  }
  LONG InstallProtectionOnTarget(ULONG a, ULONG b) override {
    return Step(platform::Format("InstallProtectionOnTarget(%u, %u)", a, b), "InstallProtectionOnTarget");
  }
  LONG DisableProtectionOnTarget() override { return Step("DisableProtectionOnTarget()", "DisableProtectionOnTarget"); }
  LONG FamilyCommand(ULONG argument) override {
    return Step(platform::Format("FamilyCommand(%u)", argument), "FamilyCommand");
  }
  ULONG GetMaxBursts() override { return maxBursts; }
  // Programming turns bits from 1 to 0 only, as flash does: data over unerased bytes differ.
  LONG ProgramBlock(ULONG address, ULONG length, ULONG bursts, const BYTE* data) override {
    const LONG result =
        Step(platform::Format("ProgramBlock(0x%X, %u, %u)", address, length, bursts), "ProgramBlock");
    // Old and new bits are combined with AND. Writing 0xF0 over 0x3C leaves 0x30, so a missing
    // erase shows up as a difference in the next verify, while erased 0xFF bytes take the data
    // exactly.
    if (result == FlashJobDone)
      for (ULONG i = 0; i < length; ++i) flash[address + i] = static_cast<BYTE>(Peek(address + i) & data[i]);
    return result;
  }
  LONG VerifyBlockByDriver(ULONG address, ULONG length, const BYTE* data, ULONG* differences) override {
    const LONG result = Step(platform::Format("VerifyBlockByDriver(0x%X, %u)", address, length), "VerifyBlockByDriver");
    *differences = 0;
    for (ULONG i = 0; i < length; ++i)
      if (Peek(address + i) != data[i]) ++*differences;
    return result;
  }
  LONG BeginVerify() override { return Step("BeginVerify()", "BeginVerify"); }
  LONG EndVerify() override { return Step("EndVerify()", "EndVerify"); }
  LONG UnlockSector(ULONG index, CoFlashSector* sector) override {
    const LONG result = Step(platform::Format("UnlockSector(%u)", index), "UnlockSector");
    // The sector is marked as unlocked only after success, so a scripted failure leaves it locked
    // for the next attempt.
    if (result == FlashJobDone) sector->SetUnlocked(TRUE);
    return result;
  }
  BOOL SetMarginLevel(ULONG level, ULONG index, CoFlashSector*) override {
    if (Step(platform::Format("SetMarginLevel(%u, %u)", level, index), "SetMarginLevel") != FlashJobDone) return FALSE;
    // The pending level is stored with the top bit set, so level 3 becomes 0x8003 and level 0 is
    // still different from no pending level. On failure the old value stays.
    m_marginCtrlPending = 0x8000u | level;
    return TRUE;
  }

 private:
  // The common path of the scripted operations. The call is recorded first, so failed and
  // cancelled operations appear in the list too. The hook runs next, before the script is
  // consulted, which allows it to add a result for the very operation that it interrupts. The
  // callers change the flash array after this returns, so the hook still sees the old contents.
  LONG Step(const std::string& call, const std::string& name) {
    calls.push_back(call);
    if (beforeOperation) beforeOperation(name);
    auto found = script.find(name);
    if (found == script.end() || found->second.empty()) return FlashJobDone;
    const LONG result = found->second.front();
    found->second.pop_front();
    return result;
  }
};
