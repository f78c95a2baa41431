// Bstr: owns one BSTR. Empty and null are the same text to every member.
#pragma once

#include <string>
#include <string_view>
#include <memory>
#include <utility>

#include "platform/com/Automation.h"
#include "platform/core/Text.h"

namespace platform {

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : b_(AllocBstr(utf8)) {}
  explicit Bstr(const char* utf8) : Bstr(std::string_view(utf8 ? utf8 : "")) {}
  explicit Bstr(const OLECHAR* text) : b_(SysAllocString(text)) {}
  Bstr(const OLECHAR* text, UINT length) : b_(SysAllocStringLen(text, length)) {}
  Bstr(const Bstr& other) : b_(other.Copy()) {}
  Bstr(Bstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  ~Bstr() { SysFreeString(b_); }

  Bstr& operator=(const Bstr& other) {
    if (this != std::addressof(other)) Attach(other.Copy());
    return *this;
  }
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != std::addressof(other)) Attach(std::exchange(other.b_, nullptr));
    return *this;
  }
  Bstr& operator=(std::string_view utf8) {
    Attach(AllocBstr(utf8));
    return *this;
  }

  BSTR Get() const { return b_; }
  operator BSTR() const { return b_; }
  // For out parameters: frees what is held and gives the address to fill.
  BSTR* operator&() {
    Attach(nullptr);
    return &b_;
  }
  UINT Length() const { return SysStringLen(b_); }
  bool Empty() const { return Length() == 0; }
  std::string Utf8() const { return Utf16ToUtf8(View()); }
  std::u16string_view View() const { return b_ ? std::u16string_view(b_, Length()) : std::u16string_view(); }

  // A new copy the caller owns (nullptr for the empty text or when out of memory).
  BSTR Copy() const {
    return b_ ? SysAllocStringByteLen(reinterpret_cast<const char*>(b_), SysStringByteLen(b_)) : nullptr;
  }
  // Hands a copy to an out parameter.
  HRESULT CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = Copy();
    return (*out || !b_) ? S_OK : E_OUTOFMEMORY;
  }
  void Attach(BSTR b) {
    if (b != b_) SysFreeString(b_);
    b_ = b;
  }
  BSTR Detach() { return std::exchange(b_, nullptr); }

  bool operator==(const Bstr& other) const { return View() == other.View(); }

 private:
  BSTR b_ = nullptr;
};

}  // namespace platform
