// Feeds arbitrary text to the watch expression parser, with "T" and "S" known to the symbols as
// types and a host variable container set, compiles every tree it delivers and hands the text to
// the input checker. The first byte picks the parser (0xF0 and above: the one with a small
// buffer).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/expr/ExpressionChecker.h"
#include "framework/expr/ExpressionCompiler.h"
#include "framework/expr/WatchParser.h"
#include "framework/expr/tests/TypeNameServer.h"
#include "framework/targdata/SymbolProcessing.h"
#include "interfaces/ZebHostVariables.h"

namespace {

class CHostVariables : public IZebHostVariableContainer {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT UseVariable(BSTR, LONG, LONG) override { return S_OK; }
};

// Two parsers that live across inputs, as a front end's would: one with the usual buffer and one
// whose buffer cuts most inputs.
struct CSetup {
  CSetup() {
    platform::CreateInstance(&server);
    server->types = {"T", "S"};
    symbols.Init(server->GetUnknown());
    for (CZEBWatchParser* parser : {&large, &small}) {
      parser->SetHostVariableContainer(&hostVariables);
      parser->AttachErrorStream(std::tmpfile());
    }
  }
  platform::ComPtr<fakes::CTypeNameServer> server;
  CSymbolProcessing symbols;
  CHostVariables hostVariables;
  CZEBWatchParser large{CAddressValue(), &symbols, 1024};
  CZEBWatchParser small{CAddressValue(), &symbols, 24};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CSetup setup;
  if (size == 0) return 0;
  CZEBWatchParser& parser = data[0] < 0xF0 ? setup.large : setup.small;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (node_tag* tree = parser.Parse(text.c_str(), 0)) {
    ExpressionCompiler::CExpressionCompiler compiler(tree);
    std::string name;
    compiler.GetPreCompiledTree();
    compiler.GetBasicExpressionTree(name);
    compiler.GetReverseTree(-2.5);
    compiler.GetReverseTree(static_cast<int>(-7));
    ULONG mask = 0;
    compiler.GetReverseValueMask(mask);
  }
  while (parser.Error()) {
  }
  // The same text as a watch window's input.
  static CExpressionChecker checker(setup.server->GetUnknown());
  checker.Init(text.c_str(), 0);
  checker.IsValid();
  checker.GetFormattedInput();
  return 0;
}
