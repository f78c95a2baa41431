// The records into which the symbol queries' results are decoded. Each record holds the texts and
// 32-bit numbers of one result item in the order the symbol server delivers them; the accessors
// name those the framework reads, the other numbers carry the server's meaning unchanged.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/core/Types.h"

// An address in an address space; the third word is the server's.
struct CAddressValue {
  CAddressValue() = default;
  CAddressValue(ULONG space, ULONG address, ULONG third = 0) : m_space(space), m_address(address), m_third(third) {}
  bool operator==(const CAddressValue&) const = default;

  ULONG m_space = 1;
  ULONG m_address = 0;
  ULONG m_third = 0;
};

// The result kinds of the symbol queries.
enum SYMBOLREQUEST_TYPE : LONG {
  SRT_SECTIONS = 0,
  SRT_SOURCEFILES = 100,
  SRT_FUNCTIONS = 200,
  SRT_SOURCELINES = 300,
  SRT_VARIABLES = 400,
  SRT_MEMBERS = 500,
  SRT_LIFETIMES = 600,
  SRT_LABELS = 700,
  SRT_REGISTERMAP = 800,
  SRT_VAREDVARIABLES = 900,
  SRT_IPBASEDINFO = 1400,
  SRT_PROGRAMINFO = 2000,
  SRT_STATE = 2001,
  SRT_LOCATION = 4000,
  SRT_UNKNOWN = 0x7FFFFFFF,
};

// S texts and N numbers per item.
template <size_t S, size_t N>
struct SymbolTagT {
  static constexpr size_t kStrings = S;
  static constexpr size_t kNumbers = N;

  std::array<std::string, S> m_strings{};
  std::array<LONG, N> m_numbers{};

  // The address value of numbers `first` and `first` + 1 (1-based), third word 0.
  CAddressValue AddressAt(size_t first) const {
    return {static_cast<ULONG>(m_numbers[first - 1]), static_cast<ULONG>(m_numbers[first])};
  }
};

struct SectionTag : SymbolTagT<1, 5> {
  SectionTag() { m_numbers[4] = 1; }
  const std::string& Name() const { return m_strings[0]; }
  CAddressValue Address() const { return AddressAt(2); }
};

struct SourceFileTag : SymbolTagT<2, 6> {
  SourceFileTag() { m_numbers[5] = 1; }
  const std::string& Name() const { return m_strings[0]; }
  const std::string& Path() const { return m_strings[1]; }
  CAddressValue Address() const { return AddressAt(3); }
};

struct FunctionTag : SymbolTagT<1, 7> {
  FunctionTag() { m_numbers[6] = 1; }
  const std::string& Name() const { return m_strings[0]; }
  CAddressValue Address() const { return AddressAt(1); }
};

struct SourceLineTag : SymbolTagT<0, 4> {
  CAddressValue Address() const { return AddressAt(2); }
};

struct VariableTag : SymbolTagT<3, 10> {
  VariableTag() { m_numbers[9] = 1; }
  CAddressValue Address() const {
    return {static_cast<ULONG>(m_numbers[5]), static_cast<ULONG>(m_numbers[6]), static_cast<ULONG>(m_numbers[7])};
  }
};

struct MemberTag : SymbolTagT<2, 7> {
  MemberTag() { m_numbers[6] = 1; }
};

struct LifetimeTag : SymbolTagT<0, 6> {
  CAddressValue From() const {
    return {static_cast<ULONG>(m_numbers[0]), static_cast<ULONG>(m_numbers[1]), static_cast<ULONG>(m_numbers[2])};
  }
  CAddressValue To() const {
    return {static_cast<ULONG>(m_numbers[3]), static_cast<ULONG>(m_numbers[4]), static_cast<ULONG>(m_numbers[5])};
  }
};

struct LabelTag : SymbolTagT<1, 5> {
  LabelTag() { m_numbers = {1, 0, 0, 0, 1}; }
  // A label of the given name and address value with the numbers 4 and 5.
  LabelTag(const std::string& name, const CAddressValue& value, LONG number4, LONG number5) {
    m_strings[0] = name;
    m_numbers = {static_cast<LONG>(value.m_space), static_cast<LONG>(value.m_address),
                 static_cast<LONG>(value.m_third), number4, number5};
  }
  const std::string& Name() const { return m_strings[0]; }
  CAddressValue Address() const {
    return {static_cast<ULONG>(m_numbers[0]), static_cast<ULONG>(m_numbers[1]), static_cast<ULONG>(m_numbers[2])};
  }
  LONG Number4() const { return m_numbers[3]; }
};

struct RegisterMapTag : SymbolTagT<1, 1> {
  const std::string& Name() const { return m_strings[0]; }
  LONG m_always = -1;
};

struct VarEdTag : SymbolTagT<0, 2> {};

// Instruction-pointer based information: a code range with its hits.
struct IBITTag : SymbolTagT<1, 4> {
  const std::string& Name() const { return m_strings[0]; }
  LONG RangeKind() const { return m_numbers[0]; }  // 0 other, 1 section, 2 function, 4 label
  CAddressValue Start() const { return {1, static_cast<ULONG>(m_numbers[1])}; }
  ULONG Length() const { return static_cast<ULONG>(m_numbers[2]); }
  ULONG Hits() const { return static_cast<ULONG>(m_numbers[3]); }
};

struct LocationTag : SymbolTagT<3, 10> {
  LocationTag() {
    m_numbers[2] = m_numbers[3] = -1;
    m_numbers[9] = 1;
  }
  CAddressValue Address() const { return AddressAt(7); }
  LONG m_extra = -1;
};

struct ExtVariableTag : SymbolTagT<3, 8> {
  std::vector<LifetimeTag> m_lifetimes;
};
