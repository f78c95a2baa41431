// Register names of Cortex cores over the generic object's register context (40 words: R0-R12,
// SP, LR, then SP_Main, SP_Process and the packed PRIMASK/BASEPRI/FAULTMASK/CONTROL word on
// Cortex-M or the banked registers of Cortex-A/R, the status register in word 38 and the PC in
// word 39), the core family tests on a core type text, and the floating-point and SIMD
// registers of Cortex-A/R cores, which the port reaches by code.
#pragma once

#include <map>
#include <string>

#include "platform/core/Types.h"

// The core families a core type text ("CORTEXM3", ...) names; each test is a substring search.
struct CortexCoreKind {
  CortexCoreKind() = default;
  explicit CortexCoreKind(const std::string& type);
  bool IsM() const { return m; }
  bool IsM0() const { return m0; }
  bool IsM1() const { return m1; }
  bool IsM3() const { return m3; }
  bool IsM4() const { return m4; }
  bool IsR() const { return r; }
  bool IsA() const { return a; }
  bool IsAR() const { return a || r; }

  bool m = false, m0 = false, m1 = false, m3 = false, m4 = false, r = false, a = false;
};

class CCortexContextPort {
 public:
  virtual ~CCortexContextPort() = default;
  // Without a context both answer FALSE; an unknown name reads 0xDEADBEEF.
  virtual BOOL ReadRegister(const std::string& name, const DWORD* context, DWORD* value) = 0;
  virtual BOOL WriteRegister(const std::string& name, DWORD* context, DWORD value) = 0;
};

class CCortexM3ContextPort : public CCortexContextPort {
 public:
  BOOL ReadRegister(const std::string& name, const DWORD* context, DWORD* value) override;
  BOOL WriteRegister(const std::string& name, DWORD* context, DWORD value) override;
};

class CCortexA8ContextPort : public CCortexContextPort {
 public:
  BOOL ReadRegister(const std::string& name, const DWORD* context, DWORD* value) override;
  BOOL WriteRegister(const std::string& name, DWORD* context, DWORD value) override;

 private:
  // The context word of a register name as the current mode sees it; -1 when unknown.
  static int WordOf(std::string name, const DWORD* context);
};

// A floating-point or SIMD register of a Cortex-A/R core: a 32-bit register the port reads in
// memory space 3 at its code, or (kind 1) a 64-bit register by number.
struct CortexExtensionRegister {
  DWORD code = 0;
  DWORD kind = 0;
};
inline constexpr DWORD kCortexRegister32 = 0xFFFFFFFF;
inline constexpr DWORD kCortexRegister64 = 1;

// The 101 registers, by name.
std::map<std::string, CortexExtensionRegister> CortexExtensionRegisters();
