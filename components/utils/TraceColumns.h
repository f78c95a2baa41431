// The columns of a trace document: CoCols, the collection inside each document, and CoCol, one
// column made by name from a source of the host's column factory (optionally with one of the
// source's named formats selected). The document writes the columns' values in list order.
#pragma once

#include <vector>

#include "interfaces/ZEBTrace.h"
#include "platform/com/Com.h"

namespace krvutils {

class CoCol : public platform::ObjectRoot, public platform::DispatchImpl<IColumn> {
 public:
  BEGIN_COM_MAP(CoCol)
  COM_INTERFACE_ENTRY(IColumn)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  ~CoCol();

  HRESULT get_Title(BSTR* title) override;
  HRESULT put_Title(BSTR title) override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT Reserved4(VARIANT) override { return E_NOTIMPL; }
  HRESULT SelectFormat(LONG index) override;

  // A source held before is told it has no site any more and released.
  void SetSource(IZEBTraceColumnSource* source);
  IZEBTraceColumnSource* Source() const { return m_source.Get(); }
  void SetName(BSTR name) { m_name.Attach(name ? SysAllocStringLen(name, SysStringLen(name)) : nullptr); }

 private:
  platform::ComPtr<IZEBTraceColumnSource> m_source;
  platform::Bstr m_name;
  platform::Bstr m_title;
};

// IConfig is for the document's own call; QueryInterface does not answer it.
class CoCols : public platform::ObjectRoot, public platform::DispatchImpl<IColumns>, public IConfig {
 public:
  BEGIN_COM_MAP(CoCols)
  COM_INTERFACE_ENTRY(IColumns)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  ~CoCols();

  // Empties the collection and takes the site's column factory (none for null).
  HRESULT SetClientSite(IServiceProvider* site) override;

  HRESULT Item(LONG index, IColumn** column) override;
  // An enumerator over the live list of columns; it holds the collection.
  HRESULT _NewEnum(IUnknown** enumerator) override;
  HRESULT Count(LONG* count) override;
  HRESULT Add(BSTR name, BSTR title, BSTR format) override;
  HRESULT Remove(LONG index) override;

  const std::vector<platform::ComPtr<CoCol>>& Columns() const { return m_columns; }

 private:
  void Clear();

  std::vector<platform::ComPtr<CoCol>> m_columns;
  platform::ComPtr<IZEBTraceColumnFactory> m_factory;
};

}  // namespace krvutils
