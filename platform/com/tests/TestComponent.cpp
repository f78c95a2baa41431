// A small component library used only by the runtime's tests.
#include "platform/com/tests/TestComponent.h"

#include <atomic>

#include "platform/com/Module.h"

namespace {

// Provides two small COM classes in a loadable module so that creation, registration and calls can
// be tested across a module boundary. The greeter can be called directly or through IDispatch,
// while the solitary class refuses aggregation and offers only IPersist. The class table names
// both with their creators and registration data, and the module macro takes that table.
// Constructors and destructors keep this counter, which the exported function returns so that a
// test can detect leaked objects.
std::atomic<LONG> g_live{0};

class CGreeter : public platform::ObjectRoot,
                 public platform::DispatchImpl<IGreeter>,
                 public platform::SupportErrorInfoImpl<IGreeter> {
 public:
  CGreeter() { ++g_live; }
  ~CGreeter() { --g_live; }
  BEGIN_COM_MAP(CGreeter)
    COM_INTERFACE_ENTRY(IGreeter)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT Greet(BSTR name, LONG times, VARIANT_BOOL loud, BSTR* text) override {
    // Building the text can throw, for example when memory runs out, and Guarded turns that into a
    // failed HRESULT.
    return platform::Guarded("KRV.ComTest.Greeter", [&] {
      if (times < 0) return platform::ReportError(E_INVALIDARG, "KRV.ComTest.Greeter", "A negative count");
      std::string out;
      // With the name "x" and a count of 2 this builds "hello x;hello x;". A count of 0 gives an
      // empty string and still succeeds.
      for (LONG i = 0; i < times; ++i) out += (loud ? "HELLO " : "hello ") + platform::BstrToUtf8(name) + ";";
      return platform::Bstr(out).CopyTo(text);
    });
  }
  HRESULT get_Count(LONG* count) override {
    // Taken in the getter and the setter alike, so a read cannot overlap a write.
    auto lock = LockObject();
    *count = count_;
    return S_OK;
  }
  HRESULT put_Count(LONG count) override {
    auto lock = LockObject();
    count_ = count;
    return S_OK;
  }

 private:
  LONG count_ = 0;
};

class CSolitary : public platform::ObjectRoot, public IPersist {
 public:
  DECLARE_NOT_AGGREGATABLE(CSolitary)
  CSolitary() { ++g_live; }
  ~CSolitary() { --g_live; }
  BEGIN_COM_MAP(CSolitary)
    COM_INTERFACE_ENTRY(IPersist)
  END_COM_MAP()
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = CLSID_TestSolitary;
    return S_OK;
  }
};

// Registration data for the solitary class alone, attached through extraKeys in the table below.
const platform::RegistryExtra kSolitaryKeys[] = {
    {"Control", nullptr, nullptr},
    {"ToolboxBitmap32", nullptr, "%MODULE%,101"},
    {"MiscStatus\\1", nullptr, "131473"},
};

// Fields left out take their defaults: the solitary class has no version-independent ProgID and no
// type library, but sets its own threading model.
const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_TestGreeter,
     .progId = "KRV.ComTest.Greeter.4.5",
     .versionIndependentProgId = "KRV.ComTest.Greeter",
     .description = "KRV ComTest Greeter Class",
     .create = platform::CreatorOf<CGreeter>,
     .typeLib = &LIBID_TestLib},
    {.clsid = CLSID_TestSolitary,
     .progId = "KRV.ComTest.Solitary.4.5",
     .description = "KRV ComTest Solitary Class",
     .create = platform::CreatorOf<CSolitary>,
     .threadingModel = "Apartment",
     .extraKeys = kSolitaryKeys},
};

}  // namespace

KRV_DISPATCH_TABLE(IGreeter) {
  // Reading and writing Count share DISPID 2 and are told apart by the invoke flags.
  static const platform::DispatchTable table{
      platform::DispMethod("Greet", 1, &IGreeter::Greet),
      platform::DispGet("Count", 2, &IGreeter::get_Count),
      platform::DispPut("Count", 2, &IGreeter::put_Count),
  };
  return table;
}

KRV_COMPONENT_MODULE(kClasses)

extern "C" __attribute__((visibility("default"))) LONG KrvComTestLiveObjects() { return g_live; }
