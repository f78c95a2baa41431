/*
 * Pairs an automation font with two colours, reports changes to a model and converts the whole to
 * and from one line of profile text. A face forwards font calls to the font object it holds, and
 * its setters end in SignalObserver, which hands the face's index to the model. The container owns
 * its faces and passes itself as their model, so its own observers hear of a change in one of
 * them. The text functions work through the IFont methods, so a face can stand in for a plain
 * font, and reading a text into a face signals once per field put.
 */
#include "framework/controls/Face.h"

#include <cstdio>
#include <cstring>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "platform/com/Automation.h"
#include "platform/com/Bstr.h"

namespace {

// The class library's default font description: 12 points of the dialog font.
platform::ComPtr<IFont> FaceDefaultFont() {
  static OLECHAR name[] = u"MS Sans Serif";
  FONTDESC desc{sizeof(FONTDESC), name, {}, 400, 0, FALSE, FALSE, FALSE};
  // A CY counts ten-thousandths, so 120000 is a size of 12.
  desc.cySize.int64 = 120000;
  platform::ComPtr<IFont> font;
  OleCreateFontIndirect(&desc, platform::IidOf<IFont>(), reinterpret_cast<void**>(font.GetAddressOf()));
  return font;
}

}  // namespace

CFace::CFace(const char* name, COLORREF foreground, COLORREF background, CModel* model, unsigned index)
    : m_model(model),
      m_index(index),
      m_font(FaceDefaultFont()),
      m_name(name ? name : ""),
      m_foreground(foreground),
      m_background(background) {}

// Copies member by member: the copy reports to the same model under the same index and refers to
// the same font object, so a size put through one face shows in the other.
CFace::CFace(const CFace& other) = default;
CFace& CFace::operator=(const CFace& other) = default;

// Even IFont and IUnknown are refused, although IFace derives from IFont. The pointer handed out
// carries no reference of its own and is good only as long as the face lives.
HRESULT CFace::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != platform::IidOf<IFace>()) return E_NOINTERFACE;
  *object = static_cast<IFace*>(this);
  return S_OK;
}

// The caller owns the returned string and frees it with SysFreeString.
HRESULT CFace::GetFaceName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = platform::Bstr(m_name).Detach();
  return S_OK;
}

// Stores the translated RGB value, not the OLE_COLOR: 0x80000005 becomes the window colour of this
// moment, and the getter then returns that RGB. The model is signalled even when the translation
// fails.
HRESULT CFace::put_BackgroundColor(OLE_COLOR colour) {
  const HRESULT hr = OleTranslateColor(colour, nullptr, &m_background);
  SignalObserver();
  return hr;
}

HRESULT CFace::get_BackgroundColor(OLE_COLOR* colour) {
  if (!colour) return E_POINTER;
  *colour = m_background;
  return S_OK;
}

HRESULT CFace::put_ForegroundColor(OLE_COLOR colour) {
  const HRESULT hr = OleTranslateColor(colour, nullptr, &m_foreground);
  SignalObserver();
  return hr;
}

HRESULT CFace::get_ForegroundColor(OLE_COLOR* colour) {
  if (!colour) return E_POINTER;
  *colour = m_foreground;
  return S_OK;
}

void CFace::SignalObserver() {
  if (m_model) m_model->UpdateAll(m_index, reinterpret_cast<intptr_t>(this));
}

// The font is shared, not cloned, so changes made directly on it later bypass SignalObserver. Pass
// a non-null font, because the forwarding methods call through m_font unchecked.
void CFace::SetFont(IFont* font) {
  m_font = font;
  SignalObserver();
}

IFontDisp* CFace::GetFontDisp() {
  IFontDisp* disp = nullptr;
  if (m_font) m_font->QueryInterface(platform::IidOf<IFontDisp>(), reinterpret_cast<void**>(&disp));
  return disp;
}

// A null argument, or an object that does not offer IFont, selects the default font, so m_font is
// not cleared by this route.
void CFace::SetFontDisp(IFontDisp* font) {
  platform::ComPtr<IFont> taken;
  if (font) font->QueryInterface(platform::IidOf<IFont>(), reinterpret_cast<void**>(taken.GetAddressOf()));
  m_font = taken ? taken : FaceDefaultFont();
  SignalObserver();
}

// Copies property by property; one that the font fails to report leaves the text font's own value
// alone. The size is scaled back from ten-thousandths (105000 gives 10.5), and true is passed as
// -1, the text object model's value for it.
void CFace::GetTextFont(ITextFont* font) {
  if (!font) return;
  BSTR name = nullptr;
  if (m_font->get_Name(&name) == S_OK) font->SetName(name);
  SysFreeString(name);
  CY size{};
  if (m_font->get_Size(&size) == S_OK) font->SetSize(static_cast<float>(static_cast<double>(size.int64) / 10000.0));
  BOOL flag = FALSE;
  if (m_font->get_Bold(&flag) == S_OK) font->SetBold(flag ? -1 : 0);
  if (m_font->get_Italic(&flag) == S_OK) font->SetItalic(flag ? -1 : 0);
  if (m_font->get_Underline(&flag) == S_OK) font->SetUnderline(flag ? -1 : 0);
  if (m_font->get_Strikethrough(&flag) == S_OK) font->SetStrikeThrough(flag ? -1 : 0);
  SHORT weight = 0;
  if (m_font->get_Weight(&weight) == S_OK) font->SetWeight(weight);
  font->SetBackColor(static_cast<LONG>(m_background));
  font->SetForeColor(static_cast<LONG>(m_foreground));
}

CFaceCont::~CFaceCont() { Clear(); }

// Pointers obtained from ElementAt or Item dangle after this.
void CFaceCont::Clear() {
  for (CFace* face : m_faces) delete face;
  m_faces.clear();
}

// Replaces all faces, so earlier face pointers become invalid. A null table leaves the container
// empty whatever the count, and no UpdateAll is sent from here.
void CFaceCont::SetFace(const tagFACEENTRY* entries, unsigned count) {
  Clear();
  for (unsigned i = 0; entries && i < count; ++i)
    m_faces.push_back(new CFace(entries[i].name, entries[i].foreground, entries[i].background, this, i));
}

CFace* CFaceCont::ElementAt(unsigned index) {
  if (index >= m_faces.size()) throw CInvalidArgException();
  return m_faces[index];
}

CFace* CFaceCont::Item(const char* name) {
  if (!name) return nullptr;
  // Searching from the back lets a later entry win over an earlier one of the same name; the
  // comparison is case-sensitive.
  for (auto pos = m_faces.rbegin(); pos != m_faces.rend(); ++pos)
    if ((*pos)->GetName() == name) return *pos;
  return nullptr;
}

// ---- Text forms ----

void Font2String(IFont* font, std::string& text) {
  text.clear();
  if (!font) return;
  BSTR name = nullptr;
  font->get_Name(&name);
  const std::string nameText = name ? platform::BstrToUtf8(name) : std::string();
  SysFreeString(name);

  VARIANT size;
  VariantInit(&size);
  size.vt = VT_CY;
  font->get_Size(&size.cyVal);
  std::string sizeText;
  // Converted in place from currency to text, 120000 giving "12". If that fails the size field
  // stays empty, but its separators are still written, so the later fields keep their positions.
  if (VariantChangeType(&size, &size, 0, VT_BSTR) == S_OK) {
    sizeText = platform::BstrToUtf8(size.bstrVal);
    for (char& ch : sizeText)
      if (ch == '.') ch = platform::UserDecimalSeparator();
  }
  VariantClear(&size);

  BOOL bold = FALSE, italic = FALSE, underline = FALSE, strike = FALSE;
  SHORT weight = 0, charset = 0;
  font->get_Bold(&bold);
  font->get_Italic(&italic);
  font->get_Underline(&underline);
  font->get_Strikethrough(&strike);
  font->get_Weight(&weight);
  font->get_Charset(&charset);
  // Six numbers of at most 11 characters with their semicolons and the terminator need 73 bytes.
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, ";%i;%i;%i;%i;%i;%i", static_cast<int>(bold), static_cast<int>(italic),
                static_cast<int>(underline), static_cast<int>(strike), static_cast<int>(weight),
                static_cast<int>(charset));
  // The leading ";" tells the reader which separator is in use; without it the text would be split
  // at commas, including a decimal comma in the size.
  text = ";" + nameText + ";" + sizeText + numbers;
}

namespace {

// The separator of a face or font text and the text behind its leading separators.
char FaceTextSeparator(const std::string& text, std::string& body) {
  if (!text.empty() && text[0] == ';') {
    // Drops the whole run of leading semicolons: ";;A;9" gives "A;9", and a text of nothing but
    // semicolons gives an empty body.
    body = text.substr(text.find_first_not_of(';') == std::string::npos ? text.size() : text.find_first_not_of(';'));
    return ';';
  }
  body = text;
  return ',';
}

}  // namespace

// Puts fields from left to right and leaves the properties of missing ones unchanged. For
// ";Arial;10;1" the body is "Arial;10;1", the name ends at 5 and the size at 8, and of the six
// numbers just bold is read and put.
void String2Font(IFont* font, const std::string& text) {
  if (!font || text.empty()) return;
  std::string body;
  const char separator = FaceTextSeparator(text, body);
  const size_t nameEnd = body.find(separator);
  font->put_Name(platform::Bstr(body.substr(0, nameEnd)));
  if (nameEnd == std::string::npos) return;
  const size_t sizeEnd = body.find(separator, nameEnd + 1);
  std::string sizeText = body.substr(nameEnd + 1, sizeEnd == std::string::npos ? std::string::npos : sizeEnd - nameEnd - 1);
  // Either separator stands for the decimal point; the conversion below reads ".".
  for (char& ch : sizeText)
    if (ch == ',' || ch == platform::UserDecimalSeparator()) ch = '.';
  VARIANT size;
  VariantInit(&size);
  size.vt = VT_BSTR;
  // Detached because the variant now owns the string: the conversion or VariantClear frees it. A
  // size that does not convert leaves the font's size as it was.
  size.bstrVal = platform::Bstr(sizeText).Detach();
  if (VariantChangeType(&size, &size, 0, VT_CY) == S_OK) font->put_Size(size.cyVal);
  VariantClear(&size);
  if (sizeEnd == std::string::npos) return;

  int values[6] = {};
  const char* format = separator == ';' ? "%i;%i;%i;%i;%i;%i" : "%i,%i,%i,%i,%i,%i";
  // Scanning stops at the first field that is not a number, and after six at the latest, so the
  // colours at the end of a complete face text are not touched.
  const int read = std::sscanf(body.c_str() + sizeEnd + 1, format, &values[0], &values[1], &values[2], &values[3],
                               &values[4], &values[5]);
  // Only the numbers that were read are put.
  if (read > 0) font->put_Bold(values[0]);
  if (read > 1) font->put_Italic(values[1]);
  if (read > 2) font->put_Underline(values[2]);
  if (read > 3) font->put_Strikethrough(values[3]);
  if (read > 4) font->put_Weight(static_cast<SHORT>(values[4]));
  if (read > 5) font->put_Charset(static_cast<SHORT>(values[5]));
}

void Face2String(CFace* face, std::string& text) {
  text.clear();
  if (!face) return;
  Font2String(face, text);
  char colours[32];
  // A COLORREF holds red in its low byte, so pure red is written as 0000FF, not FF0000.
  std::snprintf(colours, sizeof colours, ";%06X;%06X", static_cast<unsigned>(face->GetForegroundColor()),
                static_cast<unsigned>(face->GetBackgroundColor()));
  text += colours;
}

// Finds the colours from the end: the last field is the background, the one before it the
// foreground. The text must therefore end with both, since whatever hexadecimal digits stand there
// are taken as colours.
void String2Face(CFace* face, const std::string& text) {
  if (!face || text.empty()) return;
  std::string body;
  const char separator = FaceTextSeparator(text, body);
  const size_t last = body.rfind(separator);
  if (last != std::string::npos) {
    unsigned background = 0, foreground = 0;
    // With the separator at 0 there is no field before it, and last - 1 would wrap round and make
    // rfind search the whole body again.
    const size_t before = last == 0 ? std::string::npos : body.rfind(separator, last - 1);
    if (std::sscanf(body.c_str() + last + 1, "%X", &background) == 1) face->put_BackgroundColor(background);
    if (before != std::string::npos && std::sscanf(body.c_str() + before + 1, "%X", &foreground) == 1)
      face->put_ForegroundColor(foreground);
  }
  String2Font(face, text);
}
