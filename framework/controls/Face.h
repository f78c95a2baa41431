// Faces: a font with a foreground and a background colour. The memory views draw each kind of
// cell with a face of their face container (0 values, 1 unwritten edits, 2 changed values,
// 3 addresses). A face is an automation font (so a host can show it in a font dialog) and has a
// one-line text form for profiles:
//
//   ";Courier New;10;0;0;0;0;400;0;000000;FFFFFF"   name, size, bold, italic, underline,
//                                                   strikethrough, weight, character set,
//                                                   foreground, background
//
// The size is written with the user's decimal separator; a text that does not begin with ";" is
// read with "," between its fields.
#pragma once

#include <string>
#include <vector>

#include "framework/controls/Model.h"
#include "platform/com/ComPtr.h"
#include "platform/ui/Ole.h"

struct IFace : IFont {
  virtual HRESULT GetFaceName(BSTR* name) = 0;
  virtual HRESULT put_BackgroundColor(OLE_COLOR colour) = 0;
  virtual HRESULT get_BackgroundColor(OLE_COLOR* colour) = 0;
  virtual HRESULT put_ForegroundColor(OLE_COLOR colour) = 0;
  virtual HRESULT get_ForegroundColor(OLE_COLOR* colour) = 0;
};
KRV_INTERFACE_IID(IFace, "5ECCB2EF-26C4-4E8F-97A9-B25A13E34813")

struct tagFACEENTRY {
  const char* name;
  COLORREF foreground;
  COLORREF background;
};

// A face of a container: AddRef and Release do nothing, and only IFace is answered.
class CFace : public IFace {
 public:
  CFace(const char* name, COLORREF foreground, COLORREF background, CModel* model, unsigned index);
  CFace(const CFace& other);
  CFace& operator=(const CFace& other);
  virtual ~CFace() = default;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT get_Name(BSTR* name) override { return m_font->get_Name(name); }
  HRESULT put_Name(BSTR name) override { return Signalled(m_font->put_Name(name)); }
  HRESULT get_Size(CY* size) override { return m_font->get_Size(size); }
  HRESULT put_Size(CY size) override { return Signalled(m_font->put_Size(size)); }
  HRESULT get_Bold(BOOL* bold) override { return m_font->get_Bold(bold); }
  HRESULT put_Bold(BOOL bold) override { return Signalled(m_font->put_Bold(bold)); }
  HRESULT get_Italic(BOOL* italic) override { return m_font->get_Italic(italic); }
  HRESULT put_Italic(BOOL italic) override { return Signalled(m_font->put_Italic(italic)); }
  HRESULT get_Underline(BOOL* underline) override { return m_font->get_Underline(underline); }
  HRESULT put_Underline(BOOL underline) override { return Signalled(m_font->put_Underline(underline)); }
  HRESULT get_Strikethrough(BOOL* strike) override { return m_font->get_Strikethrough(strike); }
  HRESULT put_Strikethrough(BOOL strike) override { return Signalled(m_font->put_Strikethrough(strike)); }
  HRESULT get_Weight(SHORT* weight) override { return m_font->get_Weight(weight); }
  HRESULT put_Weight(SHORT weight) override { return Signalled(m_font->put_Weight(weight)); }
  HRESULT get_Charset(SHORT* charset) override { return m_font->get_Charset(charset); }
  HRESULT put_Charset(SHORT charset) override { return Signalled(m_font->put_Charset(charset)); }
  HRESULT get_hFont(HFONT* font) override { return m_font->get_hFont(font); }
  HRESULT Clone(IFont** clone) override { return m_font->Clone(clone); }
  HRESULT IsEqual(IFont* other) override { return m_font->IsEqual(other); }
  HRESULT SetRatio(LONG logical, LONG himetric) override { return m_font->SetRatio(logical, himetric); }
  HRESULT QueryTextMetrics(TEXTMETRICW* metrics) override { return m_font->QueryTextMetrics(metrics); }
  HRESULT AddRefHfont(HFONT font) override { return m_font->AddRefHfont(font); }
  HRESULT ReleaseHfont(HFONT font) override { return m_font->ReleaseHfont(font); }
  HRESULT SetHdc(HDC dc) override { return m_font->SetHdc(dc); }

  HRESULT GetFaceName(BSTR* name) override;
  HRESULT put_BackgroundColor(OLE_COLOR colour) override;
  HRESULT get_BackgroundColor(OLE_COLOR* colour) override;
  HRESULT put_ForegroundColor(OLE_COLOR colour) override;
  HRESULT get_ForegroundColor(OLE_COLOR* colour) override;

  // UpdateAll(index, this face) on the model, when there is one.
  virtual void SignalObserver();

  void SetFont(IFont* font);
  IFontDisp* GetFontDisp();  // with a reference for the caller
  void SetFontDisp(IFontDisp* font);
  IFont* GetFont() const { return m_font.Get(); }
  const std::string& GetName() const { return m_name; }
  COLORREF GetForegroundColor() const { return m_foreground; }
  COLORREF GetBackgroundColor() const { return m_background; }
  void GetTextFont(ITextFont* font);

 private:
  HRESULT Signalled(HRESULT hr) {
    SignalObserver();
    return hr;
  }

  CModel* m_model;
  unsigned m_index;
  platform::ComPtr<IFont> m_font;
  std::string m_name;
  COLORREF m_foreground;
  COLORREF m_background;
};

// The faces of the memory views; a face's change reaches the container's observers with the
// face's index as hint and the face as parameter.
class CFaceCont : public CModel {
 public:
  CFaceCont() = default;
  ~CFaceCont() override;

  // Exactly `count` faces afterwards, face i from entry i.
  void SetFace(const tagFACEENTRY* entries, unsigned count);
  unsigned Size() const { return static_cast<unsigned>(m_faces.size()); }
  // Throws CInvalidArgException for an index outside the faces.
  CFace* ElementAt(unsigned index);
  // The last face of that name, or null.
  CFace* Item(const char* name);

 private:
  void Clear();
  std::vector<CFace*> m_faces;
};

void Font2String(IFont* font, std::string& text);
void String2Font(IFont* font, const std::string& text);
void Face2String(CFace* face, std::string& text);
void String2Face(CFace* face, const std::string& text);
