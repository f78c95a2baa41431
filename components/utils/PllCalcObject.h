// The PLL calculator objects ("ZEB.ZRKFPllCalc" and the others of the root object's table): each
// serves DIZEBPllCalc over a calculator of its own (PllCalc.h). Every member holds the object's
// lock for its whole work, the target read included.
#pragma once

#include <memory>
#include <string>

#include "components/utils/PllCalc.h"
#include "interfaces/ZEBPllCalc.h"

namespace krvutils {

// Holds everything the calculator objects have in common; a concrete class adds only a name, a
// calculator and the answer of HasDialog. ShowDialog consults HasDialog before DoDialog, so a
// subclass that supplies its own dialog has to override both.
class CoPllCalcBase : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBPllCalc> {
 public:
  BEGIN_COM_MAP(CoPllCalcBase)
  COM_INTERFACE_ENTRY(DIZEBPllCalc)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  virtual ~CoPllCalcBase() = default;
  // Whether the object's row names a dialog.
  virtual bool HasDialog() { return false; }
  // Runs the calculator's dialog modally: true for OK; false for Cancel and when none is shown.
  virtual bool DoDialog(HWND parent);

  // Methods that find nothing or answer "no" return S_FALSE, not an error. E_FAIL is the answer of
  // those that need a calculator when the object was built without one.
  HRESULT get_Name(BSTR* name) override;
  HRESULT put_OscFreq(LONG hertz) override;
  HRESULT get_OscFreq(LONG* hertz) override;
  HRESULT get_MainClock(LONG* hertz) override;
  HRESULT get_PeriphClock(LONG* hertz) override;
  HRESULT GetClockValue(VARIANT clock, LONG* hertz) override;
  HRESULT get_HasDialog(VARIANT_BOOL* has) override;
  HRESULT ShowDialog(LONG parent, VARIANT_BOOL* confirmed) override;
  HRESULT ReadFromTarget(VARIANT target, VARIANT_BOOL* read) override;
  HRESULT get_RegisterCount(LONG* count) override;
  HRESULT GetRegisterName(LONG index, BSTR* name) override;
  HRESULT SetValue(VARIANT reg, VARIANT value, VARIANT_BOOL* taken) override;
  HRESULT GetValue(VARIANT reg, VARIANT* value) override;
  HRESULT get_IsBypassed(VARIANT_BOOL* bypassed) override;
  HRESULT get_IsLocked(VARIANT_BOOL* locked) override;
  HRESULT get_Reserved1(VARIANT_BOOL* value) override;
  // Unlike the other unimplemented methods, this one does not look at its out pointer, so null
  // gives E_NOTIMPL too.
  HRESULT Reserved2(VARIANT, VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT get_ClockCount(LONG* count) override;
  HRESULT GetClockName(LONG index, BSTR* name) override;
  HRESULT get_MainClockName(BSTR* name) override;
  HRESULT get_PeriphClockName(BSTR* name) override;
  // A null pointer is reported ahead of E_NOTIMPL; the VARIANT itself is not written.
  HRESULT Reserved3(VARIANT* out) override { return out ? E_NOTIMPL : E_POINTER; }
  HRESULT Reserved4(VARIANT, VARIANT* out) override { return out ? E_NOTIMPL : E_POINTER; }
  HRESULT Reserved5(VARIANT, VARIANT* out) override { return out ? E_NOTIMPL : E_POINTER; }
  HRESULT Reserved6(VARIANT, VARIANT* out) override { return out ? E_NOTIMPL : E_POINTER; }
  HRESULT Reserved7(VARIANT, VARIANT* out) override { return out ? E_NOTIMPL : E_POINTER; }
  HRESULT Reserved8(VARIANT, VARIANT* out) override { return out ? E_NOTIMPL : E_POINTER; }

  // The pointer is lent: the calculator dies with this object. No lock is taken, so work done
  // through the pointer is not serialised with the COM methods.
  CPllCalc* GetCalc() const { return m_calc.get(); }

 protected:
  // Takes over the calculator and copies the name. Neither is replaced later, so a null calculator
  // stays null for the object's life.
  CoPllCalcBase(const char* name, std::unique_ptr<CPllCalc> calc) : m_name(name), m_calc(std::move(calc)) {}

 private:
  std::string m_name;
  std::unique_ptr<CPllCalc> m_calc;
};

// One row of the object table: its name, calculator and whether it has a dialog.
template <class Row>
class ZEBPllCalcImpl : public CoPllCalcBase {
 public:
  // Make runs for each new object, so two objects of the same class never share register values or
  // an oscillator frequency.
  ZEBPllCalcImpl() : CoPllCalcBase(Row::kName, Row::Make()) {}
  bool HasDialog() override { return Row::kDialog; }
};

// Turns one row into a traits struct and an alias. The arguments after Calc go to the calculator's
// constructor: the ZRTC row makes CoZRTCPllCalcRow, whose Make() builds CZRTAPllCalc(0), and
// CoZRTCPllCalc as the class over it. With no further arguments the calculator is
// default-constructed.
#define KRV_PLL_ROW(Class, Name, Dialog, Calc, ...)                                         \
  struct Class##Row {                                                                       \
    static constexpr const char* kName = Name;                                              \
    static constexpr bool kDialog = Dialog;                                                 \
    static std::unique_ptr<CPllCalc> Make() { return std::make_unique<Calc>(__VA_ARGS__); } \
  };                                                                                        \
  using Class = ZEBPllCalcImpl<Class##Row>;

// Name and calculator class do not always match. ZRKH runs on the same CZRKDPllCalc as ZRKD but is
// marked as having no dialog, so its ShowDialog answers false without trying one. The five ZRT
// rows share CZRTAPllCalc and differ only in the constructor number, which does not follow the row
// order: ZRTA passes 4 and ZRTE passes 2.
KRV_PLL_ROW(CoZRKFPllCalc, "ZRKF", true, CZRKFPllCalc)
KRV_PLL_ROW(CoZRKGPllCalc, "ZRKG", true, CZRKGPllCalc)
KRV_PLL_ROW(CoZRKCPllCalc, "ZRKC", true, CZRKCPllCalc)
KRV_PLL_ROW(CoZRKDPllCalc, "ZRKD", true, CZRKDPllCalc)
KRV_PLL_ROW(CoZRKHPllCalc, "ZRKH", false, CZRKDPllCalc)
KRV_PLL_ROW(CoZRKEPllCalc, "ZRKE", false, CZRKEPllCalc)
KRV_PLL_ROW(CoZRTCPllCalc, "ZRTC", false, CZRTAPllCalc, 0)
KRV_PLL_ROW(CoZRTBPllCalc, "ZRTB", false, CZRTAPllCalc, 1)
KRV_PLL_ROW(CoZRTAPllCalc, "ZRTA", false, CZRTAPllCalc, 4)
KRV_PLL_ROW(CoZRTDPllCalc, "ZRTD", false, CZRTAPllCalc, 3)
KRV_PLL_ROW(CoZRTEPllCalc, "ZRTE", false, CZRTAPllCalc, 2)
KRV_PLL_ROW(CoPemrelxPllCalc, "Pemrelx", true, CPemrelxPllCalc)
KRV_PLL_ROW(CoFennicxPllCalc, "Fennic", false, CFennicxPllCalc, 0)
KRV_PLL_ROW(CoFennicMPllCalc, "FennicM", false, CFennicxPllCalc, 1)
KRV_PLL_ROW(CoFennicHPllCalc, "FennicH", false, CFennicxPllCalc, 2)

#undef KRV_PLL_ROW

}  // namespace krvutils
