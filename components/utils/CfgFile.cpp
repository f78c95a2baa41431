/*
 * Answers questions about one configuration file, holding only its path; the contents are read
 * again for each call. The text getters check the arguments, take the object's lock and hand their
 * text to Give, which settles the result code. SetPath has to come first, since an empty path
 * counts as a missing file.
 */
#include "components/utils/CfgFile.h"

#include "components/utils/StorageHandler.h"
#include "platform/core/Text.h"

namespace krvutils {

namespace {

constexpr int kSignatureSize = 33;  // the signature: at most 32 characters


// "Description" and the lines "Description1" to "Description31" up to the first missing or
// empty one, joined by line feeds.
std::string FullDescription(const std::string& path) {
  // With Description "A", Description1 "B" and Description3 "D" the result is "A\nB": the gap at 2
  // ends the loop.
  std::string text = ReadCfgMain(path, "Description");
  for (int i = 1; i <= 31; ++i) {
    const std::string line = ReadCfgMain(path, platform::Format("Description%d", i).c_str());
    if (line.empty()) break;
    text += "\n" + line;
  }
  return text;
}

}  // namespace

HRESULT CoCfgFile::IsValid(VARIANT_BOOL* valid) {
  if (!valid) return E_POINTER;
  *valid = VARIANT_FALSE;
  auto lock = LockObject();
  if (!CfgFileExists(path_)) return S_FALSE;
  const std::string signature = ReadCfgMain(path_, "Signature", kSignatureSize);
  if (signature.empty() || !(platform::EqualsNoCase(signature, "ZEB_TARGBASE_2.0") ||
                             platform::EqualsNoCase(signature, "ZEB_TARGBASE_1.0"))) {
    // The answer is already VARIANT_FALSE here, so a wrong signature and a missing file look alike
    // to the caller.
    return S_FALSE;
  }
  *valid = VARIANT_TRUE;
  return S_OK;
}

HRESULT CoCfgFile::GetPath(BSTR* path) {
  if (!path) return E_POINTER;
  auto lock = LockObject();
  return platform::Bstr(path_).CopyTo(path);
}

HRESULT CoCfgFile::Give(const std::string& text, BSTR* value) {
  // S_FALSE promises that an empty text was delivered, so a failed copy becomes E_OUTOFMEMORY
  // instead.
  if (!CfgFileExists(path_)) return FAILED(platform::Bstr().CopyTo(value)) ? E_OUTOFMEMORY : S_FALSE;
  return platform::Bstr(text).CopyTo(value);
}

HRESULT CoCfgFile::GetMain(const char* key, BSTR* value) {
  if (!value) return E_POINTER;
  auto lock = LockObject();
  return platform::Guarded("ZEB.CfgFile", [&] { return Give(CfgFileExists(path_) ? ReadCfgMain(path_, key) : "", value); });
}

HRESULT CoCfgFile::GetCfgName(BSTR* value) {
  if (!value) return E_POINTER;
  auto lock = LockObject();
  return Give(FileTitle(path_), value);
}

HRESULT CoCfgFile::GetFullDescription(BSTR* value) {
  if (!value) return E_POINTER;
  auto lock = LockObject();
  return platform::Guarded("ZEB.CfgFile",
                           [&] { return Give(CfgFileExists(path_) ? FullDescription(path_) : "", value); });
}

HRESULT CoCfgFile::OpenStorage(DIZEBStorage** storage) {
  if (!storage) return E_POINTER;
  *storage = nullptr;
  auto lock = LockObject();
  platform::ComPtr<CCoZEBStorageHandler> handler;
  if (FAILED(platform::CreateInstance(&handler))) return S_FALSE;
  // S_FALSE passes SUCCEEDED, so callers must compare with S_OK before using the storage.
  return handler->OpenFile(ZEBStorageIni, platform::Bstr(path_).Get(), 0, 0, storage) == S_OK ? S_OK : S_FALSE;
}

}  // namespace krvutils
