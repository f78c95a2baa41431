// The framework's client of the host's controller information: special function registers with
// their addresses, widths and bit fields, register blocks, the core registers and the word size,
// turned from the host's arrays into plain records.
//
//   CControllerInfo info;
//   info.Init(debugServer);        // the current core's controller, or the object itself
//   SpecialFunctionRegisterTag reg;
//   if (info.SFRegister("PSW", reg)) width = reg.m_dwNumbers[1];
//
// The host's answers are checked before they are read: a record is 68 strings and 79 numbers
// (register name, description and two texts, 32 bit fields of name and description; the first
// number, four register numbers of which the second is the width in bits, a count of up to 4
// address/value pairs and the pairs, a count of up to 32 bit fields and two numbers each). An
// answer of partial records or with a count beyond its slots is refused and the output left as
// it was. Every operation answers 0 when the interface is missing or the host does not answer
// S_OK; none raises.
#pragma once

#include <string>
#include <vector>

#include "framework/targdata/SymbolTags.h"
#include "interfaces/ZEBHost.h"


struct SpecialFunctionRegisterFieldTag {
  std::string m_strName;
  std::string m_strDescription;
  ULONG m_dwNumbers[2] = {};
  std::vector<std::string> m_list;  // left empty by the queries
};

struct SpecialFunctionRegisterTag {
  std::string m_strName;
  ULONG m_dwFirstNumber = 0;
  std::vector<CAddressValue> m_addressValues;
  std::string m_strDescription;
  std::string m_strTexts[2];
  ULONG m_dwNumbers[4] = {};  // the second is the width in bits
  ULONG m_dwUser[2] = {};     // for the record's user; the queries leave them alone
  std::vector<SpecialFunctionRegisterFieldTag> m_fields;

  ULONG GetWidth() const { return m_dwNumbers[1]; }
};

struct SpecialFunctionRegisterBlockTag {
  std::string m_strName;
  std::string m_strDescription;
  ULONG m_dwValue = 0;
};

class CControllerInfo {
 public:
  // The size of one register record in the host's arrays, and the slots it has.
  static constexpr size_t kRecordStrings = 68;
  static constexpr size_t kRecordNumbers = 79;
  static constexpr ULONG kMaxPairs = 4;
  static constexpr ULONG kMaxFields = 32;

  CControllerInfo() = default;
  CControllerInfo(const CControllerInfo& other) = default;
  CControllerInfo& operator=(const CControllerInfo& other) = default;
  virtual ~CControllerInfo() { DetachInterface(); }

  // A debug server gives its current core's controller information; another object is asked
  // itself. 1 when both interfaces were found (either one is kept on its own).
  int Init(IUnknown* object);
  void DetachInterface();
  BOOL HasInfo() const { return m_pInfo != nullptr; }

  int LoadSFRegisters(const char* name);
  int UnloadSFRegisters();
  int CoreRegisters(std::string& text);
  int WordSize(ULONG& size);
  // 1 with the address; an address of 0xFFFFFFFF means none (the address is stored).
  int SFRegisterAddress(const std::string& name, ULONG& address);
  // The host's result value; 0 when the call fails.
  int SFRegisterBitAddress(const std::string& name, ULONG& address, ULONG& bit, int unused);
  int SFRegister(const std::string& name, SpecialFunctionRegisterTag& reg);
  int SFRegisters(std::vector<SpecialFunctionRegisterTag>& regs);
  int SFRBlocks(std::vector<SpecialFunctionRegisterBlockTag>& blocks);
  int SFRsByBlock(const std::string& block, std::vector<std::string>& names);

 private:
  platform::ComPtr<IZEBControllerInfo> m_pInfo;
  platform::ComPtr<IZEBControllerInfo2> m_pInfo2;
};
