// Printing a document object: IPrint with its page set and the continue callback it may ask
// between pages. The target device (DVTARGETDEVICE) is OleInterfaces.h's: a 12-byte header of
// size and four offsets into the record, then the driver, device and port names (wide, each with
// its terminator) and the device mode.
#pragma once

#include "platform/com/OleInterfaces.h"

// IPrint::Print flags.
inline constexpr DWORD PRINTFLAG_MAYBOTHERUSER = 1;
inline constexpr DWORD PRINTFLAG_PROMPTUSER = 2;
inline constexpr DWORD PRINTFLAG_USERMAYCHANGEPRINTER = 4;
inline constexpr DWORD PRINTFLAG_RECOMPOSETODEVICE = 8;
inline constexpr DWORD PRINTFLAG_DONTACTUALLYPRINT = 16;
inline constexpr DWORD PRINTFLAG_FORCEPROPERTIES = 32;
inline constexpr DWORD PRINTFLAG_PRINTTOFILE = 64;

// A range of pages, both ends included; PAGESET_TOLASTPAGE as the end: to the last page.
struct PAGERANGE {
  LONG nFromPage;
  LONG nToPage;
};
inline constexpr LONG PAGESET_TOLASTPAGE = static_cast<LONG>(0x7FFFFFFF);

// cbStruct is the size of the record with its cPageRange ranges (24 for one range). Allocated
// with CoTaskMemAlloc by whoever hands it over.
struct PAGESET {
  ULONG cbStruct;
  BOOL fOddPages;
  BOOL fEvenPages;
  ULONG cPageRange;
  PAGERANGE rgPages[1];
};
static_assert(sizeof(PAGESET) == 24, "one range: 24 bytes");

struct IContinueCallback : IUnknown {
  virtual HRESULT FContinue() = 0;
  virtual HRESULT FContinuePrinting(LONG pagesPrinted, LONG currentPage, LPOLESTR status) = 0;
};
KRV_INTERFACE_IID(IContinueCallback, "B722BCCA-4E68-101B-A2BC-00AA00404770")

struct IPrint : IUnknown {
  virtual HRESULT SetInitialPageNum(LONG firstPage) = 0;
  // The first page's number and the number of pages.
  virtual HRESULT GetPageInfo(LONG* firstPage, LONG* pages) = 0;
  virtual HRESULT Print(DWORD flags, DVTARGETDEVICE** device, PAGESET** pages, STGMEDIUM* options,
                        IContinueCallback* callback, LONG firstPage, LONG* pagesPrinted, LONG* lastPage) = 0;
};
KRV_INTERFACE_IID(IPrint, "B722BCC9-4E68-101B-A2BC-00AA00404770")
