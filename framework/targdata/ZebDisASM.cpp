/*
 * Turns code bytes into text lines with the disassembler service of a debug server.
 * PrepareDisAsmRange hands over the bytes; DisAsmPatternRange then positions the disassembler,
 * cuts the range and has DisAsmRange fetch instruction after instruction through GetNextInstr,
 * which lays out the columns and puts labels into the operands. The lines gather in m_records,
 * which the caller gets by reference, so a later call changes what it sees. The assembler texts
 * take a separate way: they ask the same object for its formatter interface and convert the string
 * it returns.
 */
#include "framework/targdata/ZebDisASM.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

using platform::ComPtr;

constexpr ULONG kNone = 0xFFFFFFFF;

std::string Format(const char* format, ULONG value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Takes the strings of a decoded instruction and frees them on every path.
struct Instruction {
  // Zeroed strings let the destructor run after a failed decode too, since SysFreeString accepts
  // null.
  Instruction() { record = {}; }
  ~Instruction() {
    SysFreeString(record.bytes);
    SysFreeString(record.mnemonic);
    for (BSTR& operand : record.operands) SysFreeString(operand);
  }
  Instruction(const Instruction&) = delete;
  Instruction& operator=(const Instruction&) = delete;
  tagDisAsmInstruction record;
};

}  // namespace

CZebDisASM::CZebDisASM(IUnknown* server, UINT flags, std::vector<LabelTag>* codeLabels,
                       std::vector<LabelTag>* dataLabels)
    : m_flags(flags), m_pCodeLabels(codeLabels), m_pDataLabels(dataLabels) {
  ComPtr<IServiceProvider> provider;
  if (!server || FAILED(server->QueryInterface(IID_PPV_ARGS(&provider))) || !provider) return;
  // The reference from QueryService stays with this object until the destructor; on failure the
  // null pointer is what the other methods test for.
  if (FAILED(provider->QueryService(SID_ZEBDisassembler, platform::IidOf<IZEBDisassembler>(),
                                    reinterpret_cast<void**>(&m_pDisassembler))))
    m_pDisassembler = nullptr;
}

CZebDisASM::~CZebDisASM() {
  if (m_pDisassembler) m_pDisassembler->Release();
}

BOOL CZebDisASM::PrepareDisAsmRange(ULONG start, ULONG length, const BYTE* bytes) {
  return m_pDisassembler && SUCCEEDED(m_pDisassembler->SetCodeBytes(start, length, bytes));
}

// ---- assembler texts ----

template <class Call>
BOOL CZebDisASM::AsmText(std::string& text, Call call) {
  text.clear();
  ComPtr<IZEBAsmFormatter> formatter;
  if (!m_pDisassembler || FAILED(m_pDisassembler->QueryInterface(IID_PPV_ARGS(&formatter))) || !formatter)
    return FALSE;
  BSTR out = nullptr;
  const HRESULT hr = call(formatter.Get(), &out);
  if (SUCCEEDED(hr)) text = platform::BstrToUtf8(out);
  // Freed whether the call succeeded or not; after a failure text stays empty.
  SysFreeString(out);
  return SUCCEEDED(hr);
}

// Texts that share one signature go through here, with a member pointer picking the formatter
// call; a null name goes out as an empty string.
BOOL CZebDisASM::Typed(TypedText member, LONG type, const char* name, LONG number, ULONG address,
                       std::string& text) {
  return AsmText(text, [&](IZEBAsmFormatter* f, BSTR* out) {
    return (f->*member)(type, platform::Bstr(name ? name : ""), number, address, out);
  });
}

BOOL CZebDisASM::ASMHeader(const char* name, std::string& text) {
  return AsmText(text, [&](IZEBAsmFormatter* f, BSTR* out) { return f->FileHeader(platform::Bstr(name ? name : ""), out); });
}
BOOL CZebDisASM::SectionPrototype(tagDISASMSECTIONTYPE t, const char* n, LONG nr, ULONG a, std::string& text) {
  return Typed(&IZEBAsmFormatter::SectionPrototype, t, n, nr, a, text);
}
BOOL CZebDisASM::SectionHeader(tagDISASMSECTIONTYPE t, const char* n, LONG nr, ULONG a, std::string& text) {
  return Typed(&IZEBAsmFormatter::SectionHeader, t, n, nr, a, text);
}
BOOL CZebDisASM::SectionEnd(tagDISASMSECTIONTYPE t, const char* n, LONG nr, ULONG a, std::string& text) {
  return Typed(&IZEBAsmFormatter::SectionEnd, t, n, nr, a, text);
}
BOOL CZebDisASM::FunctionHeader(tagDISASMFUNCTIONTYPE t, const char* n, LONG nr, ULONG a, std::string& text) {
  return Typed(&IZEBAsmFormatter::FunctionHeader, t, n, nr, a, text);
}
BOOL CZebDisASM::FunctionEnd(tagDISASMFUNCTIONTYPE t, const char* n, LONG nr, ULONG a, std::string& text) {
  return Typed(&IZEBAsmFormatter::FunctionEnd, t, n, nr, a, text);
}
BOOL CZebDisASM::DataLabel(tagDISASMDATATYPE t, const char* n, LONG nr, ULONG a, std::string& text) {
  return Typed(&IZEBAsmFormatter::DataLabel, t, n, nr, a, text);
}
BOOL CZebDisASM::DataRecordStart(tagDISASMDATATYPE t, const char* n, LONG nr, ULONG a, std::string& text) {
  return Typed(&IZEBAsmFormatter::DataRecordStart, t, n, nr, a, text);
}
BOOL CZebDisASM::FormatData(tagDISASMDATATYPE type, ULONG address, std::string& text) {
  return AsmText(text, [&](IZEBAsmFormatter* f, BSTR* out) { return f->FormatData(type, address, out); });
}
BOOL CZebDisASM::EndOfFile(const char* name, std::string& text) {
  return AsmText(text, [&](IZEBAsmFormatter* f, BSTR* out) { return f->EndOfFile(platform::Bstr(name ? name : ""), out); });
}
BOOL CZebDisASM::CommentString(std::string& text) {
  return AsmText(text, [&](IZEBAsmFormatter* f, BSTR* out) { return f->Comment(out); });
}

// ---- disassembly ----

const std::vector<DISASM_RECORD>& CZebDisASM::DisAsmPatternRange(ULONG& start, ULONG& length) {
  const ULONG count = StartDisAsmRange(start, length);
  length = 0;
  if (count == 0) return m_records;
  // Added in 64 bits: start 0xFFFFFFF0 with count 0x10 gives 0x100000000, which is held at
  // 0xFFFFFFFF instead of wrapping to 0.
  ULONG end = static_cast<uint64_t>(start) + count > 0xFFFFFFFFull ? 0xFFFFFFFF : start + count;
  length = DisAsmRange(end);
  start = end;
  return m_records;
}

ULONG CZebDisASM::StartDisAsmRange(ULONG start, ULONG length) {
  if (!m_pDisassembler || m_pDisassembler->StartAt(start) != S_OK) return 0;
  ULONG rangeStart = 0, rangeSize = 0;
  if (m_pDisassembler->GetCodeRange(&rangeStart, &rangeSize) != S_OK) return 0;
  const uint64_t rangeEnd = static_cast<uint64_t>(rangeStart) + rangeSize;
  uint64_t count = length;
  // With bytes at 0x8000 to 0x80FF, start 0x80F0 and length 0x40 reach 0x8130, so count is cut to
  // 0x10; a start at or past 0x8100 leaves nothing.
  if (static_cast<uint64_t>(start) + count > rangeEnd) count = rangeEnd > start ? rangeEnd - start : 0;
  if (count == 0) return 0;
  m_records.clear();
  try {
    m_records.reserve(static_cast<size_t>(count / 2));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return static_cast<ULONG>(count);
}

// end comes in as the limit and, when decoding stops early on a failure, goes out as the address
// to resume from.
ULONG CZebDisASM::DisAsmRange(ULONG& end) {
  bool first = true;
  ULONG previousNext = 0;
  for (;;) {
    std::string text;
    ULONG address = 0, next = 0;
    if (!GetNextInstr(text, address, next)) {
      ULONG current = end;
      if (m_pDisassembler && SUCCEEDED(m_pDisassembler->GetCurrentAddress(&current))) end = current;
      break;
    }
    try {
      std::string label;
      // In collecting mode LabelLookup records the instruction's address and answers FALSE, so no
      // label line appears.
      if ((m_flags & DISASM_LABELS) && LabelLookup(CAddressValue(1, address, kNone), label))
        m_records.push_back({label + ":", CAddressValue(kNone, kNone, kNone)});
      m_records.push_back({std::move(text), CAddressValue(1, address, kNone)});
    } catch (const std::bad_alloc&) {
      // The line could not be stored, so the caller goes on from this same instruction.
      end = address;
      break;
    }
    // Going on needs progress: a next address below the end and beyond the last one.
    const ULONG reference = first ? address : previousNext;
    // After an instruction at 0x100 with next 0x103, a following one that again reports 0x103 ends
    // the loop; otherwise a stuck disassembler would keep it running for ever.
    if (next >= end || next <= reference) break;
    previousNext = next;
    first = false;
  }
  return static_cast<ULONG>(m_records.size());
}

BOOL CZebDisASM::GetNextInstr(std::string& text, ULONG& address, ULONG& next) {
  text.clear();
  if (!m_pDisassembler) return FALSE;
  ULONG current = 0;
  if (FAILED(m_pDisassembler->GetCurrentAddress(&current))) return FALSE;
  address = current;
  Instruction instruction;
  if (FAILED(m_pDisassembler->NextInstruction(&instruction.record))) return FALSE;
  const tagDisAsmInstruction& record = instruction.record;

  if (m_flags & DISASM_ADDRESS) text += Format("0x%8.8X:  ", record.address);
  if (m_flags & DISASM_BYTES) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %-12s ", platform::BstrToUtf8(record.bytes).c_str());
    text += buffer;
  }
  const std::string mnemonic = platform::BstrToUtf8(record.mnemonic);
  std::string part = mnemonic;
  // Operands start at column 10: MOV is padded to 10 characters, while a mnemonic of 12 gets 14 so
  // that two blanks still part it from them.
  const size_t field = mnemonic.size() >= 10 ? mnemonic.size() + 2 : 10;
  part.resize(field, ' ');
  const ULONG operands = std::min<ULONG>(record.operandCount, 5);
  for (ULONG i = 0; i < operands; ++i) {
    std::string operand;
    if (GenOperandString(operand, record.operandAddr[i], platform::BstrToUtf8(record.operands[i]))) part += operand;
  }
  if (m_flags & DISASM_COMMENT) {
    std::string comment, data;
    CommentString(comment);
    FormatData(static_cast<tagDISASMDATATYPE>(3), record.address, data);
    std::string padded = part;
    // The instruction is padded to 50 characters so that the comments line up; a longer one pushes
    // its comment to the right.
    if (padded.size() < 50) padded.resize(50, ' ');
    part = "\t" + padded + comment + " " + data;
  } else if (!(m_flags & DISASM_BYTES)) {
    text += '\t';
  }
  text += part;
  address = record.address;
  next = record.next;
  return TRUE;
}

// A labelled address shows as the label with the raw text in brackets; without a label, and in
// collecting mode, the raw text stands alone. FALSE means there is nothing to print.
BOOL CZebDisASM::GenOperandString(std::string& text, const tagOperandAddr& operand, const std::string& operandText) {
  text.clear();
  if (operand.isAddress) {
    std::string label;
    if (operand.isCode) {
      if (LabelLookup(CAddressValue(1, operand.address, kNone), label)) text = label + " (" + operandText + ")";
    } else if (DataLabelLookup(operand.address, label)) {
      text = label;
      if (!operandText.empty()) {
        std::string cut = operandText;
        // A separating comma moves behind the bracket: label COUNT with operand text "0x20,"
        // becomes "COUNT (0x20),".
        const bool comma = cut.back() == ',';
        while (!cut.empty() && cut.back() == ',') cut.pop_back();
        text = label + " (" + cut + ")" + (comma ? "," : "");
      }
    }
  }
  if (text.empty()) text = operandText;
  return !text.empty();
}

BOOL CZebDisASM::LabelLookup(CAddressValue value, std::string& name) {
  if (!m_pCodeLabels) return FALSE;
  // Entries are appended unsorted, without a name and with repeats, so the caller must sort and
  // name them before the binary search below can find any.
  if (m_flags & DISASM_COLLECT) {
    m_pCodeLabels->push_back(LabelTag("", value, 0, 1));
    return FALSE;
  }
  auto found = std::lower_bound(m_pCodeLabels->begin(), m_pCodeLabels->end(), value.m_address,
                                [](const LabelTag& label, ULONG a) { return label.Address().m_address < a; });
  if (found == m_pCodeLabels->end() || found->Address().m_address != value.m_address || found->Name().empty())
    return FALSE;
  name = found->Name();
  return TRUE;
}

BOOL CZebDisASM::DataLabelLookup(ULONG address, std::string& name) {
  if (!m_pDataLabels) return FALSE;
  if (m_flags & DISASM_COLLECT) {
    m_pDataLabels->push_back(LabelTag("", CAddressValue(1, address, 0), 0, 1));
    return FALSE;
  }
  // A plain scan needs no order. The first entry with the address decides: if it lies outside
  // space 1 or has no name, later ones are not tried.
  for (const LabelTag& label : *m_pDataLabels) {
    if (label.Address().m_address != address) continue;
    if (label.Address().m_space != 1) return FALSE;
    name = label.Name();
    return !name.empty();
  }
  return FALSE;
}
