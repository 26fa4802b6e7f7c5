// Chip identification of the selected first-family adapter: chip line from
// the ASIC revision, step from the chip revision word, board variant from the
// bond id (misc-configuration register 0x6804) or the PCI device id, and a few
// capabilities. Answered afresh on every call from the selected _NIC_INFO row
// and, where a register is needed, through the service table; nothing is
// cached. Predicates return 1 for true and 0 for false. Those taking a record
// pointer use the selected adapter's record when it is null.
#pragma once

#include "odflash/module/service.h"

namespace od1 {

// Accessors.
unsigned GetCurrentAsicVersion(const _TV_ADAPTER_INFO_EX* record = nullptr);
int GetMiscCfg(unsigned& value, const _TV_ADAPTER_INFO_EX* record = nullptr);
unsigned util_get_bond_mask();
int GetMiscMaskedBondId(unsigned& value);
int GetQ43MaskedBondId(unsigned& value, const _TV_ADAPTER_INFO_EX* record = nullptr);
int GetOtherPortIndexIfDualPort(unsigned& index);
int util_CheckForQ67();

// Lines.
int util_isQ14();
int util_isQ16();
int util_isQ17();
int util_isQ18();
int util_isQ18_only();
int util_isQ38x();
int util_isQ26();
int ump_supported();
int util_isQ40();
int util_isOrmund();
int util_isVosk();
int util_isKiro();
int util_isLindel();
int util_isMarvo();
int util_isOrlec();
int util_isTirza();
int util_isZenta();
int util_isQ16_or_later();
int util_isQ14_or_later();
int util_isQ40_or_later();
int util_isQ38xCx();
int util_isQ40A0();
int util_isDualPorts();
int util_isSecondaryDevice();

// Steps.
int util_isAx();
int util_isBx();
int util_isA0();
int util_isA1();
int util_isA2();
int util_isB0();
int util_isB1();

// Board variants.
int util_isQ39F();
int util_isQ39M();
int util_isQ39_Desk();
int util_isQ41F();
int util_isQ41M();
int util_isQ41();
int util_isQ32();
int util_isQ27();
int util_isQWINA012();
int util_isQWINA3On();
int util_isQWIN();
int util_isQ40M();
int util_isQ43();
int util_isQ43M();
int util_isQ33(const _TV_ADAPTER_INFO_EX* record = nullptr);
int util_isQ44ME(const _TV_ADAPTER_INFO_EX* record = nullptr);
int util_isQ52();
int util_isQ52F();
int util_isQ52M();
int util_isQ42();
int util_isQ42M();
int util_isQ51();
int util_isVoskLite();
int util_isQ56M();
int util_isQ45M();
int util_isQ46E();
int util_isQ46S();
int util_isQ29();
int util_isQ30();
int util_isQ35();
int util_isQ49M();
int util_isQ47M();
int util_isQ34();
int util_isQV_C2_23_Only();
int util_isQV_C2_23();
int util_isQ64();
int util_isQ61();
int util_isQ68();
int util_isQ67();
int util_isQ53();
int util_isQ18Fennix();

// Device-id predicates.
int util_isQ31();
int util_isQ54();
int util_isQ55F();
int util_isQ55M();
int util_isQ62();
int util_isQ63();
int util_isQ65();
int util_isQ66();
int util_isQ69();
int util_isQ70();
int util_isQ66x();

// Capabilities.
int util_isOTPSupported();
int util_isEAVSupported();
int util_isCardReaderSupported();
int util_isXDSupported();
int util_supportL1Aspm();
int util_support_iSCSI_firmware();
int util_canIbAddedForThisDevice();
int util_isCurrentMediaTypeFiber();
int util_isLindelMAC();  // 1 or 0 on a Lindel part; -1 otherwise or when the read fails
int util_isZenta_A1_Silent();

}  // namespace od1
