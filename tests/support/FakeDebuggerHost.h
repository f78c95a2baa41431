// Test support: stand-ins for the debugger host's objects that the framework's host services
// talk to. Every fake records what it was asked and answers with a result the test sets.
//
//   platform::ComPtr<fakes::CFakeServiceProvider> host;
//   platform::CreateInstance(&host);
//   platform::ComPtr<fakes::CFakeLogBuffer> buffer;
//   platform::CreateInstance(&buffer);
//   host->Offer(IID_IZebGlobalLogMessageBuffer, buffer->GetUnknown());
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Com.h"

namespace fakes {

// A host object with a service provider: each service is an object registered under its id.
class CFakeServiceProvider : public platform::ObjectRoot, public IServiceProvider {
 public:
  BEGIN_COM_MAP(CFakeServiceProvider)
  COM_INTERFACE_ENTRY(IServiceProvider)
  END_COM_MAP()

  void Offer(REFGUID service, IUnknown* object) { services_[service] = object; }
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto it = services_.find(service);
    if (it == services_.end() || !it->second) return E_NOINTERFACE;
    return it->second->QueryInterface(iid, object);
  }

 private:
  std::map<GUID, platform::ComPtr<IUnknown>> services_;
};

// The global log message buffer: keeps each message, frees its text.
class CFakeLogBuffer : public platform::ObjectRoot, public IZebGlobalLogMessageBuffer {
 public:
  BEGIN_COM_MAP(CFakeLogBuffer)
  COM_INTERFACE_ENTRY(IZebGlobalLogMessageBuffer)
  END_COM_MAP()

  struct Message {
    double time;
    LONG level;
    bool nullText;
    std::string text;
    LONG reserved;
  };
  HRESULT AddMessage(tagZEBGLOBALLOGMSG* message) override {
    messages.push_back({message->time, message->level, message->text == nullptr, platform::BstrToUtf8(message->text),
                        message->reserved});
    SysFreeString(message->text);
    return result;
  }
  std::vector<Message> messages;
  HRESULT result = S_OK;
};

// The expression clipboard: keeps each text.
class CFakeExprClipboard : public platform::ObjectRoot, public IZebExprClipboard {
 public:
  BEGIN_COM_MAP(CFakeExprClipboard)
  COM_INTERFACE_ENTRY(IZebExprClipboard)
  END_COM_MAP()

  HRESULT SaveExpressionText(BSTR text) override {
    texts.push_back(platform::BstrToUtf8(text));
    return result;
  }
  std::vector<std::string> texts;
  HRESULT result = S_OK;
};

// A watch expression with a text.
class CFakeExpr : public platform::ObjectRoot, public IZebExpr {
 public:
  BEGIN_COM_MAP(CFakeExpr)
  COM_INTERFACE_ENTRY(IZebExpr)
  END_COM_MAP()

  HRESULT GetExpressionText(BSTR* out) override {
    if (FAILED(result)) return result;
    return platform::Bstr(text).CopyTo(out);
  }
  std::string text;
  HRESULT result = S_OK;
};

// A host object with the reset-event interface: keeps each (kind, value).
class CFakeResetEventHost : public platform::ObjectRoot, public IZebResetEventHost {
 public:
  BEGIN_COM_MAP(CFakeResetEventHost)
  COM_INTERFACE_ENTRY(IZebResetEventHost)
  END_COM_MAP()

  HRESULT FireResetEvent(tagRESETTYPE kind, LONG value) override {
    events.emplace_back(kind, value);
    return result;
  }
  std::vector<std::pair<LONG, LONG>> events;
  HRESULT result = S_OK;
};

// A communication object of the debug server: a source of _ZebCommObjectEvents.
class CFakeCommObject : public platform::ObjectRoot, public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CFakeCommObject)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // The events with the arguments of the event descriptions; the number of sinks called.
  size_t FireProcessed(LONG value, bool flag) {
    return events_.Fire(DISPID_NotifyCommObjProccessed, GetUnknown(), value, flag);
  }
  size_t FireRemoved(LONG value) { return events_.Fire(DISPID_NotifyCommObjRemoved, GetUnknown(), value); }
  size_t SinkCount() { return events_.SinkCount(); }

  platform::DispEventSource events_{this, DIID__ZebCommObjectEvents};
};

}  // namespace fakes
