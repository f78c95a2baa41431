// The bases of the controls of HTML register pages: a control finds the debug server through its
// OLE site, has a target communication object executed by the debug server's standard queues and
// takes the data when the object posts WM_USER+32 to the control's window.
//
// CZEBBasicHtmlSfrCtrl binds one special function register word by name: through the debug
// server's context object (command 202, the 16-bit family context) when that knows the name, else
// through a register communication object (kind 1) at the address the controller information
// gives, kept in standard queue 1. A concrete control supplies how a word is shown and which word
// is written:
//
//   class CPortCtrl : public CZEBBasicHtmlSfrCtrl {
//     ULONG GetValueToWrite() override { return m_edited; }
//     void ShowValue(ULONG word) override { ... }
//     void OnWriteOperationComplete(WPARAM) override { UpdateCtrlDataFromTarget(1); }
//   };
//   control.SetOwnHandle(hwnd);          // the window that hears WM_USER+32
//   control.GetDbgSrv(clientSite);       // or InitDbgSrv(debugServer)
//   control.SetSfrRegName("P1");
//
// The window's map chains to the control (CHAIN_MSG_MAP_MEMBER) for WM_USER+32: after a write the
// next message goes to OnWriteOperationComplete, every other one refreshes the display.
#pragma once

#include <string>

#include "framework/commands/OleCmdTarHelper.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Com.h"
#include "platform/com/OleInterfaces.h"

// Posted by the control's communication and context objects when their data is there.
inline constexpr UINT WM_ZEBHTML_DATAEXCHANGE = WM_USER + 32;

class CZEBBasicHtmlCtrl {
 public:
  CZEBBasicHtmlCtrl() = default;
  CZEBBasicHtmlCtrl(const CZEBBasicHtmlCtrl& other);
  CZEBBasicHtmlCtrl& operator=(const CZEBBasicHtmlCtrl& other);
  virtual ~CZEBBasicHtmlCtrl();

  void SetOwnHandle(HWND window) { m_hOwnWnd = window; }
  // The debug server of the page: the site's container's view-server interface hands it out.
  int GetDbgSrv(IOleClientSite* site);

  // 1 when the debug server offers the target state.
  virtual int InitDbgSrv(IUnknown* debugServer);
  virtual void FinalRelease() { ReleaseInterfaces(); }
  virtual int StartWriteOperation();
  // The first WM_USER+32 after a write (its wParam).
  virtual void OnWriteOperationComplete(WPARAM wParam) = 0;
  virtual int UpdateCtrlDataFromTarget(int notified) = 0;
  virtual LRESULT OnDataExchange(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  virtual void ReleaseInterfaces() { ReleaseCommObj(); }

  // Puts the communication object into one of the debug server's standard queues.
  int InsertObjInDefQueue(tagVQUEUE_STD_QUEUES queue, tagQUEUE_OBJ_EXEC_MODE mode);

  BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0);

  IUnknown* GetDebugServer() const { return m_pDebugServer; }
  IUnknown* GetCommObj() const { return m_pCommObj; }
  int IsWritePending() const { return m_bWritePending; }

 protected:
  int IsTargetConnected();
  int CreateCommObj(tagTARGET_COMM_OBJECTS kind);
  void ReleaseCommObj();

  int m_bWritePending = 0;
  IUnknown* m_pDebugServer = nullptr;  // not referenced: the page keeps it alive
  IUnknown* m_pCommObj = nullptr;      // one reference
  HWND m_hOwnWnd = nullptr;
};

class CZEBBasicHtmlSfrCtrl : public CZEBBasicHtmlCtrl {
 public:
  CZEBBasicHtmlSfrCtrl() = default;
  CZEBBasicHtmlSfrCtrl(const CZEBBasicHtmlSfrCtrl& other);
  CZEBBasicHtmlSfrCtrl& operator=(const CZEBBasicHtmlSfrCtrl& other);
  ~CZEBBasicHtmlSfrCtrl() override;

  // Binds the register and, when that succeeds, shows its value.
  int SetSfrRegName(const char* name);
  const std::string& GetSfrRegName() const { return m_strRegName; }
  ULONG GetSfrRegAddress() const { return m_dwRegAddress; }

  int InitDbgSrv(IUnknown* debugServer) override;
  int StartWriteOperation() override;
  int UpdateCtrlDataFromTarget(int notified) override;
  void ReleaseInterfaces() override;
  // The control's value, and a value to show.
  virtual ULONG GetValueToWrite() = 0;
  virtual void ShowValue(ULONG word) = 0;
  virtual int ReadTargetWordValue(ULONG* word);
  virtual int WriteTargetWordValue(ULONG word);

 protected:
  int AssignToCommunicationObj();
  int GetSfrAddress();
  int CreateContextMsgObj();
  int Is16BitContextValid() const { return m_b16BitContext && m_pContext != nullptr ? 1 : 0; }
  void DropContext();

  std::string m_strRegName;
  ULONG m_dwRegAddress = 0xFFFFFFFF;
  int m_b16BitContext = 0;
  IZEBTargetContext* m_pContext = nullptr;  // the context object's register service, one reference
};
