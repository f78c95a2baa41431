// "KRV.RegKeyBrowser.4.5": lets a user pick one registered component of a kind. A kind is a key
// below the suite's machine key; each of its subkeys describes a component by its default
// value (the name shown) and its "ProgID" value.
//
// CCompBrowser is the selection dialog "Select Component" (template 201): a list box of the
// rows read from the key, OK enabled only while a row is selected. A hook installed with
// SetCompBrowserDialog shows the rows in its place.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBUtilities.h"
#include "platform/ui/Dialog.h"

namespace krvutils {

struct CompBrowserRow {
  std::string display;  // the subkey's default value, else its name
  std::string progId;
};

class CCompBrowser : public CDialog {
 public:
  enum { IDD = 201 };
  explicit CCompBrowser(CWnd* parent = nullptr) : CDialog(IDD, parent) {}

  std::string m_key;      // below HKEY_LOCAL_MACHINE
  std::string m_caption;  // the window title when not empty
  std::string m_text;     // kept, not shown
  std::string m_result;   // the chosen ProgID after OK

  // The subkeys with a non-empty "ProgID", in enumeration order; false when the key cannot be
  // opened for reading.
  bool LoadRows(std::vector<CompBrowserRow>& rows) const;
  // IDOK with m_result set; IDCANCEL when cancelled or the key cannot be opened; -1 when the
  // dialog could not be shown (no display).
  INT_PTR DoModal() override;

 protected:
  BOOL OnInitDialog() override;
  void OnSelChangeList();
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<std::string> m_progIds;  // in list order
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
