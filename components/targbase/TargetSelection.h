// The database's dialog flows: the target selection through the framework's file dialog object
// with the selection history, the new-target flow behind CreateInfoFile, and the configuration
// editor.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBFileDlg.h"
#include "platform/com/Com.h"
#include "platform/core/HResult.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

class CoZEBTargbase;

// Client of the file dialog object and sink of its events: the six handlers answer true when
// they handled the event (the default handles nothing).
class CZEBFileDlgWrapper {
 public:
  CZEBFileDlgWrapper() = default;
  CZEBFileDlgWrapper(const CZEBFileDlgWrapper&) = delete;
  CZEBFileDlgWrapper& operator=(const CZEBFileDlgWrapper&) = delete;
  virtual ~CZEBFileDlgWrapper() { Destroy(); }

  // Makes "KRV.FileDlg.4.5" through the utilities root object and advises the event sink.
  bool Create();
  void Destroy();
  DIZEBFileDlg* Dialog() const { return m_pDialog.Get(); }

  virtual bool OnHelp(LONG /*context*/) { return false; }
  virtual bool OnNewFile(const std::string& /*name*/, std::string& /*path*/) { return false; }
  virtual bool OnCopyFile(const std::string& /*newName*/, const std::string& /*source*/) { return false; }
  virtual bool OnEditFile(const std::string& /*name*/) { return false; }
  virtual bool OnDeleteFile(const std::string& /*name*/) { return false; }
  virtual bool OnNewFromDefault(const std::string& /*name*/, std::string& /*path*/) { return false; }

 private:
  HRESULT OnEvent(DISPID id, DISPPARAMS* params);

  platform::ComPtr<DIZEBFileDlg> m_pDialog;
  platform::ComPtr<IDispatch> m_pSink;
  bool m_bAdvised = false;
  DWORD m_dwCookie = 0;
};

// The selection dialog of the database: new files run the new-target flow, copies get " (copy)"
// behind their description and open in the editor, edits open in the editor, deletions delete.
class CTargFileDlg : public CZEBFileDlgWrapper {
 public:
  explicit CTargFileDlg(CoZEBTargbase* db) : m_pDb(db) {}
  bool OnHelp(LONG context) override;
  bool OnNewFile(const std::string& name, std::string& path) override;
  bool OnCopyFile(const std::string& newName, const std::string& source) override;
  bool OnEditFile(const std::string& name) override;
  bool OnDeleteFile(const std::string& name) override;
  bool OnNewFromDefault(const std::string& name, std::string& path) override;

 private:
  bool NewFile(const std::string& name, std::string& path, int mode);
  CoZEBTargbase* m_pDb;  // no reference
};

// Loads the history into the dialog (registry or Targbase.ini variant by the switch) and saves the
// dialog's lists back.
void LoadTargetHistory(DIZEBFileDlg* dialog, bool iniVariant);
void SaveTargetHistory(DIZEBFileDlg* dialog, bool iniVariant);
// The default browsed folder: the installation's targets folder.
std::string TargetsFolder();

// SelTargbase's work: S_OK with the chosen path, S_FALSE when the user cancelled, E_FAIL (internal
// error 0x01000017) when the file dialog object cannot be made.
HRESULT SelectTarget(CoZEBTargbase& db, HWND parent, std::string& chosen);

// CreateInfoFile's work (mode 0) and the selection dialog's new-file handlers' (mode 1 starts
// from a default configuration): the wizard fills a temporary configuration; when it finishes the
// target named by `path` (a full path, else asked for with a save dialog) is replaced by it and
// loaded, and `path` holds it (S_OK); when anything is cancelled the configuration is closed and
// no file is left behind or changed (S_FALSE).
HRESULT NewConfiguration(CoZEBTargbase& db, std::string& path, HWND parent, int mode);

// The new-target wizard over the configuration opened for it (edit mode on): IDOK when finished,
// IDCANCEL otherwise; with a targets library it may name a default configuration to use instead
// (defaultConfig). The wizard is CNewTargetDlg (NewTargetDlg.h); tests may install a stand-in
// (null: the wizard again).
using NewTargetWizard = int (*)(CoZEBTargbase& db, bool haveTargetsLib, HWND parent, int mode,
                                std::string& defaultConfig);
NewTargetWizard SetNewTargetWizard(NewTargetWizard wizard);

// The configuration editor (EditTargDlg.cpp) over the loaded configuration: S_OK when it ends
// with OK, S_FALSE when cancelled, E_FAIL when it could not be shown.
HRESULT RunEditor(CoZEBTargbase& db, HWND parent);
