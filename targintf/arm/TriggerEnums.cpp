/*
 * Supplies the fixed tables behind the trigger enumerations: each row ties a register field value
 * to the key that is stored and the text that is shown. The enumeration items of the header take a
 * table as template argument, and the trigger setups walk the same tables to fill the listers, so
 * the order of the rows is the order in which a lister gets them. Every table closes with a row
 * whose key is null, and the walks stop there. The masked number items get their text form here as
 * well.
 */
#include "targintf/arm/TriggerEnums.h"

#include "platform/core/Text.h"

// The masks of the low n bits, n = 3 to 31, as key and text.
#define KRV_CORTEXA8_MASKS(X) \
  X(3, "0x00000007") \
  X(4, "0x0000000F") \
  X(5, "0x0000001F") \
  X(6, "0x0000003F") \
  X(7, "0x0000007F") \
  X(8, "0x000000FF") \
  X(9, "0x000001FF") \
  X(10, "0x000003FF") \
  X(11, "0x000007FF") \
  X(12, "0x00000FFF") \
  X(13, "0x00001FFF") \
  X(14, "0x00003FFF") \
  X(15, "0x00007FFF") \
  X(16, "0x0000FFFF") \
  X(17, "0x0001FFFF") \
  X(18, "0x0003FFFF") \
  X(19, "0x0007FFFF") \
  X(20, "0x000FFFFF") \
  X(21, "0x001FFFFF") \
  X(22, "0x003FFFFF") \
  X(23, "0x007FFFFF") \
  X(24, "0x00FFFFFF") \
  X(25, "0x01FFFFFF") \
  X(26, "0x03FFFFFF") \
  X(27, "0x07FFFFFF") \
  X(28, "0x0FFFFFFF") \
  X(29, "0x1FFFFFFF") \
  X(30, "0x3FFFFFFF") \
  X(31, "0x7FFFFFFF")

// The mask text serves as key and display text alike: X(3, "0x00000007") becomes {3, "0x00000007",
// "0x00000007"}. The comma at the end lets the closing row follow the expanded list directly.
#define KRV_MASK_ENTRY(value, key) {value, key, key},

// The end is recognised by the null key, not by the value, since 0 is also the value of the real
// row "Both".
const tagTriggerEnumEntry g_cortexA8Domains[] = {
    {1, "NonSecure", "NonSecure"}, {2, "Secure", "Secure"}, {0, "Both", "Both"}, {0, nullptr, nullptr}};

const tagTriggerEnumEntry g_cortexA8Accesses[] = {{3, "Any", "Any"},
                                                  {2, "User", "User"},
                                                  {1, "Privileged", "Privileged"},
                                                  {0, "UserSvcSystem", "UserSvcSystem"},
                                                  {0, nullptr, nullptr}};

// The value is the number n of low bits and the key is the mask 2^n - 1: 12 goes with 0x00000FFF.
// Values 1 and 2 have no row, and BreakAnywhere takes 32, just above the last mask.
const tagTriggerEnumEntry g_cortexA8Masks[] = {{0, "NoMask", "NoMask"},
                                               {kCortexA8MaskBreakAnywhere, "BreakAnywhere", "BreakAnywhere"},
                                               KRV_CORTEXA8_MASKS(KRV_MASK_ENTRY){0, nullptr, nullptr}};

// The same masks without BreakAnywhere, so 32 has no entry for a watchpoint.
const tagTriggerEnumEntry g_cortexA8WatchMasks[] = {{0, "NoMask", "NoMask"},
                                                    KRV_CORTEXA8_MASKS(KRV_MASK_ENTRY){0, nullptr, nullptr}};

const tagTriggerEnumEntry g_cortexA8ByteSels[] = {{15, "BothHalf", "BothHalf"},
                                                  {3, "LowerHalf", "LowerHalf"},
                                                  {12, "UpperHalf", "UpperHalf"},
                                                  {0, "NeverHit", "NeverHit"},
                                                  {0, nullptr, nullptr}};

// The last character of a pair's key is its number as a hex digit, so pair 10 is "BreakA".
// ListLinkTos uses the value as a bit number, except for "None", whose 256 lies outside the pair
// numbers.
const tagTriggerEnumEntry g_cortexA8LinkTos[] = {
    {0, "Break0", "Break0"},   {1, "Break1", "Break1"},   {2, "Break2", "Break2"},   {3, "Break3", "Break3"},
    {4, "Break4", "Break4"},   {5, "Break5", "Break5"},   {6, "Break6", "Break6"},   {7, "Break7", "Break7"},
    {8, "Break8", "Break8"},   {9, "Break9", "Break9"},   {10, "BreakA", "BreakA"},  {11, "BreakB", "BreakB"},
    {12, "BreakC", "BreakC"},  {13, "BreakD", "BreakD"},  {14, "BreakE", "BreakE"},  {15, "BreakF", "BreakF"},
    {kCortexA8LinkNone, "None", "None"},                 {0, nullptr, nullptr}};

const tagTriggerEnumEntry g_cortexA8AccessModes[] = {
    {1, "Load", "Load"}, {2, "Store", "Store"}, {3, "LoadStore", "Load/Store"}, {0, nullptr, nullptr}};

const tagTriggerEnumEntry g_fpbReplaceModes[] = {{FPBReplaceAuto, "Auto", "Automatic"},
                                                 {FPBReplaceRemap, "Remap", "Remap address"},
                                                 {FPBReplaceLower, "Lower", "Lower half"},
                                                 {FPBReplaceUpper, "Upper", "Upper half"},
                                                 {FPBReplaceBoth, "Both", "Lower or upper half"},
                                                 {0, nullptr, nullptr}};

// Stored setups and trigger files use these keys: 9 is "EtmWr" for a trigger on read and 10
// "EtmRd" for a trigger on write.
const tagTriggerEnumEntry g_dwtFunctions[] = {
    {0, "Disabled", "Disabled"},
    {1, "SamplePc", "Emit PC or address offset"},
    {2, "SampleData", "Emit data or data and address offset"},
    {3, "SamplePcAndData", "Emit PC and data value or PC and address offset"},
    {4, "WatchPC", "Watchpoint on PC match"},
    {5, "WatchRd", "Watchpoint on read"},
    {6, "WatchWr", "Watchpoint on write"},
    {7, "WatchRdWr", "Watchpoint on read or write"},
    {8, "EtmPC", "ETM trigger on PC match"},
    {9, "EtmWr", "ETM trigger on read"},
    {10, "EtmRd", "ETM trigger on write"},
    {11, "EtmRdWr", "ETM trigger on read or write"},
    {0, nullptr, nullptr}};

// The first match wins. The loop tests the key before the value, so a search for 0 cannot hit the
// closing row; a null table gives null.
const tagTriggerEnumEntry* FindTriggerEnumEntry(const tagTriggerEnumEntry* table, LONG value) {
  for (const tagTriggerEnumEntry* entry = table; entry && entry->name; ++entry)
    if (entry->value == value) return entry;
  return nullptr;
}

template <DWORD Mask>
BOOL CSetupItemMaskedNumber<Mask>::Format(std::string& text) const {
  // One hex digit is enough because the setters cut the value to the mask: 0x1A set into a 4-bit
  // item is kept as 0xA and shown as "0xA".
  text = platform::Format("0x%01X", static_cast<unsigned>(m_value));
  return TRUE;
}

// Format has its body here while the header declares these instantiations extern, so an item with
// another mask needs its own line here.
template class CSetupItemMaskedNumber<0xF>;
template class CSetupItemMaskedNumber<0x3>;
