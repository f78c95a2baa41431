// The level-2 trace part of a 32-bit core object: hands the on-chip level-2 trace to one trace
// source and releases it again (IZebTraceResource), and tells where the port last started the
// core (IZrPravL2). The core object derives from CoTrace, answers both interfaces with it and
// serves its QueryInterface, AddRef and Release.
//
//   class CoCore : public platform::ObjectRoot, public CoTrace, ... {
//     BEGIN_COM_MAP(CoCore) ... COM_INTERFACE_ENTRY(IZebTraceResource) COM_INTERFACE_ENTRY(IZrPravL2) ...
//   };
//   SetPort(port);        // when the core makes its port
//   Init(coreInfo);       // while connecting: picks the routing of the controller
//   Exit();               // at component exit: releases the source
//
// How the trace is routed differs from controller to controller: the controller description's
// "PRAVL2Type" picks one CTraceEnable class (1 CTraceEnableZr12, 2 CTraceEnableZrkg, 3
// CTraceEnableZr13, 4 CTraceEnableZrkc, 5 CTraceEnableZrka with the pin port "PRAVL2Port", 6
// CTraceEnableZrkb; any other value none). The part takes no lock of its own.
#pragma once

#include <memory>

#include "interfaces/ZEBZircel.h"
#include "platform/core/Types.h"

class CZircelPort;

// The routing of one controller. Enable programs source (-1: release, which needs no access)
// through the port's 32-bit path-1 accesses and answers 1, or 0 for a source above the class's
// range (nothing written) or a failed access (the writes after it undone).
class CTraceEnable {
 public:
  explicit CTraceEnable(CZircelPort* port) : m_pPort(port) {}
  CTraceEnable(const CTraceEnable&) = delete;
  CTraceEnable& operator=(const CTraceEnable&) = delete;
  virtual ~CTraceEnable() = default;
  virtual int Enable(LONG source) = 0;
  // The part hands every new port (or none) on, so that a routing never reaches a port the core
  // has let go of.
  void SetPort(CZircelPort* port) { m_pPort = port; }

  // The object for a "PRAVL2Type"; null for a type without routing or when it cannot be made.
  static CTraceEnable* Create(LONG type, CZircelPort* port, DWORD pinPort);

 protected:
  // A port that is missing counts as a failed access.
  BOOL ReadWord(DWORD address, DWORD* value);
  BOOL WriteWord(DWORD address, DWORD value, BOOL protectedWrite = FALSE);
  // Read-modify-write of an SCU word: (word & keep) | (source << 1) | 1.
  int RouteScuWord(DWORD offset, DWORD keep, LONG source);
  // The trace control word of the Vargul block (+0x7C) from a table of four values.
  BOOL WriteControl(const DWORD (&values)[4], LONG source);
  // A source in 0 .. last (-1 is handled before).
  static bool InRange(LONG source, LONG last) { return source >= 0 && source <= last; }

  CZircelPort* m_pPort;  // not owned
};

class CTraceEnableZr12 : public CTraceEnable {
 public:
  using CTraceEnable::CTraceEnable;
  int Enable(LONG source) override;
};

class CTraceEnableZr13 : public CTraceEnable {
 public:
  using CTraceEnable::CTraceEnable;
  int Enable(LONG source) override;
};

// Clears bits 1 and 2 of its word before it routes, as CTraceEnableZr13 does, so that a source
// 0 or 1 after a source 2 or 3 routes the new one.
class CTraceEnableZrkg : public CTraceEnable {
 public:
  using CTraceEnable::CTraceEnable;
  int Enable(LONG source) override;
};

class CTraceEnableZrkc : public CTraceEnable {
 public:
  using CTraceEnable::CTraceEnable;
  int Enable(LONG source) override;
};

// Also drives the trace pins of port 1 (block 0xF0000D00) or port 3 (0xF0000F00); for another
// port number only the control word is written.
class CTraceEnableZrka : public CTraceEnable {
 public:
  CTraceEnableZrka(CZircelPort* port, DWORD pinPort) : CTraceEnable(port), m_dwPinPort(pinPort) {}
  int Enable(LONG source) override;
  DWORD GetPinPort() const { return m_dwPinPort; }

 private:
  DWORD m_dwPinPort;
};

class CTraceEnableZrkb : public CTraceEnable {
 public:
  using CTraceEnable::CTraceEnable;
  int Enable(LONG source) override;
};

class CoTrace : public IZebTraceResource, public IZrPravL2 {
 public:
  CoTrace() = default;
  CoTrace(const CoTrace&) = delete;
  CoTrace& operator=(const CoTrace&) = delete;
  virtual ~CoTrace();

  // The core's current port (not owned), for the part and its routing object alike: a port that
  // a failed reconnect took away leaves none, and the routing then fails instead of using it.
  void SetPort(CZircelPort* port) {
    m_pPort = port;
    if (m_pEnable) m_pEnable->SetPort(port);
  }
  CZircelPort* GetPort() const { return m_pPort; }
  // Exit, then the routing of the controller of coreInfo (a core description). A description
  // that cannot be read gives no routing; a failing read of "PRAVL2Port" raises the framework
  // exception. Writes nothing to the target.
  void Init(IUnknown* coreInfo);
  // Releases the source (-1) and drops the routing object.
  void Exit();
  CTraceEnable* GetTraceEnable() const { return m_pEnable.get(); }

  // IZebTraceResource
  HRESULT GetTraceSource(LONG* source) override;
  HRESULT SetTraceSource(LONG source) override;
  // IZrPravL2
  HRESULT GetStartAddress(ULONG* address) override;

 private:
  CZircelPort* m_pPort = nullptr;
  std::unique_ptr<CTraceEnable> m_pEnable;
  LONG m_nTraceSource = -1;
};
