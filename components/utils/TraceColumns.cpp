/*
 * Keeps an ordered list of trace columns and lets scripts add, remove, look up and walk them. Add
 * asks the factory obtained in SetClientSite for a source by name, so a site has to be set first;
 * setting one again empties the list. A column holds a reference to its source and, when it lets
 * go, clears the site of a source that offers IConfig. Callers count columns from 1, while the
 * vector and the enumerator's position count from 0.
 */
#include "components/utils/TraceColumns.h"

#include <string>

#include "platform/com/Object.h"
#include "platform/com/StdInterfaces.h"

KRV_DISPATCH_TABLE(IColumn) {
  using I = IColumn;
  static const platform::DispatchTable table{
      platform::DispGet("Title", 1, &I::get_Title), platform::DispPut("Title", 1, &I::put_Title),
      platform::DispGet("Name", 2, &I::get_Name), platform::DispMethod("SelectFormat", 4, &I::SelectFormat)};
  return table;
}

// Item has id 0, the Automation default member, and _NewEnum has the id that For Each loops ask
// for.
KRV_DISPATCH_TABLE(IColumns) {
  using I = IColumns;
  static const platform::DispatchTable table{
      platform::DispMethod("Item", 0, &I::Item), platform::DispGet("_NewEnum", DISPID_NEWENUM, &I::_NewEnum),
      platform::DispGet("Count", 1, &I::Count), platform::DispMethod("Add", 2, &I::Add),
      platform::DispMethod("Remove", 3, &I::Remove)};
  return table;
}

namespace krvutils {

namespace {

HRESULT CopyText(const platform::Bstr& text, BSTR* out) {
  *out = nullptr;
  if (!text.Get()) return S_OK;
  *out = SysAllocStringLen(text.Get(), SysStringLen(text.Get()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// An enumerator over the collection's columns as they are when it steps: columns added after
// it was made are walked too, and a removal moves the later columns up under it.
class ColumnsEnum : public platform::ObjectRoot, public IEnumVARIANT {
 public:
  ColumnsEnum(CoCols* columns, size_t position) : m_columns(columns), m_position(position) {}

  BEGIN_COM_MAP(ColumnsEnum)
  COM_INTERFACE_ENTRY(IEnumVARIANT)
  END_COM_MAP()

  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    const auto& list = m_columns->Columns();
    ULONG n = 0;
    // With 3 columns and m_position 2, Next(5) fills one element, moves to 3 and answers S_FALSE
    // with a count of 1.
    for (; n < count && m_position < list.size(); ++n, ++m_position) {
      VariantInit(&out[n]);
      out[n].vt = VT_DISPATCH;
      out[n].pdispVal = static_cast<IDispatch*>(list[m_position].Get());
      out[n].pdispVal->AddRef();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (count == 0) return E_INVALIDARG;
    const size_t size = m_columns->Columns().size();
    // Removals can leave m_position past the end, and a plain subtraction would then wrap to a
    // huge count. At position 4 with 2 columns, left is 0, so Skip(1) answers S_FALSE and the
    // position stays at 4.
    const size_t left = m_position < size ? size - m_position : 0;
    if (count > left) {
      m_position = size > m_position ? size : m_position;
      return S_FALSE;
    }
    m_position += count;
    return S_OK;
  }
  HRESULT Reset() override {
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** clone) override {
    if (!clone) return E_POINTER;
    return platform::Creator<ColumnsEnum>::CreateInstance(nullptr, platform::IidOf<IEnumVARIANT>(),
                                                          reinterpret_cast<void**>(clone), m_columns.Get(),
                                                          m_position);
  }

 private:
  platform::ComPtr<CoCols> m_columns;  // keeps the collection alive while the enumerator lives
  size_t m_position;
};

}  // namespace

// ---- one column

CoCol::~CoCol() { SetSource(nullptr); }

void CoCol::SetSource(IZEBTraceColumnSource* source) {
  platform::ComPtr<IZEBTraceColumnSource> keep(source);  // the source may be the one held
  if (m_source) {
    platform::ComPtr<IConfig> config;
    if (SUCCEEDED(m_source->QueryInterface(IID_PPV_ARGS(&config))) && config) config->SetClientSite(nullptr);
  }
  m_source = keep;
}

HRESULT CoCol::get_Title(BSTR* title) {
  if (!title) return E_POINTER;
  *title = nullptr;
  // An unset or empty title is a failure, which the XML writer relies on to fall back to the
  // column's name.
  if (SysStringLen(m_title.Get()) == 0) return E_FAIL;
  return CopyText(m_title, title);
}

HRESULT CoCol::put_Title(BSTR title) {
  // Copied by byte length, so embedded nulls survive. The copy is made before Attach, so a failed
  // allocation leaves the old title in place.
  BSTR copy = title ? SysAllocStringByteLen(reinterpret_cast<const char*>(title), SysStringByteLen(title)) : nullptr;
  if (title && !copy) return E_OUTOFMEMORY;
  m_title.Attach(copy);
  return S_OK;
}

HRESULT CoCol::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  return CopyText(m_name, name);
}

HRESULT CoCol::SelectFormat(LONG index) {
  platform::ComPtr<IZEBTraceFormatSelect> select;
  if (!m_source || FAILED(m_source->QueryInterface(IID_PPV_ARGS(&select))) || !select) return E_FAIL;
  return select->SelectFormat(index);
}

// ---- the collection

CoCols::~CoCols() { Clear(); }

void CoCols::Clear() {
  while (!m_columns.empty()) m_columns.pop_back();  // the last first
}

HRESULT CoCols::SetClientSite(IServiceProvider* site) {
  Clear();
  m_factory.Reset();
  if (site) {
    site->QueryService(platform::IidOf<IZEBTraceColumnFactory>(), platform::IidOf<IZEBTraceColumnFactory>(),
                       reinterpret_cast<void**>(&m_factory));
  }
  return S_OK;
}

HRESULT CoCols::Item(LONG index, IColumn** column) {
  if (!column) return E_POINTER;
  *column = nullptr;
  if (index <= 0) return E_INVALIDARG;
  if (static_cast<size_t>(index) > m_columns.size()) return E_FAIL;
  // With 3 columns, indexes 1 to 3 map to elements 0 to 2; 0 is an invalid argument and 4 a plain
  // failure.
  IColumn* found = m_columns[index - 1].Get();
  found->AddRef();
  *column = found;
  return S_OK;
}

HRESULT CoCols::_NewEnum(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  IEnumVARIANT* made = nullptr;
  const HRESULT hr = platform::Creator<ColumnsEnum>::CreateInstance(
      nullptr, platform::IidOf<IEnumVARIANT>(), reinterpret_cast<void**>(&made), this, size_t{0});
  if (FAILED(hr) || !made) return E_OUTOFMEMORY;
  *enumerator = made;
  return S_OK;
}

HRESULT CoCols::Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(m_columns.size());
  return S_OK;
}

HRESULT CoCols::Add(BSTR name, BSTR title, BSTR format) {
  if (!m_factory) return E_FAIL;
  platform::ComPtr<IZEBTraceColumnSource> source;
  // A name that yields no source still gets a column; the document logs it and leaves it out when
  // saving.
  m_factory->CreateColumnSource(name, &source);
  platform::ComPtr<IZEBTraceFormatList> formats;
  if (source && format && SUCCEEDED(source->QueryInterface(IID_PPV_ARGS(&formats))) && formats) {
    LONG count = 0;
    formats->GetFormatCount(&count);
    for (LONG i = 0; i < count; ++i) {
      platform::Bstr text;
      // i keeps counting past a name that cannot be read, because SelectFormat takes the index in
      // the source's own list.
      if (FAILED(formats->GetFormatName(i, &text))) continue;
      // Equal lengths are checked first, so the comparison stays inside both strings. It is exact,
      // case included, and the first match wins; without a match no format is selected and the
      // column is still added.
      if (SysStringLen(text.Get()) == SysStringLen(format) &&
          std::char_traits<OLECHAR>::compare(text.Get() ? text.Get() : u"", format, SysStringLen(format)) == 0) {
        platform::ComPtr<IZEBTraceFormatSelect> select;
        if (SUCCEEDED(source->QueryInterface(IID_PPV_ARGS(&select))) && select) select->SelectFormat(i);
        break;
      }
    }
  }
  platform::ComPtr<CoCol> column;
  const HRESULT hr = platform::CreateInstance(&column);
  if (FAILED(hr)) return hr;
  column->SetSource(source.Get());
  column->SetName(name);
  column->put_Title(title);
  m_columns.push_back(column);
  return S_OK;
}

HRESULT CoCols::Remove(LONG index) {
  if (index <= 0 || static_cast<size_t>(index) > m_columns.size()) return E_FAIL;
  // The list gives up its reference, but a caller that got the column from Item can go on using
  // it.
  m_columns.erase(m_columns.begin() + (index - 1));
  return S_OK;
}

}  // namespace krvutils
