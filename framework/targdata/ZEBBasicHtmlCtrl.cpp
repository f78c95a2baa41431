/*
 * Binds a page control to a register of the debug target and moves its value both ways. Setting
 * the server or the name runs the same binding: the context object is asked for the address first,
 * then the controller information, and only the second route needs a queued communication object.
 * Reads and writes later pick the route by Is16BitContextValid. Both kinds of object notify the
 * control's window with one message, and the pending flag decides whether it ends a write or
 * refreshes the display.
 */
#include "framework/targdata/ZEBBasicHtmlCtrl.h"

#include <exception>

#include "framework/targdata/SymbolProcessing.h"
#include "interfaces/ZEBMemAccess.h"
#include "platform/core/Text.h"
#include "platform/win/Window.h"

namespace {

// The mode in which a write is executed, and the kind and queue of the register's object.
constexpr tagQUEUE_OBJ_EXEC_MODE kHtmlReadMode = static_cast<tagQUEUE_OBJ_EXEC_MODE>(0);
constexpr tagQUEUE_OBJ_EXEC_MODE kHtmlWriteMode = static_cast<tagQUEUE_OBJ_EXEC_MODE>(1);
constexpr tagTARGET_COMM_OBJECTS kHtmlRegisterObject = static_cast<tagTARGET_COMM_OBJECTS>(1);
constexpr tagVQUEUE_STD_QUEUES kHtmlRefreshQueue = static_cast<tagVQUEUE_STD_QUEUES>(1);

// Returns an empty pointer both for a null object and for a refused interface, so callers test
// only the result. The reference gained is released when the pointer goes out of scope.
template <class I>
platform::ComPtr<I> AskHtml(IUnknown* object) {
  platform::ComPtr<I> answer;
  if (object != nullptr) object->QueryInterface(KrvIidOf(std::type_identity<I>{}), reinterpret_cast<void**>(&answer));
  return answer;
}

// Access statuses of a register communication object that deliver its value.
bool HtmlValueDelivered(HRESULT status) { return status == 0 || status == 0x00040400 || status == 0x00040402; }

}  // namespace

// ---- CZEBBasicHtmlCtrl ----

CZEBBasicHtmlCtrl::CZEBBasicHtmlCtrl(const CZEBBasicHtmlCtrl& other)
    : m_bWritePending(other.m_bWritePending),
      m_pDebugServer(other.m_pDebugServer),
      m_pCommObj(other.m_pCommObj),
      m_hOwnWnd(other.m_hOwnWnd) {
  // The copy shares the communication object and needs a reference of its own, because each
  // control releases it separately.
  if (m_pCommObj != nullptr) m_pCommObj->AddRef();
}

CZEBBasicHtmlCtrl& CZEBBasicHtmlCtrl::operator=(const CZEBBasicHtmlCtrl& other) {
  // Referencing the new object before releasing the old one keeps it alive when both are the same,
  // as in self-assignment: the count goes from 1 to 2 and back to 1.
  if (other.m_pCommObj != nullptr) other.m_pCommObj->AddRef();
  ReleaseCommObj();
  m_bWritePending = other.m_bWritePending;
  m_pDebugServer = other.m_pDebugServer;
  m_pCommObj = other.m_pCommObj;
  m_hOwnWnd = other.m_hOwnWnd;
  return *this;
}

CZEBBasicHtmlCtrl::~CZEBBasicHtmlCtrl() { ReleaseCommObj(); }

int CZEBBasicHtmlCtrl::GetDbgSrv(IOleClientSite* site) {
  if (site == nullptr) return 0;
  IOleContainer* container = nullptr;
  if (FAILED(site->GetContainer(&container)) || container == nullptr) return 0;
  auto viewServer = AskHtml<IZebViewSrv>(container);
  container->Release();
  if (!viewServer) return 0;
  IUnknown* debugServer = nullptr;
  if (FAILED(viewServer->GetDbgServer(&debugServer)) || debugServer == nullptr) return 0;
  // The page keeps the debug server alive; the control does not hold a reference.
  const int result = InitDbgSrv(debugServer);
  debugServer->Release();
  return result;
}

int CZEBBasicHtmlCtrl::InitDbgSrv(IUnknown* debugServer) {
  // This call is virtual, so a register control drops its context here as well; objects obtained
  // from the former server do not outlive the change.
  ReleaseInterfaces();
  m_pDebugServer = debugServer;
  return AskHtml<IZEBTargetState>(debugServer) ? 1 : 0;
}

int CZEBBasicHtmlCtrl::IsTargetConnected() {
  auto state = AskHtml<IZEBTargetState>(m_pDebugServer);
  BOOL connected = FALSE;
  // A missing interface or a failed query counts as not connected.
  return state && SUCCEEDED(state->IsTargetConnected(&connected)) && connected ? 1 : 0;
}

int CZEBBasicHtmlCtrl::CreateCommObj(tagTARGET_COMM_OBJECTS kind) {
  // The old object goes first, so every failure below leaves the control with no communication
  // object.
  ReleaseCommObj();
  if (m_pDebugServer == nullptr) return 0;
  IUnknown* object = nullptr;
  try {
    COleCmdTarHelper commands(m_pDebugServer, &CMDGROUP_ZebDebugServer);
    if (FAILED(commands.CreateCommObj(kind, &object, nullptr)) || object == nullptr) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  // An object without the identity interface is refused even when there is no window to notify.
  auto identity = AskHtml<IZEBObjectIdentity>(object);
  if (!identity) {
    object->Release();
    return 0;
  }
  // Takes over the reference that CreateCommObj delivered, hence no AddRef.
  m_pCommObj = object;
  // The window is read only at creation: a handle set later reaches no existing object, so
  // SetOwnHandle belongs before the binding.
  if (::IsWindow(m_hOwnWnd)) {
    identity->SetNotifyWindow(m_hOwnWnd);
    identity->SetNotifyMessage(WM_ZEBHTML_DATAEXCHANGE);
  }
  return 1;
}

void CZEBBasicHtmlCtrl::ReleaseCommObj() {
  if (m_pCommObj != nullptr) m_pCommObj->Release();
  m_pCommObj = nullptr;
}

int CZEBBasicHtmlCtrl::InsertObjInDefQueue(tagVQUEUE_STD_QUEUES queue, tagQUEUE_OBJ_EXEC_MODE mode) {
  if (m_pCommObj == nullptr || !IsTargetConnected()) return 0;
  auto queues = AskHtml<IZEBExecutionQueue>(m_pDebugServer);
  return queues && SUCCEEDED(queues->AddToStdQueue(m_pCommObj, queue, mode)) ? 1 : 0;
}

int CZEBBasicHtmlCtrl::StartWriteOperation() {
  m_bWritePending = 1;
  return 1;
}

LRESULT CZEBBasicHtmlCtrl::OnDataExchange(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (m_bWritePending) {
    // Cleared before the callback, so that a write started inside it keeps its own pending flag.
    m_bWritePending = 0;
    OnWriteOperationComplete(wParam);
  } else {
    UpdateCtrlDataFromTarget(1);
  }
  return 0;
}

BOOL CZEBBasicHtmlCtrl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                             DWORD mapId) {
  if (mapId != 0 || message != WM_ZEBHTML_DATAEXCHANGE) return FALSE;
  BOOL handled = TRUE;
  result = OnDataExchange(message, wParam, lParam, handled);
  return TRUE;
}

// ---- CZEBBasicHtmlSfrCtrl ----

CZEBBasicHtmlSfrCtrl::CZEBBasicHtmlSfrCtrl(const CZEBBasicHtmlSfrCtrl& other)
    : CZEBBasicHtmlCtrl(other),
      m_strRegName(other.m_strRegName),
      m_dwRegAddress(other.m_dwRegAddress),
      m_b16BitContext(other.m_b16BitContext),
      m_pContext(other.m_pContext) {
  if (m_pContext != nullptr) m_pContext->AddRef();
}

CZEBBasicHtmlSfrCtrl& CZEBBasicHtmlSfrCtrl::operator=(const CZEBBasicHtmlSfrCtrl& other) {
  if (this == &other) return *this;
  CZEBBasicHtmlCtrl::operator=(other);
  if (other.m_pContext != nullptr) other.m_pContext->AddRef();
  if (m_pContext != nullptr) m_pContext->Release();
  m_pContext = other.m_pContext;
  m_strRegName = other.m_strRegName;
  m_dwRegAddress = other.m_dwRegAddress;
  m_b16BitContext = other.m_b16BitContext;
  return *this;
}

// Runs while this class's override still applies, so the context is dropped here; the base
// destructor alone would release only the communication object.
CZEBBasicHtmlSfrCtrl::~CZEBBasicHtmlSfrCtrl() { ReleaseInterfaces(); }

int CZEBBasicHtmlSfrCtrl::SetSfrRegName(const char* name) {
  m_strRegName = name != nullptr ? name : "";
  const int result = AssignToCommunicationObj();
  if (result) UpdateCtrlDataFromTarget(0);
  return result;
}

int CZEBBasicHtmlSfrCtrl::InitDbgSrv(IUnknown* debugServer) {
  const int result = CZEBBasicHtmlCtrl::InitDbgSrv(debugServer);
  // The binding's outcome is not reported. With no name set yet it does nothing, and SetSfrRegName
  // binds later, so server and name may come in either order.
  AssignToCommunicationObj();
  return result;
}

void CZEBBasicHtmlSfrCtrl::DropContext() {
  if (m_pContext == nullptr) return;
  if (auto config = AskHtml<IConfig>(m_pContext)) config->SetClientSite(nullptr);
  m_pContext->Release();
  m_pContext = nullptr;
}

void CZEBBasicHtmlSfrCtrl::ReleaseInterfaces() {
  DropContext();
  CZEBBasicHtmlCtrl::ReleaseInterfaces();
}

int CZEBBasicHtmlSfrCtrl::CreateContextMsgObj() {
  IUnknown* object = nullptr;
  HRESULT hr = E_FAIL;
  try {
    COleCmdTarHelper commands(m_pDebugServer, &CMDGROUP_ZebDebugServer);
    hr = commands.CreateZebObj(ZEB_DEBUGSERVER_CMD_TARGET_CONTEXT, &object);
  } catch (const std::exception&) {
    hr = E_FAIL;
  }
  DropContext();
  if (FAILED(hr) || object == nullptr) return 0;
  // Detach hands the reference over to the member. The member stays null when the object lacks the
  // interface, yet 1 is returned, which is why the caller also tests the pointer.
  m_pContext = AskHtml<IZEBTargetContext>(object).Detach();
  object->Release();
  if (m_pContext != nullptr && ::IsWindow(m_hOwnWnd))
    return SUCCEEDED(m_pContext->RegisterNotification(m_hOwnWnd, WM_ZEBHTML_DATAEXCHANGE)) ? 1 : 0;
  return 1;
}

int CZEBBasicHtmlSfrCtrl::GetSfrAddress() {
  if (m_strRegName.empty() || m_pDebugServer == nullptr) return 0;
  // Both routes start from nothing, so a failed lookup leaves no binding to the previous register.
  ReleaseInterfaces();
  m_b16BitContext = 0;
  m_dwRegAddress = 0xFFFFFFFF;
  const std::u16string name = platform::Utf8ToUtf16(m_strRegName);
  int found = 0;
  if (CreateContextMsgObj() && m_pContext != nullptr) {
    ULONG address = 0xFFFFFFFF;
    // All ones means no address here too. Dropping the context keeps Is16BitContextValid at 0 and
    // lets the second route run.
    if (FAILED(m_pContext->LookupRegister(name.c_str(), &address)) || address == 0xFFFFFFFF) {
      DropContext();
    } else {
      m_dwRegAddress = address;
      m_b16BitContext = 1;
      found = 1;
    }
  }
  if (!m_b16BitContext) {
    CControllerInfoPointer info(m_pDebugServer);
    ULONG address = 0xFFFFFFFF;
    platform::Bstr text(m_strRegName);
    // An address of all ones is the controller information's answer for a name it does not know.
    found = info.Get() != nullptr && SUCCEEDED(info.Get()->GetRegisterAddress(text.Get(), &address)) &&
                    address != 0xFFFFFFFF
                ? 1
                : 0;
    if (found) m_dwRegAddress = address;
  }
  return found;
}

int CZEBBasicHtmlSfrCtrl::AssignToCommunicationObj() {
  const int found = GetSfrAddress();
  // The context reads and writes the register directly, so that route is complete without a queued
  // object.
  if (Is16BitContextValid() || !found) return found;
  if (!CreateCommObj(kHtmlRegisterObject)) return 0;
  auto reg = AskHtml<IZEBRegCommObject>(m_pCommObj);
  if (!reg || reg->SetAddress(m_dwRegAddress) != 0) return 0;
  // The result is that of the queueing: with the target not connected it is 0, although the object
  // and its address are kept.
  return InsertObjInDefQueue(kHtmlRefreshQueue, kHtmlReadMode);
}

int CZEBBasicHtmlSfrCtrl::ReadTargetWordValue(ULONG* word) {
  if (word == nullptr) return 0;
  if (Is16BitContextValid()) {
    // The lowest byte comes first: 34 12 00 00 gives 0x1234.
    BYTE bytes[4] = {};
    if (FAILED(m_pContext->ReadRegister(m_dwRegAddress, bytes))) return 0;
    *word = static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 | static_cast<ULONG>(bytes[2]) << 16 |
            static_cast<ULONG>(bytes[3]) << 24;
    return 1;
  }
  auto reg = AskHtml<IZEBRegCommObject>(m_pCommObj);
  // A local takes the value, so the caller's word stays unchanged unless the status says it was
  // delivered.
  ULONG value = 0;
  if (!reg || !HtmlValueDelivered(reg->GetValue(&value))) return 0;
  *word = value;
  return 1;
}

int CZEBBasicHtmlSfrCtrl::WriteTargetWordValue(ULONG word) {
  if (Is16BitContextValid()) {
    // The reverse of the read: 0x12345678 is sent as 78 56 34 12.
    const BYTE bytes[4] = {static_cast<BYTE>(word), static_cast<BYTE>(word >> 8), static_cast<BYTE>(word >> 16),
                           static_cast<BYTE>(word >> 24)};
    return SUCCEEDED(m_pContext->WriteRegister(m_dwRegAddress, bytes)) ? 1 : 0;
  }
  auto reg = AskHtml<IZEBRegCommObject>(m_pCommObj);
  if (!reg || reg->SetValue(word) != 0) return 0;
  InsertObjInDefQueue(VQUEUE_IMMEDIATE, kHtmlWriteMode);  // a refused insertion is not the write's failure
  return 1;
}

int CZEBBasicHtmlSfrCtrl::StartWriteOperation() {
  // A refused write sets no pending flag, so it does not turn the next message into a write
  // completion.
  if (!WriteTargetWordValue(GetValueToWrite())) return 0;
  return CZEBBasicHtmlCtrl::StartWriteOperation();
}

int CZEBBasicHtmlSfrCtrl::UpdateCtrlDataFromTarget(int) {
  ULONG word = 0;
  // When the read fails, ShowValue is not called and the display keeps its last value.
  if (!ReadTargetWordValue(&word)) return 0;
  ShowValue(word);
  return 1;
}
