/*
 * Implements a dummy target whose objects do no real work but record the calls made on them as
 * text lines in one log shared by the whole module. A client creates the target, which hands out
 * controllers, and these in turn hand out cores and memory devices. Each object handed out gets a
 * numbered name that starts its own log entries, so a test can check which object was called and
 * in what order. The log can be read or cleared through any of the objects, and one mutex guards
 * both it and the numbering.
 */
#include "components/targintf/targman/tests/FakeDummyTarget.h"

#include <mutex>

#include "interfaces/ZEBDummyObjects.h"
#include "interfaces/ZEBLogSink.h"
#include "interfaces/ZEBTargetManager.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Module.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_log;
int g_counts[3] = {};  // numbering of the controllers, cores and memory devices handed out

void Add(const std::string& entry) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_log.push_back(entry);
}

// Probes the interfaces in turn, core first, then controller, then memory device. A non-null
// object with none of them is reported as "target", and null as "(none)". Callers build their
// entry from the result before Add takes g_lock, so the lock is not held during these calls into
// another object.
std::string FullName(IDispatch* object) {
  platform::ComPtr<DIZEBCore> core;
  platform::ComPtr<DIZEBMcu> mcu;
  platform::ComPtr<DIZEBMemDev> device;
  platform::Bstr name;
  if (!object) return "(none)";
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&core)))) core->GetFullName(&name);
  else if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&mcu)))) mcu->GetFullName(&name);
  else if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&device)))) device->GetFullName(&name);
  else return "target";
  return name.Utf8();
}

// What every dummy object shares: the log, the log source and its events' connection point.
template <class DI>
class CDummyBase : public platform::ObjectRoot,
                   public platform::NoTypeInfo<DI>,
                   public IZEBLogSource,
                   public ITestDummyLog,
                   public platform::ConnectionPointContainerImpl {
 public:
  // ---- IDispatch: the dummy objects serve no automation member here ----
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // ---- IZEBLogSource ----
  HRESULT SetLogSink(IZEBLogSink* sink) override {
    m_sink = sink;
    Add(m_name + " SetLogSink");
    return S_OK;
  }
  // Fails with E_FAIL and leaves the output untouched while no sink is set, which is also the
  // state after SetLogSink(nullptr).
  HRESULT GetLogSink(IZEBLogSink** sink) override { return m_sink ? m_sink.CopyTo(sink) : E_FAIL; }
  HRESULT SetLogLevel(LONG level) override {
    m_level = level;
    Add(m_name + " SetLogLevel");
    return S_OK;
  }
  HRESULT GetLogLevel(LONG* level) override {
    *level = m_level;
    return S_OK;
  }
  HRESULT GetSourceName(BSTR* name) override {
    *name = platform::AllocBstr(m_name);
    return S_OK;
  }
  // ---- ITestDummyLog ----
  std::vector<std::string> Log() override {
    std::lock_guard<std::mutex> guard(g_lock);
    // The copy is made while the lock is held, so the caller can walk it while other objects keep
    // logging.
    return g_log;
  }
  void Clear() override {
    std::lock_guard<std::mutex> guard(g_lock);
    // Empties the log for all dummies but leaves g_counts alone, so later objects continue the
    // numbering.
    g_log.clear();
  }
  // Adds no reference: the pointer is good only as long as something, such as m_sink, still holds
  // the sink.
  IUnknown* GivenSink() override { return m_sink.Get(); }
  LONG GivenLevel() override { return m_level; }

 protected:
  std::string m_name;
  platform::ComPtr<IZEBLogSink> m_sink;
  // Stays -1 until SetLogLevel is called, which lets a test tell "never set" from a level of 0.
  LONG m_level = -1;
};

// Goes inside the class body, since it declares the m_events member as well as the interface map.
// IDispatch is answered through DI.
#define KRV_DUMMY_MAP(Class, DI, Custom, Events)           \
  BEGIN_COM_MAP(Class)                                     \
    COM_INTERFACE_ENTRY(DI)                                \
    COM_INTERFACE_ENTRY2(IDispatch, DI)                    \
    COM_INTERFACE_ENTRY(Custom)                            \
    COM_INTERFACE_ENTRY(IZEBLogSource)                     \
    COM_INTERFACE_ENTRY(ITestDummyLog)                     \
    COM_INTERFACE_ENTRY(IConnectionPointContainer)         \
  END_COM_MAP()                                            \
  platform::DispEventSource m_events{this, Events};

class CDummyCore : public CDummyBase<DIZEBDummyCore>, public IZEBDummyCore {
 public:
  KRV_DUMMY_MAP(CDummyCore, DIZEBDummyCore, IZEBDummyCore, DIID__DZEBDummyCoreEvents)
  void Name(int n) { m_name = "core" + std::to_string(n); }
  HRESULT Attach(IDispatch* core, LONG index) override {
    // For example, core0 attached with index 2 to a core whose full name is "X" logs "core0 Attach
    // X 2".
    Add(m_name + " Attach " + FullName(core) + " " + std::to_string(index));
    return S_OK;
  }
  HRESULT Detach() override {
    Add(m_name + " Detach");
    return S_OK;
  }
};

class CDummyMemDev : public CDummyBase<DIZEBDummyMemDev>, public IZEBDummyMemDev {
 public:
  KRV_DUMMY_MAP(CDummyMemDev, DIZEBDummyMemDev, IZEBDummyMemDev, DIID__DZEBDummyMemDevEvents)
  void Name(int n) { m_name = "memdev" + std::to_string(n); }
  HRESULT Attach(IDispatch* device) override {
    Add(m_name + " Attach " + FullName(device));
    return S_OK;
  }
  HRESULT Detach() override {
    Add(m_name + " Detach");
    return S_OK;
  }
};

// Creates a T, names it and logs the call under the owner's name, not the new object's. The kind
// picks the slot in g_counts and must fit T: 0 for controllers, 1 for cores, 2 for memory devices.
// If creation fails, no number is used up and nothing is logged.
template <class T>
HRESULT HandOut(int kind, IDispatch** out, const char* call, const std::string& owner) {
  platform::ComPtr<T> object;
  if (FAILED(platform::CreateInstance(&object))) return E_OUTOFMEMORY;
  int n = 0;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Numbers run across all owners: if mcu0 hands out core0 and core1, the first core from mcu1
    // is core2. The guard's scope ends before Add, which locks the same non-recursive mutex and
    // would otherwise deadlock.
    n = g_counts[kind]++;
  }
  object->Name(n);
  Add(owner + " " + call);
  // The caller receives its own reference here, and the local one is dropped on return.
  return object->QueryInterface(IID_PPV_ARGS(out));
}

class CDummyMcu : public CDummyBase<DIZEBDummyMcu>, public IZEBDummyMcu {
 public:
  KRV_DUMMY_MAP(CDummyMcu, DIZEBDummyMcu, IZEBDummyMcu, DIID__DZEBDummyMcuEvents)
  void Name(int n) { m_name = "mcu" + std::to_string(n); }
  HRESULT Attach(IDispatch* mcu) override {
    Add(m_name + " Attach " + FullName(mcu));
    return S_OK;
  }
  HRESULT Complete() override {
    Add(m_name + " Complete");
    return S_OK;
  }
  HRESULT Detach() override {
    Add(m_name + " Detach");
    return S_OK;
  }
  HRESULT GetDummyCore(IDispatch** core) override { return HandOut<CDummyCore>(1, core, "GetDummyCore", m_name); }
  HRESULT GetDummyMemDev(IDispatch** device) override {
    return HandOut<CDummyMemDev>(2, device, "GetDummyMemDev", m_name);
  }
};

class CDummyTarget : public CDummyBase<DIZEBDummyTarget>, public IZEBDummyTarget {
 public:
  KRV_DUMMY_MAP(CDummyTarget, DIZEBDummyTarget, IZEBDummyTarget, DIID__DZEBDummyTargetEvents)
  HRESULT FinalConstruct() {
    m_name = "target";
    // A new target restarts all numbering at 0 but keeps the log, so names such as mcu0 can recur
    // in it unless Clear is called between targets.
    std::lock_guard<std::mutex> guard(g_lock);
    for (int& count : g_counts) count = 0;
    return S_OK;
  }
  HRESULT Attach(IDispatch* target) override {
    Add(m_name + " Attach " + FullName(target));
    return S_OK;
  }
  HRESULT Detach() override {
    Add(m_name + " Detach");
    return S_OK;
  }
  HRESULT GetDummyMcu(IDispatch** mcu) override { return HandOut<CDummyMcu>(0, mcu, "GetDummyMcu", m_name); }
  HRESULT Complete() override {
    Add(m_name + " Complete");
    return S_OK;
  }
  HRESULT BeginCleanup() override {
    Add(m_name + " BeginCleanup");
    return S_OK;
  }
};

HRESULT CreateDummyTarget(IUnknown* outer, REFIID iid, void** object) {
  return platform::CreatorOf<CDummyTarget>(outer, iid, object);
}

// The target is the one class that can be created by its class ID; the other dummies are reached
// through it.
const platform::ClassEntry kClasses[] = {{.clsid = CLSID_TestDummyTarget,
                                          .progId = "ZEB.DummyTarget.4.5",
                                          .versionIndependentProgId = "ZEB.DummyTarget",
                                          .description = "Test dummy target",
                                          .create = &CreateDummyTarget,
                                          .threadingModel = "Both"}};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
