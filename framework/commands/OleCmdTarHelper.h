// Calling commands of other objects (mostly of the debug server that hosts a component) through
// IOleCommandTarget, with argument lists (VariantArgs.h); the command groups the framework
// uses; the command text buffer; and the request to show a source address.
//
//   COleCmdTarHelper server(debugServer, &CMDGROUP_ZebDebugServer);
//   IUnknown* comm = nullptr;
//   if (server.CreateCommObj(kind, &comm, nullptr) == S_OK) { ...; comm->Release(); }
#pragma once

#include <cstddef>
#include <string>

#include "framework/commands/VariantArgs.h"
#include "platform/com/ComPtr.h"
#include "platform/com/OleInterfaces.h"
#include "platform/com/StdInterfaces.h"

class CCmdTarget;
class CCmdUI;

// The debug server's commands: 200 creates a target communication object ([VT_UI4 kind,
// optional VT_BSTR name] -> VT_UNKNOWN), 205 the expression evaluator, 220 a system font, 50
// opens an HTML document ([VT_BSTR path] -> VT_UNKNOWN).
KRV_DEFINE_GUID(CMDGROUP_ZebDebugServer, "2E90CFBA-AC4B-4304-B59B-DBE27591C3D6");
// Command 94 [VT_UI4 address] shows the source at the address.
KRV_DEFINE_GUID(CMDGROUP_ZebSourceView, "3CB109BB-7A5E-40E5-8173-08E438D4309D");
// Delegated IDispatch calls; the command id is the DISPID (OleDelegatedDispatch.h).
KRV_DEFINE_GUID(CMDGROUP_ZebDispatchDelegate, "3D5D762C-5224-4181-84FD-360F56FC1162");
// Global GUI commands to GUI control handlers.
KRV_DEFINE_GUID(CMDGROUP_ZebGlobalGUI, "2C884782-1125-404F-BD45-36A305506B8B");

inline constexpr DWORD ZEBCMD_CREATE_COMM_OBJ = 200;
inline constexpr DWORD ZEBCMD_CREATE_EXPR_EVALUATOR = 205;
inline constexpr DWORD ZEBCMD_GET_SYSTEM_FONT = 220;
inline constexpr DWORD ZEBCMD_OPEN_HTML_DOCUMENT = 50;
inline constexpr DWORD ZEBCMD_SHOW_SOURCE_ADDRESS = 94;

// Besides the OLECMDEXECOPT value in its low bits, the execution option of Exec carries two
// framework flags: execute delayed, and execute always delayed.
inline constexpr DWORD ZEBCMDEXECOPT_DELAYED = 0x80000000u;
inline constexpr DWORD ZEBCMDEXECOPT_ALWAYS_DELAYED = 0x40000000u;

// The kinds of target communication objects; their values belong to the debug server, the
// framework passes them through.
enum tagTARGET_COMM_OBJECTS : DWORD {};

class COleCmdTarHelper {
 public:
  COleCmdTarHelper(IUnknown* target, const GUID* group) : m_pTarget(target), m_pGroup(group) {}
  explicit COleCmdTarHelper(const GUID* group) : COleCmdTarHelper(nullptr, group) {}

  // The target is not owned: its owner keeps it alive while the helper uses it.
  void SetInterfaceUnk(IUnknown* target) { m_pTarget = target; }
  COleCmdTarHelper& operator=(IUnknown* target) {
    m_pTarget = target;
    return *this;
  }
  IUnknown* GetUnkPtr() const { return m_pTarget; }
  IUnknown** GetUnkPtrLoc() { return &m_pTarget; }
  BOOL IsInterfaceLoaded() const { return m_pTarget != nullptr; }
  bool operator==(const IUnknown* target) const { return m_pTarget == target; }
  const GUID* GetGroup() const { return m_pGroup; }

  // One Exec of the group's command with the lists (either may be null). E_NOINTERFACE without
  // a command target, the lists untouched. After a successful delayed execution both lists are
  // cleared: the executor owns their values. The returned values arrive in out. A failing
  // interface query other than E_NOINTERFACE raises platform::ComException.
  HRESULT Exec(DWORD id, CVariantArray* in, CVariantArray* out, DWORD option);
  HRESULT DelayedExec(DWORD id, CVariantArray* in, CVariantArray* out, DWORD option) {
    return Exec(id, in, out, option | ZEBCMDEXECOPT_DELAYED);
  }
  HRESULT AlwaysDelayedExec(DWORD id, CVariantArray* in, CVariantArray* out, DWORD option) {
    return Exec(id, in, out, option | ZEBCMDEXECOPT_ALWAYS_DELAYED);
  }
  // The status of the commands; on success text is the command text returned (a name).
  HRESULT QueryStatus(ULONG count, OLECMD commands[], std::string& text);

  // Command 200: [VT_UI4 kind] or [VT_UI4 kind, VT_BSTR name] -> the object with the reference
  // the receiver handed out; E_INVALIDARG when the command fails or answers no VT_UNKNOWN.
  HRESULT CreateCommObj(tagTARGET_COMM_OBJECTS kind, IUnknown** object, const char* name);
  // Command id without arguments -> the object; E_INVALIDARG unless it answers a VT_UNKNOWN.
  HRESULT CreateZebObj(DWORD id, IUnknown** object);

  // The user-interface item of the command from its status (OleCmdUIHelper.cpp): enabled exactly
  // when the status says so, the check state only when the receiver reported it. The
  // SUPPORTED bit; FALSE when the query fails.
  BOOL DoUpdate(DWORD id, CCmdUI* ui);
  // Command 220 [VT_UI4 a, VT_UI4 b] -> a font object (the receiver's reference); null when the
  // command fails. Another answer raises platform::ComException with E_INVALIDARG.
  IUnknown* GetSystemFontUnk(DWORD a, DWORD b);
  // The font handle of that object (null without IFont); valid while the receiver keeps its font.
  HFONT GetSystemFont(DWORD a, DWORD b);

 private:
  // The target's command target; null (and E_NOINTERFACE) when it has none.
  platform::ComPtr<IOleCommandTarget> CommandTarget(HRESULT* hr) const;

  IUnknown* m_pTarget;
  const GUID* m_pGroup;
};

// A command text of 256 wide characters, zero-filled.
class COleCmdTextBuf {
 public:
  COleCmdTextBuf() : COleCmdTextBuf(OLECMDTEXTF_NAME) {}
  explicit COleCmdTextBuf(DWORD flags);

  OLECMDTEXT* GetOleTextBuf() { return reinterpret_cast<OLECMDTEXT*>(m_raw); }
  const OLECMDTEXT* GetOleTextBuf() const { return reinterpret_cast<const OLECMDTEXT*>(m_raw); }
  // The first cwActual characters (at most the buffer), as 8-bit text; empty for none.
  void GetString(std::string& text) const;

  static constexpr ULONG kChars = 256;

 private:
  // The OLECMDTEXT header with its character array continued behind it.
  alignas(OLECMDTEXT) unsigned char m_raw[offsetof(OLECMDTEXT, rgwz) + kChars * sizeof(OLECHAR)];
};

// The group itself, or null for a null group or GUID_NULL.
const GUID* _ZebTranslateNativeGuidCmdGroup(const GUID* group);

// IOleCommandTarget over a command target's update and command handlers (OleCmdUIHelper.cpp).
// QueryStatus: E_POINTER without commands; without target every command's flags become 0 (S_OK);
// otherwise each command's update handler sets its flags, and a text asked for keeps the last
// cwBuf - 1 characters of the text the handlers set.
HRESULT _ZebQueryStatusOleCommandHelper(CCmdTarget* target, const GUID* group, ULONG count, OLECMD commands[],
                                        OLECMDTEXT* text);
// Exec: OLECMDERR_E_NOHELP without target, OLECMDERR_E_DISABLED for OLECMDEXECOPT_SHOWHELP or a
// disabled command, OLECMDERR_E_NOTSUPPORTED without update handler; an enabled command runs
// through the target's OnCmdMsg (S_OK when handled, else E_FAIL). in and out are not used.
HRESULT _ZebExecOleCommandHelper(CCmdTarget* target, const GUID* group, DWORD id, DWORD option, VARIANT* in,
                                 VARIANT* out);

// Asks a view to show a source address.
class CSrcRequestHandler {
 public:
  virtual ~CSrcRequestHandler() { m_pSink = nullptr; }
  // The sink is not owned.
  void SetSink(IUnknown* sink) { m_pSink = sink; }
  // Command 94 of the source-view group on the sink with [VT_UI4 address]; the answer is not
  // used. Nothing without a sink.
  void ShowAdr(DWORD address);

 private:
  IUnknown* m_pSink = nullptr;
};
