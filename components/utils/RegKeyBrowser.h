// "KRV.RegKeyBrowser.4.5": lets a user pick one registered component of a kind. A kind is a key
// below the suite's machine key; each of its subkeys describes a component by its default
// value (the name shown) and its "ProgID" value.
//
// CCompBrowser is the selection dialog ("Select Component"): it reads the rows from the key and
// is shown by the user-interface layer through the hook that layer installs
// (SetCompBrowserDialog). Without a hook there is no display and the dialog answers as
// cancelled.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBUtilities.h"

namespace krvutils {

struct CompBrowserRow {
  std::string display;  // the subkey's default value, else its name
  std::string progId;
};

class CCompBrowser {
 public:
  std::string m_key;      // below HKEY_LOCAL_MACHINE
  std::string m_caption;  // the window title when not empty
  std::string m_text;     // kept, not shown
  std::string m_result;   // the chosen ProgID after OK

  // The subkeys with a non-empty "ProgID", in enumeration order; false when the key cannot be
  // opened for reading.
  bool LoadRows(std::vector<CompBrowserRow>& rows) const;
  // True (OK) with m_result set; false when cancelled or the key cannot be opened.
  bool DoModal();
};

// How the dialog is shown: the caption and rows in, the index of the chosen row out; false for
// Cancel. Returns the hook installed before; null means no display.
using CompBrowserDialog = bool (*)(const std::string& caption, const std::vector<CompBrowserRow>& rows,
                                   size_t& chosen);
CompBrowserDialog SetCompBrowserDialog(CompBrowserDialog dialog);

class CCoZEBRegKeyBrowser : public platform::ObjectRoot, public IZEBRegKeyBrowser {
 public:
  BEGIN_COM_MAP(CCoZEBRegKeyBrowser)
    COM_INTERFACE_ENTRY(IZEBRegKeyBrowser)
  END_COM_MAP()
  DECLARE_NOT_AGGREGATABLE(CCoZEBRegKeyBrowser)

  HRESULT Browse(BSTR subKey, BSTR caption, BSTR text, LONG reserved, BSTR* progId) override;
};

}  // namespace krvutils
