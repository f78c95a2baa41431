// Delegated dispatch: an IDispatch call carried out as a delayed command of a command target,
// by whoever executes its delayed commands (the debug server), not by the calling thread.
//
// The caller, COleDelegatedDispatch, sends command DISPID of the dispatch-delegate group with
// the argument list
//   [0] VT_DISPATCH the object to call, [1] VT_UI2 the invoke flags,
//   [2 .. n+1] the n parameters, the first parameter in the last element (DISPPARAMS order),
// and one output element whose type, when not VT_EMPTY, is the requested return type. The
// executor of the delayed command builds a COleDelegatedExecDispatch from the command's id and
// argument VARIANTs and calls Invoke, which raises platform::ComException for a failed call.
#pragma once

#include <cstdarg>
#include <string>
#include <utility>

#include "framework/commands/OleCmdTarHelper.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"

// An exception the called object reported, with its texts; what() is the description.
class CDelegatedDispatchException : public platform::ComException {
 public:
  CDelegatedDispatchException(HRESULT hr, std::string source, std::string description, std::string helpFile,
                              DWORD helpContext)
      : platform::ComException(hr, std::move(description)),
        m_strSource(std::move(source)),
        m_strHelpFile(std::move(helpFile)),
        m_dwHelpContext(helpContext) {}
  const std::string& GetSource() const { return m_strSource; }
  const std::string& GetHelpFile() const { return m_strHelpFile; }
  DWORD GetHelpContext() const { return m_dwHelpContext; }

 private:
  std::string m_strSource;
  std::string m_strHelpFile;
  DWORD m_dwHelpContext;
};

class COleDelegatedDispatch {
 public:
  // The object is asked for IDispatch (a null object leaves none). The command target is not
  // owned.
  COleDelegatedDispatch(IUnknown* object, IUnknown* commandTarget);

  // paramTypes: one byte per parameter, zero-terminated: the VARTYPE, with 0x40 for VT_BYREF.
  // The values follow as variadic arguments: 8-, 16- and 32-bit integers, VT_BOOL and
  // VT_ERROR as int or LONG, VT_R4, VT_R8 and VT_DATE as double, VT_CY, VT_I8 and VT_UI8 as
  // 64-bit integers, VT_BSTR as an 8-bit text, VT_DISPATCH and VT_UNKNOWN as interface
  // pointers, VT_VARIANT as a VARIANT by value, every by-reference form as a pointer. The result
  // is stored at pvRet by vtRet (VT_BSTR and VT_VARIANT as copies the caller owns, interfaces
  // with the reference the executor handed out).
  HRESULT DelegatedInvokeHelper(DISPID id, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramTypes, ...);
  HRESULT DelegatedInvokeHelperV(DISPID id, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramTypes,
                                 va_list args);

  IDispatch* GetDispatch() const { return m_dispatch.Get(); }

 private:
  COleCmdTarHelper m_target;
  platform::ComPtr<IDispatch> m_dispatch;
};

class COleDelegatedExecDispatch {
 public:
  // Takes element 0 when it is VT_DISPATCH (one reference), element 1 when it is VT_UI2 (the
  // flags) and the type of the first output element as the return type.
  COleDelegatedExecDispatch(DWORD id, VARIANT* in, VARIANT* out);

  // E_NOINTERFACE without an object. On success with a return type, output element 0 receives
  // the result. A call that fails raises: CDelegatedDispatchException for an exception of the
  // object, with its code and texts; platform::ComException with the HRESULT otherwise.
  HRESULT Invoke();

  static const GUID& GetCmdGroupZebDispatchDelegate() { return CMDGROUP_ZebDispatchDelegate; }

 private:
  platform::ComPtr<IDispatch> m_dispatch;
  DISPID m_id;
  WORD m_wFlags = 0;
  VARTYPE m_vtRet = VT_EMPTY;
  CVariantArray m_in;
  CVariantArray m_out;
};
