// Program identifier texts and the program list of a debug server (a fake list).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/targdata/ProgramInfos.h"

namespace {

// Checks the helpers that append, cut and extract an "@number" program identifier, and
// CProgramInfos, which turns list positions into program data. The fake list is walked by
// identifier: GetNextID(0) gives the first program, each identifier leads to the next, and
// GetProgramInfo makes an object for one of them. CProgramInfos shows changes made to the list
// after it was built, so the second test alters the list between checks and its order counts.
TEST(ProgramIdTest, AppendCutExtract) {
  EXPECT_EQ(AppendProgramIDString("main.c", 2), "main.c @2");
  EXPECT_EQ(CutProgramIDString("main.c @2"), "main.c");
  EXPECT_EQ(CutProgramIDString("main.c  "), "main.c  ");  // no "@": unchanged
  EXPECT_EQ(CutProgramIDString("a @1 @2"), "a");
  EXPECT_EQ(CutProgramIDString(nullptr), "");
  // The second argument of ExtractProgramID is the answer when no identifier follows: no "@",
  // nothing after it, or null all give 7. Text that is not a number gives 0, and " 12x" gives 12.
  struct Case {
    const char* text;
    LONG id;
  } cases[] = {{"main.c @2", 2}, {"main.c @", 7}, {"main.c", 7}, {"x@y", 0}, {"f @ 12x", 12}, {nullptr, 7}};
  for (const Case& c : cases) EXPECT_EQ(ExtractProgramID(c.text, 7), c.id) << (c.text ? c.text : "null");
}

struct Program {
  LONG id;
  std::string source;
  INT hex;
  INT symbolsOnly;
};

class CFakeProgram : public platform::ObjectRoot, public IZEBProgramInfo {
 public:
  BEGIN_COM_MAP(CFakeProgram)
    COM_INTERFACE_ENTRY(IZEBProgramInfo)
  END_COM_MAP()
  HRESULT GetSource(BSTR* source) override {
    *source = platform::AllocBstr(program.source);
    return S_OK;
  }
  HRESULT IsHex(INT* hex) override {
    *hex = program.hex;
    return S_OK;
  }
  HRESULT IsSymbolsOnly(INT* symbolsOnly) override {
    *symbolsOnly = program.symbolsOnly;
    return S_OK;
  }
  Program program{};
};

class CFakeProgramList : public platform::ObjectRoot, public IZEBProgramInfos {
 public:
  BEGIN_COM_MAP(CFakeProgramList)
    COM_INTERFACE_ENTRY(IZEBProgramInfos)
  END_COM_MAP()
  HRESULT GetNumber(LONG* count) override {
    *count = static_cast<LONG>(programs.size()) + extraCount;
    return S_OK;
  }
  // 0 is both the start and the end of the walk: 0, 3, 9, 12, 0 for the list below. An unknown
  // identifier also gives 0 with S_OK, so no program may use 0 as its own.
  HRESULT GetNextID(LONG id, LONG* next) override {
    *next = 0;
    if (id == 0 && !programs.empty()) *next = programs[0].id;
    for (size_t i = 0; i + 1 < programs.size(); ++i)
      if (programs[i].id == id) *next = programs[i + 1].id;
    return S_OK;
  }
  HRESULT GetProgramInfo(LONG id, IUnknown** info) override {
    for (const Program& p : programs) {
      if (p.id != id) continue;
      // This pointer drops its reference when the scope ends, so the AddRef on the returned
      // interface is the one the caller owns.
      platform::ComPtr<CFakeProgram> program;
      platform::CreateInstance(&program);
      program->program = p;
      *info = program->GetUnknown();
      (*info)->AddRef();
      return S_OK;
    }
    return E_INVALIDARG;
  }
  std::vector<Program> programs;
  LONG extraCount = 0;  // programs counted but not listed
};

TEST(ProgramInfosTest, ProgramsByPosition) {
  platform::ComPtr<CFakeProgramList> list;
  ASSERT_EQ(platform::CreateInstance(&list), S_OK);
  // The names follow from these sources: the part after the last separator gives "app.elf", and
  // the part between the bars of "|ram.hex|x" gives "ram.hex".
  list->programs = {{3, "C:\\prj\\app.elf", 0, 1}, {9, "/prj/boot|second", 1, 0}, {12, "|ram.hex|x", 1, 0}};
  CProgramInfos infos(list->GetUnknown());
  ASSERT_EQ(infos.GetNumber(), 3);
  EXPECT_EQ(infos.GetID(0), 3);
  EXPECT_EQ(infos.GetID(2), 12);
  EXPECT_EQ(infos.GetSource(0), "C:\\prj\\app.elf");
  EXPECT_EQ(infos.GetName(0), "app.elf");
  EXPECT_EQ(infos.GetUIName(0), "@3: app.elf");
  EXPECT_EQ(infos.GetUIName(2), "@12: ram.hex");
  EXPECT_EQ(infos.IsSymbolsOnly(0), 1);
  EXPECT_EQ(infos.IsHex(1), 1);

  // Past the end, before the start, and a program the list counts but cannot name.
  for (LONG index : {3L, -1L}) {
    EXPECT_EQ(infos.GetID(index), 0);
    EXPECT_EQ(infos.GetUIName(index), "");
    EXPECT_EQ(infos.GetSource(index), "");
    EXPECT_EQ(infos.IsHex(index), 0);
  }
  // The count becomes 4, but the walk ends after 12, so position 3 gets identifier 0.
  list->extraCount = 1;
  EXPECT_EQ(infos.GetID(3), 0);

  // Copies share the list; an object without one leaves the infos empty.
  CProgramInfos copy(infos);
  EXPECT_EQ(copy.GetNumber(), 4);
  EXPECT_EQ(copy.Init(copy.GetNumber() ? list->GetUnknown() : nullptr), 1);
  platform::ComPtr<CFakeProgram> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  // Init answers 1 even for an object that is no program list; only the count of 0 shows that
  // nothing was attached.
  EXPECT_EQ(copy.Init(other->GetUnknown()), 1);
  EXPECT_EQ(copy.GetNumber(), 0);
  EXPECT_EQ(infos.GetNumber(), 4);
}

}  // namespace
