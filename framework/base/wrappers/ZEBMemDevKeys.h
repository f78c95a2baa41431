// The keys of a memory device's description in the target information database, with the
// defaults their readers pass and receive when a key is missing, and the keys of the controller
// and the master core read on the same road. The flash programming server and its flash
// modules read them through CZEBMemDevInfoWrapper (QueryStringEntry, QueryNumEntry).
//
// Numbers are unsigned 32-bit values; kNotSet (all ones) stands for a value that is not set.
// A key ending in a printf form ("%d", "%04X") is one of an indexed family, counted from 0;
// readers walk it until the first missing index.
#pragma once

#include "platform/core/Types.h"

namespace MemDevKeys {

inline constexpr ULONG kNotSet = 0xFFFFFFFFu;

// ---- the device ----
inline constexpr const char* kHandler = "Handler";      // text, default empty: the component
inline constexpr const char* kHandlerKorvan = "Korvan";  // handling the device, compared case-blind
inline constexpr const char* kHsmKorvan = "HsmKorvan";   // number, default 0: must equal the master core's
inline constexpr ULONG kHsmKorvanDefault = 0;
inline constexpr const char* kFlashModClass = "FlashModClass";  // text, default empty
inline constexpr const char* kType = "Type";                    // text: external flash type
inline constexpr const char* kTypeDefault = "AM29FX";           // taken when the type is empty
inline constexpr const char* kTypeAuto = "auto";                // asks for detection
inline constexpr const char* kMode = "Mode";                    // number 1 to 7; 0 and 8 up are refused
inline constexpr ULONG kModeDefault = 0;
inline constexpr const char* kExtTypeId = "ExtTypeId";  // text, default empty: skips detection
inline constexpr const char* kDriver = "Driver";        // on-chip devices, read with QueryDriver

// ---- ranges ----
inline constexpr const char* kRangeStart = "Range%dStart";
inline constexpr ULONG kRangeStartDefault = 0;            // kNotSet for range 0 of an external flash
inline constexpr const char* kRangeSize = "Range%dSize";  // a size of 0 ends the list
inline constexpr ULONG kRangeSizeDefault = 0;
inline constexpr const char* kStartAddr = "StartAddr";  // external flash without a range 0 start
inline constexpr ULONG kStartAddrDefault = kNotSet;

// ---- sectors and blocks ----
inline constexpr const char* kSector = "Sector%d";  // text; when sector 0 exists, no block keys
inline constexpr const char* kSectorBlockSize = "Sector%dBlock%dSize";  // number, or text "size,count"
inline constexpr ULONG kSectorBlockSizeDefault = 0;
inline constexpr const char* kSectorBlockStartAddr = "Sector%dBlock%dStartAddr";  // kNotSet: behind
inline constexpr ULONG kSectorBlockStartAddrDefault = kNotSet;                    // the previous block
inline constexpr const char* kSectorBlockRemapStart = "Sector%dBlock%dRemapStart";  // default: the start
inline constexpr const char* kSectorProtMask = "Sector%dProtMask";
inline constexpr ULONG kSectorProtMaskDefault = 0;
inline constexpr const char* kSectorProtReg = "Sector%dProtReg";
inline constexpr ULONG kSectorProtRegDefault = 0;
inline constexpr const char* kSWProt = "SWProt%d";  // non-zero: sector write-protected by software
inline constexpr ULONG kSWProtDefault = 0;
inline constexpr const char* kProtArea = "ProtArea%d";  // text

// ---- protection and options ----
inline constexpr const char* kPasswordSize = "PasswordSize";
inline constexpr ULONG kPasswordSizeDefault = 0;
inline constexpr const char* kPasswordParts = "PasswordParts";
inline constexpr ULONG kPasswordPartsDefault = 0;
inline constexpr const char* kMarginCtrlSupp = "MarginCtrlSupp";
inline constexpr ULONG kMarginCtrlSuppDefault = 0;
inline constexpr const char* kAbmHeaderAt = "AbmHeaderAt";  // text; the controller's for off-chip devices
inline constexpr const char* kDefAbmHeader1 = "DefAbmHeader1";  // text, default empty
inline constexpr const char* kDefAbmHeader2 = "DefAbmHeader2";  // text, default empty

// ---- driver time-outs in milliseconds (kNotSet takes the default) ----
inline constexpr const char* kInitTimeout = "InitTimeout";
inline constexpr ULONG kInitTimeoutDefault = 5000;
inline constexpr const char* kChipEraseTimeout = "ChipEraseTimeout";
inline constexpr ULONG kChipEraseTimeoutDefault = 120000;
inline constexpr const char* kSectorEraseTimeout = "SectorEraseTimeout";
inline constexpr ULONG kSectorEraseTimeoutDefault = 20000;
inline constexpr const char* kProgBurstTimeout = "ProgBurstTimeout";
inline constexpr ULONG kProgBurstTimeoutDefault = 500;
inline constexpr const char* kQueryStateTimeout = "QueryStateTimeout";
inline constexpr ULONG kQueryStateTimeoutDefault = 500;
inline constexpr const char* kChipProtTimeout = "ChipProtTimeout";
inline constexpr ULONG kChipProtTimeoutDefault = 500;
inline constexpr const char* kSectorProtTimeout = "SectorProtTimeout";
inline constexpr ULONG kSectorProtTimeoutDefault = 500;
inline constexpr const char* kPasswordTimeout = "PasswordTimeout";
inline constexpr ULONG kPasswordTimeoutDefault = 500;
inline constexpr const char* kGetTypeTimeout = "GetTypeTimeout";
inline constexpr ULONG kGetTypeTimeoutDefault = 500;

// The text of a driver return code: four upper-case hexadecimal digits.
inline constexpr const char* kMessage = "Message_%04X";

// ---- the 8-bit family ----
inline constexpr const char* kIsBravelKx = "IsBravelKx";
inline constexpr const char* kIsBravelK = "IsBravelK";
inline constexpr const char* kSectorBravelModeInfo = "Sector%dBravelModeInfo";  // 16 bits used
inline constexpr const char* kSectorBravelType = "Sector%dBravelType";          // 8 bits used
inline constexpr const char* kSectorPageSize = "Sector%dPageSize";
inline constexpr ULONG kBravelDefault = 0;  // of the five keys above

// ---- private storages of the device ----
inline constexpr const char* kOwnStorage = ".";                  // AccPrivateInfo/AccPrivateConfig
inline constexpr const char* kFlashModDef = "FlashModDef";       // private information
inline constexpr const char* kEnableKorvanByDefault = "EnableKorvanByDefault";  // flag in both; the
                                                                               // configuration's wins
inline constexpr const char* kBravelIntf = "BravelIntf";  // private configuration:
inline constexpr const char* kPortSel = "PortSel";        // text, default empty: "COM%d" of PortNum
inline constexpr const char* kPortNum = "PortNum";
inline constexpr ULONG kPortNumDefault = 1;
inline constexpr const char* kPortNameFormat = "COM%d";
inline constexpr const char* kBaudRate = "BaudRate";
inline constexpr ULONG kBaudRateDefault = 9600;

// ---- settings of the flash module, defaulting to the controller's ----
inline constexpr const char* kDrvStart = "DrvStart";
inline constexpr const char* kTrBufStart = "TrBufStart";
inline constexpr const char* kTrBufSize = "TrBufSize";

}  // namespace MemDevKeys

// Keys of the controller and the master core read on the flash server's road.
namespace McuKeys {

// The controller's private information "Korvan" holds its defaults for the flash driver's
// start address and the transfer buffer (numbers, default kNotSet).
inline constexpr const char* kKorvan = "Korvan";
inline constexpr const char* kDefDrvStart = "DefDrvStart";
inline constexpr const char* kDefTrBufStart = "DefTrBufStart";
inline constexpr const char* kDefTrBufSize = "DefTrBufSize";
inline constexpr ULONG kDefaultNotSet = MemDevKeys::kNotSet;
// The controller also answers MemDevKeys::kAbmHeaderAt, kDefAbmHeader1 and kDefAbmHeader2 for
// devices that are not on chip, and the master core MemDevKeys::kHsmKorvan.

}  // namespace McuKeys
