// Disassembly of a range of code bytes through the debug server's disassembler: one output line
// per instruction, laid out in columns chosen by flags, operand addresses replaced by the code and
// data labels of two caller-supplied label arrays, and a label line in front of an instruction
// that starts at a code label. In collecting mode the operand addresses are gathered into the
// label arrays instead, so that a caller can collect, resolve the names through the symbol
// queries and then disassemble with names.
//
//   CZebDisASM disasm(debugServer, DISASM_LABELS | DISASM_ADDRESS, &codeLabels, &dataLabels);
//   disasm.PrepareDisAsmRange(start, bytes.size(), bytes.data());
//   ULONG at = start, length = bytes.size();
//   const auto& lines = disasm.DisAsmPatternRange(at, length);   // `at`: where to go on
#pragma once

#include <string>
#include <vector>

#include "framework/targdata/SymbolTags.h"
#include "interfaces/ZEBDisassembler.h"
#include "platform/com/Com.h"
#include "platform/storage/Archive.h"

// One output line: instruction lines carry (1, address, -1), label lines (-1, -1, -1).
struct DISASM_RECORD {
  std::string m_text;
  CAddressValue m_address;
};

enum : UINT {
  DISASM_LABELS = 0x1,       // a label line in front of an instruction at a code label
  DISASM_ADDRESS = 0x2,      // the address column
  DISASM_BYTES = 0x4,        // the opcode bytes column
  DISASM_COMMENT = 0x8,      // the comment and data columns
  DISASM_COLLECT = 0x80000000u,
};

// The kinds the assembler texts take; their values are the server's.
enum tagDISASMSECTIONTYPE : LONG {};
enum tagDISASMFUNCTIONTYPE : LONG {};
enum tagDISASMDATATYPE : LONG {};

class CZebDisASM : public CObject {
 public:
  // The code labels must be sorted by ascending address; either array may be null.
  CZebDisASM(IUnknown* server, UINT flags, std::vector<LabelTag>* codeLabels, std::vector<LabelTag>* dataLabels);
  ~CZebDisASM() override;
  CZebDisASM(const CZebDisASM&) = delete;
  CZebDisASM& operator=(const CZebDisASM&) = delete;

  BOOL PrepareDisAsmRange(ULONG start, ULONG length, const BYTE* bytes);
  // Disassembles from `start` for `length` bytes (cut to the prepared bytes). Afterwards `length`
  // holds the number of lines and `start` the address to go on from.
  const std::vector<DISASM_RECORD>& DisAsmPatternRange(ULONG& start, ULONG& length);

  BOOL ASMHeader(const char* name, std::string& text);
  BOOL SectionPrototype(tagDISASMSECTIONTYPE type, const char* name, LONG number, ULONG address, std::string& text);
  BOOL SectionHeader(tagDISASMSECTIONTYPE type, const char* name, LONG number, ULONG address, std::string& text);
  BOOL SectionEnd(tagDISASMSECTIONTYPE type, const char* name, LONG number, ULONG address, std::string& text);
  BOOL FunctionHeader(tagDISASMFUNCTIONTYPE type, const char* name, LONG number, ULONG address, std::string& text);
  BOOL FunctionEnd(tagDISASMFUNCTIONTYPE type, const char* name, LONG number, ULONG address, std::string& text);
  BOOL DataLabel(tagDISASMDATATYPE type, const char* name, LONG number, ULONG address, std::string& text);
  BOOL DataRecordStart(tagDISASMDATATYPE type, const char* name, LONG number, ULONG address, std::string& text);
  BOOL FormatData(tagDISASMDATATYPE type, ULONG address, std::string& text);
  BOOL EndOfFile(const char* name, std::string& text);
  BOOL CommentString(std::string& text);

 private:
  using TypedText = HRESULT (IZEBAsmFormatter::*)(LONG, BSTR, LONG, ULONG, BSTR*);
  BOOL Typed(TypedText member, LONG type, const char* name, LONG number, ULONG address, std::string& text);
  template <class Call>
  BOOL AsmText(std::string& text, Call call);

  ULONG StartDisAsmRange(ULONG start, ULONG length);
  ULONG DisAsmRange(ULONG& end);
  BOOL GetNextInstr(std::string& text, ULONG& address, ULONG& next);
  BOOL GenOperandString(std::string& text, const tagOperandAddr& operand, const std::string& operandText);
  BOOL LabelLookup(CAddressValue value, std::string& name);
  BOOL DataLabelLookup(ULONG address, std::string& name);

  std::vector<DISASM_RECORD> m_records;
  UINT m_flags;
  IZEBDisassembler* m_pDisassembler = nullptr;
  std::vector<LabelTag>* m_pCodeLabels;
  std::vector<LabelTag>* m_pDataLabels;
};
