// The validator: plain numbers without a site; with a site labels before registers before the
// evaluator, the kinds and type texts it remembers, and evaluators with and without expression
// information.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/controls/Validator.h"
#include "framework/targdata/tests/FakeSymbolServer.h"
#include "tests/support/FakeDebuggerHost.h"

using fakes::SymbolAnswer;
using platform::ComPtr;

namespace {

// Expressions by text: value, size, and (with information) address and type name.
struct ValidatorExpr {
  LONG value;
  ULONG size;
  ULONG address;  // 0xFFFFFFFF: none
  // Null when the expression has no type name; GetTypeName then answers S_FALSE.
  const char* type;
};

// A table-driven evaluator. Parse looks the text up and remembers the entry, and the other calls
// answer from it, so they are valid only after a Parse that succeeded.
class CoValidatorEvaluator : public platform::ObjectRoot, public IZebExprEvaluator, public IZebExprInfo {
 public:
  BEGIN_COM_MAP(CoValidatorEvaluator)
    COM_INTERFACE_ENTRY(IZebExprEvaluator)
    COM_INTERFACE_ENTRY_FUNC_BLIND(InfoEntry)
  END_COM_MAP()
  HRESULT InfoEntry(REFIID iid, void** object) {
    // A blind entry is asked for any interface not matched above it, so the identifier has to be
    // checked here. Refusing it when withInfo is false makes the object look like an evaluator
    // without expression information, although the class always implements it.
    if (!withInfo || iid != platform::IidOf<IZebExprInfo>()) return E_NOINTERFACE;
    *object = static_cast<IZebExprInfo*>(this);
    // The pointer handed out counts as a reference of the caller, as QueryInterface requires.
    AddRef();
    return S_OK;
  }
  HRESULT SetSite(IUnknown* site) override {
    sited = site != nullptr;
    return S_OK;
  }
  HRESULT Parse(BSTR text) override {
    m_found = table->find(platform::BstrToUtf8(text));
    return m_found == table->end() ? E_FAIL : S_OK;
  }
  HRESULT Evaluate(VARIANT* result) override {
    result->vt = VT_I4;
    result->lVal = m_found->second.value;
    return S_OK;
  }
  HRESULT GetSize(ULONG* size) override {
    *size = m_found->second.size;
    return S_OK;
  }
  HRESULT GetAddress(ULONG* address) override {
    *address = m_found->second.address;
    // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK to learn whether there
    // is an address.
    return m_found->second.address == 0xFFFFFFFFu ? S_FALSE : S_OK;
  }
  HRESULT GetTypeName(BSTR* name) override {
    if (!m_found->second.type) return S_FALSE;
    *name = platform::Bstr(m_found->second.type).Detach();
    return S_OK;
  }
  // Not owned: it points to the map of the site that made the evaluator, so the site must outlive
  // any Parse. It has to be set before the first one.
  const std::map<std::string, ValidatorExpr>* table = nullptr;
  bool withInfo = true;
  bool sited = false;

 private:
  std::map<std::string, ValidatorExpr>::const_iterator m_found;
};

// The site: a symbol server that is also a debug server with a core and makes evaluators.
class CValidatorSite : public fakes::CFakeSymbolServer, public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CValidatorSite)
    COM_INTERFACE_ENTRY(IZEBSymbolServer)
    COM_INTERFACE_ENTRY2(IDispatch, IZEBSymbolServer)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
    COM_INTERFACE_ENTRY_FUNC_BLIND(DebugServerEntry)
  END_COM_MAP()
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID* group, DWORD command, DWORD, VARIANT*, VARIANT* out) override {
    // Only the command that asks for an evaluator is answered, and only when the caller supplies
    // an array of variants to receive it.
    if (!group || *group != CGID_ZEBDebugServer || command != ZEB_DEBUGSERVER_CMD_EXPR_EVALUATOR || !out ||
        out->vt != (VT_ARRAY | VT_VARIANT))
      return OLECMDERR_E_NOTSUPPORTED;
    // Every request makes a new evaluator, and the site keeps a reference so that a test can
    // inspect it afterwards. The withInfo flag is copied at this moment; changing it on the site
    // later has no effect on an existing evaluator.
    platform::CreateInstance(&evaluator);
    evaluator->table = &table;
    evaluator->withInfo = withInfo;
    // The answer goes into the first element of the caller's argument array.
    VARIANT* items = nullptr;
    if (FAILED(SafeArrayAccessData(out->parray, reinterpret_cast<void**>(&items)))) return E_FAIL;
    // Releases whatever the caller left in the element before it is overwritten.
    VariantClear(&items[0]);
    items[0].vt = VT_UNKNOWN;
    items[0].punkVal = evaluator->GetUnknown();
    // This reference belongs to the caller's array and is separate from the one the site holds.
    items[0].punkVal->AddRef();
    SafeArrayUnaccessData(out->parray);
    return S_OK;
  }
  std::map<std::string, ValidatorExpr> table;
  bool withInfo = true;
  ComPtr<CoValidatorEvaluator> evaluator;
};

// One label answer: the name at the address (space 1) with the size as number 4.
SymbolAnswer LabelAnswer(const char* name, LONG address, LONG size) {
  // The pair {5, 1} matches the five numbers that follow for one label; the empty answers further
  // down use {5, 0}.
  return {{1}, {name}, {5, 1}, {1, address, 0, size, 1}};
}

class ValidatorSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&site_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&controller_), S_OK);
    // Linked from the site through the core to the controller, this is the one register the
    // validator can find: 16 bits wide at 0xF0000010.
    controller_->registers = {fakes::CFakeControllerInfo::Register{"PSW", 16, 0xF0000010, {}, {}}};
    core_->controllerInfo = static_cast<IZEBControllerInfo*>(controller_.Get());
    site_->debugServer = true;
    site_->core = static_cast<IZEBCoreInfo*>(core_.Get());
    // The three entries differ in what they know: "buf+4" has an address and a type, "3*7" has
    // neither, and "count" has a type but no address. For "buf+4" value and address are equal, so
    // the result is the same whichever is used.
    site_->table = {{"buf+4", {0x2004, 4, 0x2004, "char[4]"}},
                    {"3*7", {21, 4, 0xFFFFFFFFu, nullptr}},
                    {"count", {0x30, 2, 0xFFFFFFFFu, "int"}}};
  }
  // The site inherits IUnknown along more than one path, so the cast has to name one of them.
  IUnknown* Site() { return static_cast<IOleCommandTarget*>(site_.Get()); }
  ComPtr<CValidatorSite> site_;
  ComPtr<fakes::CFakeCoreInfo> core_;
  ComPtr<fakes::CFakeControllerInfo> controller_;
};

TEST(ValidatorTest, PlainNumbersWithoutASite) {
  // Hexadecimal needs a prefix or suffix: "0ABh" is 171, but "AB" and "FF" are refused. "11b" is
  // binary 3. 0xFFFFFFFF is the largest value that fits, and one more, 0x100000000, fails.
  const struct {
    const char* text;
    bool converted;
    unsigned value;
  } cases[] = {{"0x10", true, 16}, {"16", true, 16},   {"10h", true, 16},       {"11b", true, 3},
               {"0ABh", true, 171}, {"AB", false, 0}, {"FF", false, 0},        {"12x4", false, 0},
               {"0x100000000", false, 0}, {"0xFFFFFFFF", true, 0xFFFFFFFFu}, {"", false, 0}};
  CValidator validator;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A marker value: a failed conversion must leave the caller's variable as it was, so 77 has to
    // survive.
    unsigned value = 77;
    EXPECT_EQ(validator.GetUINT(&value, c.text), c.converted ? 1 : 0);
    EXPECT_EQ(value, c.converted ? c.value : 77u);
    std::string type;
    ASSERT_EQ(validator.GetTypeInfo(type), 1);
    EXPECT_EQ(type, c.converted ? "Simple" : "Conversation Error");
  }
  // Both start with values other than those expected, so the checks show that GetRange wrote them.
  // A plain number yields an address but size 0.
  ULONG address = 1;
  unsigned size = 9;
  EXPECT_EQ(validator.GetRange(&address, &size, "0x20"), 1);
  EXPECT_EQ(address, 0x20u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(validator.GetAdrInfo(&address), 0);
  EXPECT_EQ(validator.GetCodeAdr(&address, "0x20", &size), 0);  // no evaluator: never
  double real = 0;
  EXPECT_EQ(CValidator::Str2Double(&validator, &real, "2.5"), CONVRES_CONVERTED);
  EXPECT_EQ(real, 2.5);
  // The result code is the same as for "2.5"; only the unchanged number shows that nothing was
  // read from "x".
  EXPECT_EQ(CValidator::Str2Double(&validator, &real, "x"), CONVRES_CONVERTED);
  EXPECT_EQ(real, 2.5);
}

TEST_F(ValidatorSiteTest, DataLabelsBeforeCodeLabelsAndRegistersBySize) {
  CValidator validator;
  // Setting the site makes the validator request an evaluator from it and pass the site on, which
  // the next two checks confirm.
  validator.SetClientSite(Site());
  ASSERT_TRUE(site_->evaluator);
  EXPECT_TRUE(site_->evaluator->sited);
  // "main" is both: the data label wins for GetAdr (request 1), GetCodeAdr asks for code (2).
  site_->answers[1] = LabelAnswer("main", 0x2000, 8);
  // Answers are keyed by request number. GetRange uses up request 1 and GetCodeAdr request 2, so
  // the register lookup below starts at 3.
  site_->answers[2] = LabelAnswer("main", 0x0800, 2);
  ULONG address = 0;
  unsigned size = 0;
  ASSERT_EQ(validator.GetRange(&address, &size, "main"), 1);
  EXPECT_EQ(address, 0x2000u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(validator.GetKind(), 3);
  ASSERT_EQ(validator.GetCodeAdr(&address, "main", &size), 1);
  EXPECT_EQ(address, 0x0800u);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(validator.GetKind(), 4);
  std::string type;
  validator.GetTypeInfo(type);
  EXPECT_EQ(type, "Function");

  // No label of that name (empty answers): the register, its size from its 16 bits.
  site_->answers[3] = {{0}, {}, {5, 0}, {}};
  // Two empty answers are needed because GetRange asks for data labels and for code labels before
  // it turns to the registers.
  site_->answers[4] = {{0}, {}, {5, 0}, {}};
  ASSERT_EQ(validator.GetRange(&address, &size, "PSW"), 1);
  EXPECT_EQ(address, 0xF0000010u);
  EXPECT_EQ(size, 2u);
  validator.GetTypeInfo(type);
  EXPECT_EQ(type, "Special Function Register");
  ULONG info = 0;
  ASSERT_EQ(validator.GetAdrInfo(&info), 1);
  EXPECT_EQ(info, 0xF0000010u);
  // Removing the site must also reach the evaluator, which can still be inspected because site_
  // holds its own reference.
  validator.SetClientSite(nullptr);
  EXPECT_FALSE(site_->evaluator->sited);
}

TEST_F(ValidatorSiteTest, ExpressionsWithAndWithoutInformation) {
  for (const bool withInfo : {true, false}) {
    SCOPED_TRACE(withInfo ? "with information" : "without information");
    // Has to precede SetClientSite, since the site copies the flag when it makes the evaluator.
    site_->withInfo = withInfo;
    site_->nextRequest = -1;  // every label request fails: no labels
    site_->requestResult = E_FAIL;
    CValidator validator;
    validator.SetClientSite(Site());
    ULONG address = 0;
    unsigned size = 0;
    ASSERT_EQ(validator.GetRange(&address, &size, "buf+4"), 1);
    EXPECT_EQ(address, 0x2004u);
    EXPECT_EQ(size, 4u);
    std::string type;
    validator.GetTypeInfo(type);
    EXPECT_EQ(type, withInfo ? "char[4]" : "Expression");
    ULONG info = 0;
    EXPECT_EQ(validator.GetAdrInfo(&info), withInfo ? 1 : 0);

    unsigned value = 0;
    ASSERT_EQ(validator.GetUINT(&value, "3*7"), 1);  // numbers go through the evaluator too
    EXPECT_EQ(value, 21u);
    // This entry has no address, so there is none to report even when the evaluator offers
    // information; likewise its missing type name gives the general text "Expression".
    EXPECT_EQ(validator.GetAdrInfo(&info), 0);
    validator.GetTypeInfo(type);
    EXPECT_EQ(type, "Expression");
    // "count" has no address of its own, so its value 0x30 is taken as the address, with the size
    // 2 from the evaluator.
    ASSERT_EQ(validator.GetDataAdr(&address, "count", &size), 1);
    EXPECT_EQ(address, 0x30u);
    EXPECT_EQ(size, 2u);
    // Without a site "16" converts as a plain number. With an evaluator there is no fallback to
    // that, so a text missing from its table fails.
    EXPECT_EQ(validator.GetUINT(&value, "16"), 0);  // the evaluator does not know it
    validator.GetTypeInfo(type);
    EXPECT_EQ(type, "Conversation Error");

    // Copied right after a failed conversion, the new validator must still be able to evaluate
    // through the same site.
    CValidator copy(validator);
    EXPECT_EQ(copy.GetUINT(&value, "3*7"), 1);
  }
}

}  // namespace
