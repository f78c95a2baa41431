/*
 * Collects name and value pairs for a view-server module and feeds them to a registrar that runs
 * the module's registration script. The constructor fixes the module and path on which the later
 * calls depend. The Add methods only fill the list; nothing reaches the registrar until Run.
 */
#include "framework/commands/ViewSrvRegistrar.h"

#include "platform/com/ComPtr.h"
#include "platform/com/Registrar.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"

namespace {
constexpr size_t kLongestModulePath = 259;
}  // namespace

CViewSrvRegistrar::CViewSrvRegistrar(const void* callerAddress)
    : m_module(platform::ModuleFromAddress(callerAddress)) {
  if (!m_module) return;
  m_path = platform::ModulePath(m_module);
  // An overlong path is dropped whole, not cut, so AddServerName then adds nothing.
  if (m_path.size() > kLongestModulePath) m_path.clear();
}

// Skips index line feeds, then takes the text up to the next one. With "A\nB", index 1 gives "B"
// and index 2 gives an empty text with TRUE.
BOOL CViewSrvRegistrar::GetField(HMODULE module, UINT id, int index, std::string& text) {
  std::string whole;
  if (!module || !platform::LoadStringText(module, id, whole) || index < 0) return FALSE;
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t lf = whole.find('\n', start);
    if (lf == std::string::npos) {
      text.clear();
      return TRUE;
    }
    start = lf + 1;
  }
  const size_t end = whole.find('\n', start);
  text = whole.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return TRUE;
}

void CViewSrvRegistrar::AddField(const char* name, UINT id, int index) {
  std::string text;
  // An empty field is still added as an empty value.
  if (GetField(m_module, id, index, text)) Add(name, text);
}

BOOL CViewSrvRegistrar::ServerNameOf(const std::string& path, std::string& name) {
  const size_t slash = path.find_last_of('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // The first dot counts: "/lib/view.x.so" gives "view", while ".so" fails.
  const size_t dot = file.find('.');
  if (dot == std::string::npos || dot == 0) return FALSE;
  name = file.substr(0, dot);
  return TRUE;
}

void CViewSrvRegistrar::AddServerName() {
  std::string name;
  if (ServerNameOf(m_path, name)) Add("SERVER", name);
}

HRESULT CViewSrvRegistrar::Run(UINT scriptId, BOOL doRegister) const {
  platform::ComPtr<IRegistrar> registrar;
  HRESULT hr = platform::CreateRegistrar(&registrar);
  if (FAILED(hr)) return hr;
  // The script uses the replacements, so they go in first; one failure ends the run before the
  // script starts.
  for (const auto& [name, value] : m_vars) {
    hr = registrar->AddReplacement(platform::Utf8ToUtf16(name).c_str(), platform::Utf8ToUtf16(value).c_str());
    if (FAILED(hr)) return hr;
  }
  const std::u16string path = platform::Utf8ToUtf16(m_path);
  return doRegister ? registrar->ResourceRegister(path.c_str(), scriptId, u"REGISTRY")
                    : registrar->ResourceUnregister(path.c_str(), scriptId, u"REGISTRY");
}
