// Recorded trace data of the utility component: the trace board file object ("ZEB.TraceBoardFile")
// serves the values of a trace board recording one by one; the trace document ("ZEB.TraceDoc")
// writes the host's trace pages, column by column, to a text or XML file. The host-side
// interfaces the document and its columns call are declared here too (the host offers them).
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Com.h"
#include "platform/com/Dispatch.h"

// A file the object reads (Load) or writes (Save); each object answers E_NOTIMPL for the other.
struct IFileData : IUnknown {
  // reserved: not used.
  virtual HRESULT Load(BSTR path, IUnknown* reserved) = 0;
  // cancel: an object that may answer IZEBTraceCancel, or null.
  virtual HRESULT Save(BSTR path, IUnknown* cancel) = 0;
};
KRV_INTERFACE_IID(IFileData, "2C50C873-D8EB-4B7C-B99A-29B5A27D9FC6")

// Trace values by index: each value one or two bytes wide, with its time.
struct IMsgTrace : IUnknown {
  virtual HRESULT GetCount(ULONG* count) = 0;
  // *data points to the value's bytes until the next GetValue; *width is 0 when the value
  // failed to load (E_FAIL).
  virtual HRESULT GetValue(ULONG index, ULONG* width, BYTE** data) = 0;
  // 0 when the value failed to load.
  virtual HRESULT GetTime(ULONG index, ULONGLONG* time) = 0;
  virtual HRESULT GetInfo(ULONG* info) = 0;
};
KRV_INTERFACE_IID(IMsgTrace, "B1C2E6A4-7F3D-4C59-9E21-5D84A0F3C6B7")

// ---- the trace document

struct IColumns;

// Gives an object its host services.
struct IConfig : IUnknown {
  virtual HRESULT SetClientSite(IServiceProvider* site) = 0;
};
KRV_INTERFACE_IID(IConfig, "9BD68648-693C-467C-8137-F22A630A5BEC")

// Progress of a long operation: the range is 0 to 100.
struct IProgress : IUnknown {
  virtual HRESULT GetRange(LONG* minimum, LONG* maximum) = 0;
  virtual HRESULT GetPos(LONG* position) = 0;
  virtual HRESULT GetText(BSTR* text) = 0;
};
KRV_INTERFACE_IID(IProgress, "A9337899-C96D-4ADC-A80D-B38D31678265")
// The extended progress interface: the same members.
KRV_DEFINE_GUID(IID_IProgressEx, "986DBEF8-D223-41D8-A22C-8CE92297454C");

// One column of a trace document.
struct IColumn : IDispatch {
  // E_FAIL when the title is empty.
  virtual HRESULT get_Title(BSTR* title) = 0;
  virtual HRESULT put_Title(BSTR title) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT Reserved4(VARIANT argument) = 0;
  // E_FAIL when the column's source has no format selection.
  virtual HRESULT SelectFormat(LONG index) = 0;
};
KRV_INTERFACE_IID(IColumn, "C5ED1AE0-67D6-4FC0-8554-3E98F52599AD")
KRV_DISPATCH_TABLE(IColumn);

// The columns of a trace document; indexes count from 1.
struct IColumns : IDispatch {
  virtual HRESULT Item(LONG index, IColumn** column) = 0;
  virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT Count(LONG* count) = 0;
  // E_FAIL without the host's column factory.
  virtual HRESULT Add(BSTR name, BSTR title, BSTR format) = 0;
  virtual HRESULT Remove(LONG index) = 0;
};
KRV_INTERFACE_IID(IColumns, "5607B948-5BD6-4AA3-85F9-9B7F9D6F642E")
KRV_DISPATCH_TABLE(IColumns);

// The trace document's automation face.
struct DIZEBTraceData : IDispatch {
  virtual HRESULT PageCount(LONG* count) = 0;
  virtual HRESULT GetPageRowCount(LONG page, LONG* count) = 0;
  virtual HRESULT Save(BSTR path) = 0;
  virtual HRESULT Reserved4(VARIANT first, VARIANT second, VARIANT third) = 0;
  virtual HRESULT Columns(IColumns** columns) = 0;
};
KRV_INTERFACE_IID(DIZEBTraceData, "C0D7F354-2DA1-434B-99FE-798DBC5FB8F3")
KRV_DISPATCH_TABLE(DIZEBTraceData);

// ---- what the host offers the document and its columns (service id and interface id alike)

// The trace the host shows, in pages of rows.
struct IZEBTraceDataService : IUnknown {
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT GetPageCount(LONG* count) = 0;
  virtual HRESULT GetPageRowCount(LONG page, LONG* count) = 0;
};
KRV_INTERFACE_IID(IZEBTraceDataService, "403A8E37-EDB6-4F4D-93BD-C8DBAB03FAFA")

// A column's values: the value of a row of the selected page (the first member of the object
// the host's column factory hands out).
struct IZEBTraceColumnSource : IUnknown {
  virtual HRESULT GetValue(LONG row, VARIANT* value) = 0;
};
// The host hands the pointer out without an identifier of its own; this one is the suite's.
KRV_INTERFACE_IID(IZEBTraceColumnSource, "D4A1F0C2-3B6E-4E7A-9C58-0F2B7E91A6D3")

// Makes the source of a column by name (null when it knows none).
struct IZEBTraceColumnFactory : IUnknown {
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT CreateColumnSource(BSTR name, IZEBTraceColumnSource** source) = 0;
};
KRV_INTERFACE_IID(IZEBTraceColumnFactory, "75771A73-4A95-4D5D-9A27-773F2B48F490")

// The named formats a column source offers, and the selection of one.
struct IZEBTraceFormatList : IUnknown {
  virtual HRESULT GetFormatCount(LONG* count) = 0;
  virtual HRESULT GetFormatName(LONG index, BSTR* name) = 0;
};
KRV_INTERFACE_IID(IZEBTraceFormatList, "11DCBE8F-5456-43EC-9857-2193C56D3D00")
struct IZEBTraceFormatSelect : IUnknown {
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT SelectFormat(LONG index) = 0;
};
KRV_INTERFACE_IID(IZEBTraceFormatSelect, "50AF4C49-612D-4E46-8DCC-7DB30723D2ED")

// The page a column source delivers, and the request to fetch its rows (progress through
// IProgress: done when the position reaches the range's maximum).
struct IZEBTracePageSelect : IUnknown {
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT SelectPage(LONG page) = 0;
};
KRV_INTERFACE_IID(IZEBTracePageSelect, "E26F7154-546B-4E1A-8DDD-D9A6FC03E3BA")
struct IZEBTraceRowRequest : IUnknown {
  virtual HRESULT RequestRows(IUnknown* sink, LONG rows) = 0;
};
KRV_INTERFACE_IID(IZEBTraceRowRequest, "6EE77F6F-8B1B-403A-91E8-99F5EDC43278")

// The caller's cancel callback of a save: 0 from Continue stops it.
struct IZEBTraceCancel : IUnknown {
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual LONG Continue() = 0;
};
KRV_INTERFACE_IID(IZEBTraceCancel, "4D7F9EBC-4539-44DC-8801-5503A5A0FFA4")
