// The target selection control "KRV.TargetInfoSelCtrl.4.5": a windowed control whose face is
// the module's dialog 104. It lists the configurations chosen recently and those of the
// installation's targets folder by their descriptions, lets the user browse for another file or
// name a new one, and reports the chosen path through its events (SelectionChanged,
// SelectionConfirmed) and TargetPath. It persists nothing and never changes the process's
// current directory: the targets folder is listed, and the file dialogs opened, by its path.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBTargetInfoSelCtrl.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/ui/Afx.h"
#include "platform/ui/AtlCtl.h"

class CTargetInfoSelCtrl;

// The control's face: dialog 104 inside the control's window; it hands the user's actions to
// the control.
class CTargetInfoSelFace : public CDialog {
 public:
  explicit CTargetInfoSelFace(CTargetInfoSelCtrl& control);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 protected:
  void OnListSelChange();
  void OnListDblClk();
  void OnBrowse();
  void OnCreateTargetInfo();
  DECLARE_MESSAGE_MAP()

 private:
  CTargetInfoSelCtrl& m_control;
};

class CTargetInfoSelCtrl : public platform::ObjectRoot,
                           public CComCoClass<CTargetInfoSelCtrl, &CLSID_TargetInfoSelCtrl>,
                           public platform::DispatchImpl<IZEBTargetInfoSelCtrl>,
                           public CComControl<CTargetInfoSelCtrl>,
                           public IOleObjectImpl<CTargetInfoSelCtrl>,
                           public IOleInPlaceObjectWindowlessImpl<CTargetInfoSelCtrl>,
                           public IOleInPlaceActiveObjectImpl<CTargetInfoSelCtrl>,
                           public IOleControlImpl<CTargetInfoSelCtrl>,
                           public IViewObjectExImpl<CTargetInfoSelCtrl>,
                           public IPersistStreamInitImpl<CTargetInfoSelCtrl>,
                           public IPersistStorageImpl<CTargetInfoSelCtrl>,
                           public IQuickActivateImpl<CTargetInfoSelCtrl>,
                           public IDataObjectImpl<CTargetInfoSelCtrl>,
                           public IProvideClassInfo2Impl<&CLSID_TargetInfoSelCtrl, &IID__IZEBTargetInfoSelEvents>,
                           public ISpecifyPropertyPagesImpl<CTargetInfoSelCtrl>,
                           public platform::ConnectionPointContainerImpl {
 public:
  static constexpr const char* kDescription = "KRV TargetInfoSelCtrl Class";

  CTargetInfoSelCtrl();
  ~CTargetInfoSelCtrl() override;

  BEGIN_COM_MAP(CTargetInfoSelCtrl)
  COM_INTERFACE_ENTRY(IZEBTargetInfoSelCtrl)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject2, IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject, IViewObjectEx)
  COM_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleInPlaceObject, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
  COM_INTERFACE_ENTRY(IOleControl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IPersistStreamInit)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
  COM_INTERFACE_ENTRY(IPersistStorage)
  COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
  COM_INTERFACE_ENTRY(IQuickActivate)
  COM_INTERFACE_ENTRY(IDataObject)
  COM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
  COM_INTERFACE_ENTRY(IProvideClassInfo2)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // No persisted property.
  BEGIN_PROP_MAP(CTargetInfoSelCtrl)
  END_PROP_MAP()

  BEGIN_MSG_MAP(CTargetInfoSelCtrl)
  CHAIN_MSG_MAP(CComControl<CTargetInfoSelCtrl>)
  END_MSG_MAP()

  // The control's window, with the face inside it.
  HWND CreateControlWindow(HWND parent, RECT& pos) override;

  // ---- IZEBTargetInfoSelCtrl ----
  HRESULT get_TargetPath(BSTR* path) override;
  HRESULT put_TargetPath(BSTR path) override;
  HRESULT get_Enabled(LONG* enabled) override;
  HRESULT put_Enabled(LONG enabled) override;

 private:
  friend class CTargetInfoSelFace;
  // The face's start: the path array, the data exchange (guarded), the list.
  void StartFace();
  void FillList();
  // Lists a configuration file by its description (its path without one); repeated paths and
  // files without the database's signature are left out.
  void AddPath(const std::string& path);
  // The selected path becomes `path` and SelectionChanged is fired.
  void SelectPath(const std::string& path);
  void ShowOutsideList(const std::string& path);
  void ApplyEnabled();
  // The open-file dialog in the targets folder; the chosen path, or empty when cancelled.
  std::string AskForFile(bool mustExist);
  void OnListSelChange();
  void OnListDblClk();
  void OnBrowse();
  void OnCreateTargetInfo();
  void Exchange(bool save);

  CTargetInfoSelFace m_face{*this};
  std::vector<std::string> m_paths;  // entry i of the list shows m_paths[i]
  std::string m_strSelectedPath;
  LONG m_nEnabled = 1;
  bool m_bInExchange = false;
  platform::DispEventSource m_events{this, IID__IZEBTargetInfoSelEvents};
  platform::EventSource<IPropertyNotifySink> m_propertyNotify{this};
};
