// A symbol server for the watch language tests: the names in `types` are types with one member,
// every other name is no type. It changes no state while answering, so parsers on several
// threads may share it.
#pragma once

#include <set>
#include <string>

#include "framework/targdata/tests/FakeSymbolServer.h"

namespace fakes {

class CTypeNameServer : public CFakeSymbolServer {
 public:
  HRESULT Type(BSTR name, LONG* handle) override {
    *handle = types.count(platform::BstrToUtf8(name)) ? kType : kNoType;
    return S_OK;
  }
  HRESULT FetchMembers(LONG request, VARIANT* texts, VARIANT* numbers) override {
    if (request != kType) return 0x80044006;  // information not available
    MakeArray({2, 1}, std::vector<std::string>{"m", "int"}, texts);
    MakeArray({7, 1}, std::vector<LONG>{0, 4, 0, 0, 0, 0, 1}, numbers);
    return S_OK;
  }

  std::set<std::string> types;

 private:
  static constexpr LONG kType = 1;
  static constexpr LONG kNoType = 2;
};

}  // namespace fakes
