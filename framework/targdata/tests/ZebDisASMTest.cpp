// Disassembly against a fake disassembler that decodes fixed-size instructions from the bytes it
// is handed: columns, the range limits, labels (looked up and collected) and the assembler texts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/targdata/ZebDisASM.h"

namespace {

struct Operand {
  std::string text;
  tagOperandAddr addr;
};

// One object plays the service provider, the disassembler and the assembler formatter, so a test
// steers all three through its public fields. The fields may change between calls: RangeLimits
// sets step to 0 on a fake that CZebDisASM already holds.
class CFakeDisassembler : public platform::ObjectRoot,
                          public IZEBDisassembler,
                          public IZEBAsmFormatter,
                          public IServiceProvider {
 public:
  BEGIN_COM_MAP(CFakeDisassembler)
    COM_INTERFACE_ENTRY(IZEBDisassembler)
    COM_INTERFACE_ENTRY(IZEBAsmFormatter)
    COM_INTERFACE_ENTRY(IServiceProvider)
  END_COM_MAP()

  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    // Any other service id is refused. The right one yields an interface of this same object, so
    // the state a test sets is the state that answers.
    if (service != SID_ZEBDisassembler) return E_NOINTERFACE;
    return QueryInterface(iid, object);
  }
  // The bytes themselves are ignored; NextInstruction works from the range and the position. The
  // position stays where it was until StartAt moves it.
  HRESULT SetCodeBytes(ULONG s, ULONG length, const BYTE*) override {
    start = s;
    size = length;
    return S_OK;
  }
  HRESULT StartAt(ULONG address) override {
    current = address;
    return S_OK;
  }
  HRESULT NextInstruction(tagDisAsmInstruction* out) override {
    // An instruction must lie wholly inside the range. The sums are 64-bit because a range may end
    // at the top of the address space: 0xFFFFFF00 + 0x100 is 0x100000000, and a limit wrapped to 0
    // would refuse the first instruction. With step 0 the same address is decoded again and again.
    if (static_cast<uint64_t>(current) + step > static_cast<uint64_t>(start) + size || current < start) return E_FAIL;
    *out = {};
    out->address = current;
    out->next = current + step;
    out->bytes = platform::AllocBstr("00 11 22 33");
    out->mnemonic = platform::AllocBstr(current == longAt ? "verylongname" : "mov");
    auto found = operands.find(current);
    // The count is reported apart from the stored texts and may exceed them: with 9 reported and
    // two stored, the remaining entries stay as the reset of *out left them.
    out->operandCount = found == operands.end() ? 0 : reportedOperands;
    if (found != operands.end()) {
      for (size_t i = 0; i < found->second.size() && i < 5; ++i) {
        out->operands[i] = platform::AllocBstr(found->second[i].text);
        out->operandAddr[i] = found->second[i].addr;
      }
    }
    current += step;
    return S_OK;
  }
  HRESULT GetCodeRange(ULONG* s, ULONG* length) override {
    *s = start;
    *length = size;
    return S_OK;
  }
  HRESULT GetCurrentAddress(ULONG* address) override {
    *address = current;
    return S_OK;
  }

  HRESULT FileHeader(BSTR name, BSTR* text) override { return Give("header " + platform::BstrToUtf8(name), text); }
  HRESULT SectionPrototype(LONG t, BSTR n, LONG nr, ULONG a, BSTR* text) override { return Typed("proto", t, n, nr, a, text); }
  HRESULT SectionHeader(LONG t, BSTR n, LONG nr, ULONG a, BSTR* text) override { return Typed("section", t, n, nr, a, text); }
  HRESULT SectionEnd(LONG t, BSTR n, LONG nr, ULONG a, BSTR* text) override { return Typed("end", t, n, nr, a, text); }
  HRESULT FunctionHeader(LONG t, BSTR n, LONG nr, ULONG a, BSTR* text) override { return Typed("func", t, n, nr, a, text); }
  HRESULT FunctionEnd(LONG t, BSTR n, LONG nr, ULONG a, BSTR* text) override { return Typed("endf", t, n, nr, a, text); }
  HRESULT DataLabel(LONG t, BSTR n, LONG nr, ULONG a, BSTR* text) override { return Typed("label", t, n, nr, a, text); }
  HRESULT DataRecordStart(LONG t, BSTR n, LONG nr, ULONG a, BSTR* text) override { return Typed("data", t, n, nr, a, text); }
  HRESULT FormatData(LONG type, ULONG address, BSTR* text) override {
    return Give("d" + std::to_string(type) + "@" + std::to_string(address), text);
  }
  HRESULT EndOfFile(BSTR name, BSTR* text) override { return Give("eof " + platform::BstrToUtf8(name), text); }
  HRESULT Comment(BSTR* text) override { return Give(";c", text); }

  // The default longAt matches none of the addresses the tests decode, so the mnemonic stays short
  // until a test sets it.
  ULONG start = 0, size = 0, current = 0, step = 4, longAt = 0xFFFFFFFF;
  ULONG reportedOperands = 1;
  std::map<ULONG, std::vector<Operand>> operands;
  HRESULT asmResult = S_OK;

 private:
  HRESULT Give(const std::string& t, BSTR* text) {
    // A failure returns before *text is written, so an empty text after it is the work of
    // CZebDisASM.
    if (FAILED(asmResult)) return asmResult;
    *text = platform::AllocBstr(t);
    return S_OK;
  }
  HRESULT Typed(const char* what, LONG t, BSTR n, LONG nr, ULONG a, BSTR* text) {
    return Give(std::string(what) + " " + std::to_string(t) + " " + platform::BstrToUtf8(n) + " " +
                    std::to_string(nr) + " " + std::to_string(a),
                text);
  }
};

class DisAsmTest : public ::testing::Test {
 protected:
  // Each test gets a new fake, so a changed step, longAt or operand table does not reach the next
  // test.
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&fake_), S_OK); }
  std::vector<std::string> Lines(CZebDisASM& disasm, ULONG start, ULONG length) {
    std::vector<std::string> lines;
    // DisAsmPatternRange takes start and length by reference and changes both: start becomes the
    // address where it stopped, length the number of records. The by-value parameters keep this
    // from the caller; last_ and count_ hand it on.
    for (const DISASM_RECORD& r : disasm.DisAsmPatternRange(start, length)) lines.push_back(r.m_text);
    last_ = start;
    count_ = length;
    return lines;
  }
  platform::ComPtr<CFakeDisassembler> fake_;
  ULONG last_ = 0, count_ = 0;
};

// The mnemonic column is ten wide: mov and seven blanks. The comment starts at column 50, counted
// without the leading tab: ten for the mnemonic and five for r1,#4 make 15, so 35 blanks follow.
// 256 is address 0x100 in decimal.
TEST_F(DisAsmTest, ColumnsByFlags) {
  fake_->operands[0x100] = {{"r1,", {0, 0, 0}}, {"#4", {0, 0, 0}}};
  fake_->reportedOperands = 2;
  struct Case {
    UINT flags;
    std::string line;
  } cases[] = {
      {0, "\tmov       r1,#4"},
      {DISASM_ADDRESS, "0x00000100:  \tmov       r1,#4"},
      {DISASM_BYTES, " 00 11 22 33  mov       r1,#4"},
      {DISASM_COMMENT, "\tmov       r1,#4" + std::string(50 - 15, ' ') + ";c d3@256"},
  };
  for (const Case& c : cases) {
    CZebDisASM disasm(fake_->GetUnknown(), c.flags, nullptr, nullptr);
    ASSERT_TRUE(disasm.PrepareDisAsmRange(0x100, 4, nullptr));
    const auto lines = Lines(disasm, 0x100, 4);
    ASSERT_EQ(lines.size(), 1u) << c.flags;
    EXPECT_EQ(lines[0], c.line) << c.flags;
  }
  // A long mnemonic gets its length and two blanks; more than five operands are cut to five.
  fake_->longAt = 0x100;
  // The fake still stores two operand texts, so the empty ones among the five must add nothing to
  // the line.
  fake_->reportedOperands = 9;
  CZebDisASM disasm(fake_->GetUnknown(), 0, nullptr, nullptr);
  disasm.PrepareDisAsmRange(0x100, 4, nullptr);
  EXPECT_EQ(Lines(disasm, 0x100, 4).at(0), "\tverylongname  r1,#4");
}

TEST_F(DisAsmTest, RangeLimits) {
  CZebDisASM disasm(fake_->GetUnknown(), DISASM_ADDRESS, nullptr, nullptr);
  ASSERT_TRUE(disasm.PrepareDisAsmRange(0x1000, 0x10, nullptr));
  EXPECT_EQ(Lines(disasm, 0x1008, 0x100).size(), 2u);  // cut to the prepared bytes
  EXPECT_EQ(count_, 2u);
  EXPECT_EQ(last_, 0x1010u);
  Lines(disasm, 0x2000, 4);  // outside: no lines
  EXPECT_EQ(count_, 0u);

  ASSERT_TRUE(disasm.PrepareDisAsmRange(0xFFFFFF00, 0x100, nullptr));
  const auto lines = Lines(disasm, 0xFFFFFF00, 0x200);
  // 0x100 bytes at 4 each make 64 instructions, the last at 0xFFFFFFFC. The address after it does
  // not fit in 32 bits, so the end is held at 0xFFFFFFFF instead of wrapping to 0.
  EXPECT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines.back(), "0xFFFFFFFC:  \tmov       ");
  EXPECT_EQ(last_, 0xFFFFFFFFu);

  // An instruction that does not advance ends the range.
  fake_->step = 0;
  disasm.PrepareDisAsmRange(0x1000, 0x10, nullptr);
  EXPECT_EQ(Lines(disasm, 0x1000, 0x10).size(), 1u);

  CZebDisASM none(nullptr, 0, nullptr, nullptr);
  EXPECT_FALSE(none.PrepareDisAsmRange(0, 4, nullptr));
  EXPECT_EQ(Lines(none, 0, 4).size(), 0u);
  // Starts non-empty to show that CommentString clears the text even when it fails.
  std::string text = "x";
  EXPECT_FALSE(none.CommentString(text));
  EXPECT_EQ(text, "");
}

TEST_F(DisAsmTest, LabelsFoundAndCollected) {
  // The label exit lies outside the disassembled range, so it serves an operand only and gets no
  // line of its own.
  std::vector<LabelTag> code = {LabelTag("start", {1, 0x100}, 0, 1), LabelTag("loop", {1, 0x108}, 0, 1),
                                LabelTag("", {1, 0x10C}, 0, 1), LabelTag("exit", {1, 0x200}, 0, 1)};
  std::vector<LabelTag> data = {LabelTag("other", {2, 0x3000}, 0, 1), LabelTag("buf", {1, 0x4000}, 0, 1)};
  // The first number of an operand address is its space. The second picks the array: 1 finds exit
  // among the code labels, 0 finds buf among the data labels.
  fake_->operands[0x104] = {{"[0x4000],", {1, 0, 0x4000}}, {"0x200", {1, 1, 0x200}}};
  fake_->operands[0x108] = {{"0x100", {1, 1, 0x100}}};
  fake_->operands[0x10C] = {{"0x3000", {1, 0, 0x3000}}};
  fake_->reportedOperands = 2;
  CZebDisASM disasm(fake_->GetUnknown(), DISASM_LABELS, &code, &data);
  disasm.PrepareDisAsmRange(0x100, 0x10, nullptr);
  ULONG start = 0x100, length = 0x10;
  const auto& records = disasm.DisAsmPatternRange(start, length);
  // Four instructions and the label lines of start and loop: length counts records, not
  // instructions.
  ASSERT_EQ(length, 6u);
  EXPECT_EQ(records[0].m_text, "start:");  // the lowest label of the sorted array
  // A label line carries all ones as its address, which tells it from the record of the
  // instruction below it.
  EXPECT_EQ(records[0].m_address, CAddressValue(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
  EXPECT_EQ(records[1].m_address, CAddressValue(1, 0x100, 0xFFFFFFFF));
  EXPECT_EQ(records[2].m_text, "\tmov       buf ([0x4000]),exit (0x200)");
  EXPECT_EQ(records[3].m_text, "loop:");
  EXPECT_EQ(records[4].m_text, "\tmov       start (0x100)");
  EXPECT_EQ(records[5].m_text, "\tmov       0x3000");  // no label line for an empty name; space 2

  std::vector<LabelTag> codeFound, dataFound;
  CZebDisASM collect(fake_->GetUnknown(), DISASM_COLLECT | DISASM_LABELS, &codeFound, &dataFound);
  collect.PrepareDisAsmRange(0x100, 0x10, nullptr);
  // The first call left its end address and record count in these two, so both are set again.
  start = 0x100;
  length = 0x10;
  collect.DisAsmPatternRange(start, length);
  EXPECT_EQ(length, 4u);  // no label lines while collecting
  // Duplicates stay: 0x100 is collected as an instruction and again as the operand at 0x108.
  ASSERT_EQ(codeFound.size(), 6u);  // four instruction addresses and two code operands
  EXPECT_EQ(codeFound[1].Address(), CAddressValue(1, 0x200, 0xFFFFFFFF));  // the operand, then the instruction
  EXPECT_EQ(codeFound[2].Address(), CAddressValue(1, 0x104, 0xFFFFFFFF));
  EXPECT_EQ(codeFound[2].m_numbers[4], 1);
  ASSERT_EQ(dataFound.size(), 2u);
  EXPECT_EQ(dataFound[0].Address(), CAddressValue(1, 0x4000, 0));
  EXPECT_EQ(dataFound[1].Name(), "");
}

TEST_F(DisAsmTest, AssemblerTexts) {
  CZebDisASM disasm(fake_->GetUnknown(), 0, nullptr, nullptr);
  std::string text;
  EXPECT_TRUE(disasm.ASMHeader("prog", text));
  EXPECT_EQ(text, "header prog");
  EXPECT_TRUE(disasm.SectionHeader(static_cast<tagDISASMSECTIONTYPE>(2), "code", 3, 0x10, text));
  EXPECT_EQ(text, "section 2 code 3 16");
  EXPECT_TRUE(disasm.FunctionEnd(static_cast<tagDISASMFUNCTIONTYPE>(1), nullptr, 0, 0, text));
  EXPECT_EQ(text, "endf 1  0 0");
  EXPECT_TRUE(disasm.FormatData(static_cast<tagDISASMDATATYPE>(4), 8, text));
  EXPECT_EQ(text, "d4@8");
  EXPECT_TRUE(disasm.EndOfFile("prog", text));
  EXPECT_EQ(text, "eof prog");
  // The text still holds the last result here, so the empty string below shows that a failed call
  // clears it.
  fake_->asmResult = E_FAIL;
  EXPECT_FALSE(disasm.DataLabel(static_cast<tagDISASMDATATYPE>(0), "x", 0, 0, text));
  EXPECT_EQ(text, "");
}

}  // namespace
