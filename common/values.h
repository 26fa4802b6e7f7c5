// The values that the controllers' design leaves to this package: the maker's
// PCI vendor id, the chip-line codes, the device ids that name board
// variants, the fixed device lists and the access identifier. One place,
// used by the programs, by the simulated platform and by the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace common::values {

// The chip maker's PCI vendor id (invented).
inline constexpr std::uint32_t kMakerVendorId = 0x1D9F;

// The one access identifier passed with every raw NVRAM, OTP and register
// call; the management library refuses any other text.
inline constexpr std::string_view kAccessId = "{6A3C91E4-2B7D-4F08-9C55-D41E7B0A9F32}";
static_assert(kAccessId.size() == 38);

// First-family ASIC revisions (chip revision word >> 12). 0x0 to 0xD are the
// small integers of the older lines; the seven later lines carry a line code.
// No code may be 0x10: the image examination treats ASIC 0x10 specially.
namespace asic {
inline constexpr std::uint32_t kQ14 = 0x0;
inline constexpr std::uint32_t kQ16 = 0x1;
inline constexpr std::uint32_t kQ17 = 0x2;
inline constexpr std::uint32_t kQ18 = 0x3;
inline constexpr std::uint32_t kQ38 = 0x4;     // Q39, Q41 and Q32 variants
inline constexpr std::uint32_t kQ26 = 0x5;     // also 0x8 and 0x9
inline constexpr std::uint32_t kQ40 = 0x6;
inline constexpr std::uint32_t kQ26A3 = 0x8;   // QWIN A3 and later
inline constexpr std::uint32_t kQ26Late = 0x9;
inline constexpr std::uint32_t kOrmund = 0xA;
inline constexpr std::uint32_t kVosk = 0xB;
inline constexpr std::uint32_t kKiro = 0xC;
inline constexpr std::uint32_t kQ45 = 0xD;
inline constexpr std::uint32_t kLindel = 0x11;
inline constexpr std::uint32_t kMarvo = 0x12;
inline constexpr std::uint32_t kQ47 = 0x13;
inline constexpr std::uint32_t kQV = 0x14;
inline constexpr std::uint32_t kOrlec = 0x15;
inline constexpr std::uint32_t kZenta = 0x16;
inline constexpr std::uint32_t kTirza = 0x17;
inline constexpr std::array<std::uint32_t, 7> kLineCodes = {kLindel, kMarvo, kQ47, kQV,
                                                            kOrlec, kZenta, kTirza};
}  // namespace asic

// PCI device ids of the maker that name a model or board variant. Where a
// predicate compares the device id, this is the value it compares with.
namespace device {
inline constexpr std::array<std::uint32_t, 2> kQ12 = {0xA012, 0xA013};  // excluded parts
inline constexpr std::uint32_t kQ14 = 0xA014;
inline constexpr std::uint32_t kQ16 = 0xA016;
// The Q16-line pair whose boot-code images trade ids by chip revision: the
// first for revisions 0x1000-0x1002, the second for later ones (invented).
inline constexpr std::array<std::uint32_t, 2> kQ16Pair = {0xA016, 0xA116};
inline constexpr std::uint32_t kQ17 = 0xA017;
inline constexpr std::uint32_t kQ18Only = 0xA018;  // the one id of util_isQ18_only
inline constexpr std::uint32_t kQ39 = 0xA039;
inline constexpr std::uint32_t kQ41 = 0xA041;
inline constexpr std::uint32_t kQ32 = 0xA032;
inline constexpr std::uint32_t kQ26 = 0xA026;
inline constexpr std::uint32_t kQ27 = 0xA027;
inline constexpr std::uint32_t kQ40 = 0xA040;
inline constexpr std::uint32_t kQ40M = 0xA140;
inline constexpr std::uint32_t kQ43 = 0xA043;
inline constexpr std::uint32_t kQ52 = 0xA052;
inline constexpr std::uint32_t kQ56 = 0xA056;
inline constexpr std::uint32_t kQ45 = 0xA045;
inline constexpr std::uint32_t kQ29 = 0xA029;
inline constexpr std::uint32_t kQ46 = 0xA046;
inline constexpr std::uint32_t kQ49 = 0xA049;
inline constexpr std::uint32_t kOrlec = 0xA050;
inline constexpr std::uint32_t kQ53 = 0xA053;
inline constexpr std::uint32_t kQ64 = 0xA064;
inline constexpr std::uint32_t kQ67 = 0xA067;
inline constexpr std::array<std::uint32_t, 2> kQ31 = {0xA031, 0xA131};
inline constexpr std::array<std::uint32_t, 2> kQ54 = {0xA054, 0xA154};
inline constexpr std::uint32_t kQ55F = 0xA055;
inline constexpr std::uint32_t kQ55M = 0xA155;
// Tirza models: the library bond id word and the PCI device id both equal
// the model's id.
inline constexpr std::uint32_t kQ62 = 0xA062;
inline constexpr std::uint32_t kQ63 = 0xA063;
inline constexpr std::uint32_t kQ65 = 0xA065;
inline constexpr std::uint32_t kQ66 = 0xA066;
inline constexpr std::uint32_t kQ69 = 0xA069;
inline constexpr std::uint32_t kQ70 = 0xA070;
// Further board variants that the simulated server's chip-line profiles
// carry (the bond id tells most of them apart; the device id is their own).
inline constexpr std::uint32_t kQ30 = 0xA030;
inline constexpr std::uint32_t kQ33 = 0xA033;
inline constexpr std::uint32_t kQ34 = 0xA034;
inline constexpr std::uint32_t kQ35 = 0xA035;
inline constexpr std::uint32_t kQ42M = 0xA142;
inline constexpr std::uint32_t kQ43M = 0xA143;
inline constexpr std::uint32_t kQ44ME = 0xA044;
inline constexpr std::uint32_t kQ46S = 0xA146;
inline constexpr std::uint32_t kQ47 = 0xA047;
inline constexpr std::uint32_t kQ47M = 0xA147;
inline constexpr std::uint32_t kQ49M = 0xA149;
inline constexpr std::uint32_t kQ51 = 0xA051;
inline constexpr std::uint32_t kQ52M = 0xA152;
inline constexpr std::uint32_t kQ52F = 0xA252;  // fibre variant: the F row of the image table
inline constexpr std::uint32_t kQ39F = 0xA239;  // fibre variant: the F row of the image table
inline constexpr std::uint32_t kQ46E = 0xA346;  // the E row of the image table
inline constexpr std::uint32_t kQWIN = 0xA0D1;  // the QWIN row of the image table
inline constexpr std::uint32_t kQ56M = 0xA156;
inline constexpr std::uint32_t kQ61 = 0xA061;
inline constexpr std::uint32_t kQ68 = 0xA068;
}  // namespace device

// Media type word of the maker-NIC record: 4 is fibre; copper parts report 1.
namespace media {
inline constexpr std::uint32_t kCopper = 1;
inline constexpr std::uint32_t kFibre = 4;
}  // namespace media

// Bus type word of the maker-NIC record: 3 is PCI Express; the older
// conventional-PCI parts report 1.
namespace bus {
inline constexpr std::uint32_t kPci = 1;
inline constexpr std::uint32_t kPciExpress = 3;
}  // namespace bus

// Device ids whose adapters take iSCSI boot firmware.
inline constexpr std::array<std::uint32_t, 26> kIscsiFirmwareDevices = {
    0xA026, 0xA027, 0xA029, 0xA030, 0xA035, 0xA039, 0xA040, 0xA140, 0xA041,
    0xA043, 0xA044, 0xA046, 0xA047, 0xA049, 0xA050, 0xA051, 0xA052, 0xA053,
    0xA056, 0xA057, 0xA061, 0xA064, 0xA067, 0xA068, 0xA066, 0xA070};

// Adapters to which an iSCSI boot image may be added (ib_device_list).
struct PciIds {
  std::uint32_t vendor, device, subVendor, subDevice;
};
inline constexpr std::array<PciIds, 4> kIbDeviceList = {{
    {kMakerVendorId, 0xA026, 0x1734, 0x108C},
    {kMakerVendorId, 0xA040, 0x1734, 0x107F},
    {kMakerVendorId, 0xA052, 0x1734, 0x10B9},
    {kMakerVendorId, 0xA026, 0x1734, 0x1061},
}};

// The server vendor's PCI subsystem vendor id on its own boards (invented).
inline constexpr std::uint32_t kServerVendorSubVendorId = 0x1734;

// Default VPD fields of the maker's boards (invented): part number,
// engineering change number, and the manufacturer id (the maker's vendor id
// in four lower-case hex digits).
inline constexpr std::string_view kVpdDefaultPartNumber = "CVN5700A6";
inline constexpr std::string_view kVpdDefaultEngChange = "100100-01";
inline constexpr std::string_view kVpdDefaultManufacturerId = "1d9f";
static_assert(kMakerVendorId == 0x1D9F, "kVpdDefaultManufacturerId follows the vendor id");

// The reference PCI device ids that a boot-agent option ROM names in its PCI
// data structure: one for the PCI Express build, one for the PCI build
// (invented).
namespace nbx {
inline constexpr std::uint16_t kPciExpressRefDeviceId = 0xA0E0;
inline constexpr std::uint16_t kPciRefDeviceId = 0xA0C0;
// The x86 image of a ROM built for the Q19 board, which no adapter takes
// (invented). The Q39 and Q14 builds carry the two reference ids above.
inline constexpr std::uint16_t kRefusedRomDeviceId = 0xA019;
}  // namespace nbx

// Board ids of the image identity check (invented): one maker device id per
// chip variant family, shared by an image and the adapters it was built for.
// Where a model has a device id above, its board id is that id.
namespace board {
inline constexpr std::uint16_t kQ13 = 0xA0D0;
inline constexpr std::uint16_t kQ14 = 0xA014;
inline constexpr std::uint16_t kQ16 = 0xA016;
inline constexpr std::uint16_t kQ17 = 0xA017;
inline constexpr std::uint16_t kQ18 = 0xA018;
inline constexpr std::uint16_t kQ53 = 0xA053;
// ASIC 4: the adapter device id that is its own board id; adapters of that
// line whose device id is the Q44 id are its M variant.
inline constexpr std::uint16_t kQ38First = 0xA038;
inline constexpr std::uint16_t kQ32 = 0xA032;
inline constexpr std::uint16_t kQ54 = 0xA054;
inline constexpr std::uint16_t kQ41 = 0xA041;
inline constexpr std::uint16_t kQ39 = 0xA039;
inline constexpr std::uint16_t kQ55 = 0xA055;
inline constexpr std::uint16_t kQ40 = 0xA040;
inline constexpr std::uint16_t kQ27 = 0xA027;
inline constexpr std::uint16_t kQWIN = 0xA0D1;
inline constexpr std::uint16_t kQ26 = 0xA026;
inline constexpr std::uint16_t kQ44 = 0xA044;
inline constexpr std::uint16_t kQ33 = 0xA033;
inline constexpr std::uint16_t kQ43 = 0xA043;
inline constexpr std::uint16_t kQ51 = 0xA051;
inline constexpr std::uint16_t kQ52 = 0xA052;
inline constexpr std::uint16_t kQ42 = 0xA042;
inline constexpr std::uint16_t kQ56 = 0xA056;
inline constexpr std::uint16_t kQ29 = 0xA029;
inline constexpr std::uint16_t kQ30 = 0xA030;
inline constexpr std::uint16_t kQ35 = 0xA035;
inline constexpr std::uint16_t kQ46 = 0xA046;
inline constexpr std::uint16_t kQ49 = 0xA049;
inline constexpr std::uint16_t kQ47 = 0xA047;
inline constexpr std::uint16_t kQ34 = 0xA034;
inline constexpr std::uint16_t kQ50 = 0xA050;
inline constexpr std::uint16_t kQ64 = 0xA064;
inline constexpr std::uint16_t kQ67 = 0xA067;
inline constexpr std::uint16_t kQ61 = 0xA061;
inline constexpr std::uint16_t kQ66 = 0xA066;
inline constexpr std::uint16_t kQ65 = 0xA065;
inline constexpr std::uint16_t kQ63 = 0xA063;
inline constexpr std::uint16_t kQ62 = 0xA062;
inline constexpr std::uint16_t kQ70 = 0xA070;
inline constexpr std::uint16_t kQ69 = 0xA069;
// The image id that an adapter of the Q50 board takes while its NVRAM holds
// no bootstrap (self-boot or blank).
inline constexpr std::uint16_t kQ50BlankPeer = 0xA057;
}  // namespace board

// ---------------------------------------------------------------------------
// Second family (odflash2): gigabit lines Q19, Q20, Q21, Q28, Q60 (library
// family 4) and 10-gigabit lines Q57, Q58, Q59 (family 5). All ids,
// numbers and versions below are invented.
namespace second {

// Driver names the start-up gate accepts, and the oldest driver versions.
inline constexpr std::string_view kDriverGigabit = "cod2";
inline constexpr std::string_view kDriver10G = "cod2x";
inline constexpr std::array<std::uint32_t, 3> kMinDriverGigabit = {1, 4, 41};
inline constexpr std::array<std::uint32_t, 3> kMinDriver10G = {0, 40, 14};
// Driver versions the simulated server's adapters report.
inline constexpr std::string_view kSimDriverGigabit = "1.9.20";
inline constexpr std::string_view kSimDriver10G = "1.52.12";

// Chip numbers: the high 16 bits of controller register 0x808 and bits 12
// and up of the adapter record's chip-id word.
namespace chip {
inline constexpr std::uint32_t kQ19 = 0x1619;
inline constexpr std::uint32_t kQ20 = 0x1620;
inline constexpr std::uint32_t kQ21 = 0x1621;
inline constexpr std::uint32_t kQ28 = 0x1628;
inline constexpr std::uint32_t kQ60 = 0x1660;
inline constexpr std::uint32_t kQ57 = 0x1657;
inline constexpr std::uint32_t kQ58 = 0x1658;
inline constexpr std::uint32_t kQ59 = 0x1659;
}  // namespace chip

// Chip model numbers (the engines' BOARD value), decimal.
namespace model {
inline constexpr std::uint32_t kQ19 = 19;
inline constexpr std::uint32_t kQ20 = 20;
inline constexpr std::uint32_t kQ21 = 21;
inline constexpr std::uint32_t kQ28 = 28;
inline constexpr std::uint32_t kQ60 = 60;
inline constexpr std::uint32_t kQ57 = 57;
inline constexpr std::uint32_t kQ58 = 58;
inline constexpr std::uint32_t kQ59 = 59;
}  // namespace model

// PCI device ids: copper parts 0xB0nn, fibre (SERDES) parts 0xB1nn.
namespace device {
inline constexpr std::uint32_t kQ19 = 0xB019;
inline constexpr std::uint32_t kQ19S = 0xB119;
inline constexpr std::uint32_t kQ20 = 0xB020;
inline constexpr std::uint32_t kQ20S = 0xB120;
inline constexpr std::uint32_t kQ21 = 0xB021;
inline constexpr std::uint32_t kQ21S = 0xB121;
inline constexpr std::uint32_t kQ28 = 0xB028;
inline constexpr std::uint32_t kQ28S = 0xB128;
inline constexpr std::uint32_t kQ60 = 0xB060;
inline constexpr std::uint32_t kQ60S = 0xB160;
inline constexpr std::uint32_t kQ57 = 0xB057;
inline constexpr std::uint32_t kQ57S = 0xB157;
inline constexpr std::uint32_t kQ58 = 0xB058;
inline constexpr std::uint32_t kQ58S = 0xB158;
inline constexpr std::uint32_t kQ59 = 0xB059;
}  // namespace device

// The four device ids of the G2 10-gigabit chips (two paths): the Q59 line.
inline constexpr std::array<std::uint32_t, 4> kG2Devices = {device::kQ59, 0xB159, 0xB259, 0xB359};

// Subsystem device ids of the simulated server's second-family boards (the
// subsystem vendor is kServerVendorSubVendorId).
namespace subdevice {
inline constexpr std::uint32_t kQ19 = 0x1190;
inline constexpr std::uint32_t kQ20 = 0x1200;
inline constexpr std::uint32_t kQ20S = 0x1201;
inline constexpr std::uint32_t kQ21 = 0x1210;
inline constexpr std::uint32_t kQ21S = 0x1211;
inline constexpr std::uint32_t kQ28 = 0x1280;
inline constexpr std::uint32_t kQ28S = 0x1281;
inline constexpr std::uint32_t kQ60 = 0x1600;
inline constexpr std::uint32_t kQ57 = 0x1570;
inline constexpr std::uint32_t kQ58 = 0x1580;
inline constexpr std::uint32_t kQ59 = 0x1590;
}  // namespace subdevice

// 10-gigabit controllers: the value of register 0xA2B4 (base of the
// management firmware's shared memory) on the simulated server, and the
// external PHY firmware version of its factory PHY images.
inline constexpr std::uint32_t kSimShmemBase = 0x00060000;
inline constexpr std::string_view kSimPhyFirmwareVersion = "2.3.11";

// The ten fibre-media device ids (IsMediaTypeFiber).
inline constexpr std::array<std::uint32_t, 10> kFiberDevices = {
    device::kQ19S, device::kQ20S, device::kQ21S, device::kQ28S, device::kQ60S,
    device::kQ57S, device::kQ58S, 0xB220, 0xB221, 0xB228};

// What a gigabit model's configuration has beyond the options every board
// has (the flags of ChipModel).
namespace caps {
inline constexpr std::uint32_t kDualPort = 1u << 0;  // two ports: per-port ids, LED modes, PCIe options
// Q20: EPB power words, management-firmware GPIO, LED application, UMP
// CRS/RXDV select, forced-L1 workaround.
inline constexpr std::uint32_t kQ20Options = 1u << 1;
// RMII, backplane and TxACtrl3 settings, PHY timing, the 2.5G service.
inline constexpr std::uint32_t kSerdesOptions = 1u << 2;
inline constexpr std::uint32_t kFibre2p5g = 1u << 3;          // fibre 2.5G option on non-copper boards
inline constexpr std::uint32_t kRemotePhy = 1u << 4;          // remote PHY on non-copper boards
inline constexpr std::uint32_t kNoL1InHwWord = 1u << 5;       // prevent L1 entry in HW_INFO word 0x12C
inline constexpr std::uint32_t kNoL1InFeatureWord = 1u << 6;  // prevent L1 entry in the feature word
inline constexpr std::uint32_t kGen2Service = 1u << 7;        // cfg -gen2
inline constexpr std::uint32_t kIscsiMac = 1u << 8;           // an iSCSI MAC address
inline constexpr std::uint32_t kWolNeedsVaux = 1u << 9;       // Wake-on-LAN needs Vaux (and LOM on SerDes)
inline constexpr std::uint32_t kQ19 = kIscsiMac | kWolNeedsVaux;
inline constexpr std::uint32_t kQ20 = kQ20Options | kSerdesOptions | kFibre2p5g | kRemotePhy | kNoL1InHwWord |
                                      kIscsiMac | kWolNeedsVaux;
inline constexpr std::uint32_t kQ21 = kDualPort | kSerdesOptions | kFibre2p5g | kRemotePhy | kNoL1InFeatureWord |
                                      kGen2Service | kIscsiMac | kWolNeedsVaux;
inline constexpr std::uint32_t kQ28 = kDualPort | kSerdesOptions | kNoL1InFeatureWord | kWolNeedsVaux;
inline constexpr std::uint32_t kQ60 = kDualPort | kSerdesOptions | kRemotePhy | kIscsiMac | kWolNeedsVaux;
}  // namespace caps

// Device id to chip model number (GetChipNumber), with the model's
// configuration flags (caps; 0 on the 10-gigabit models).
struct ChipModel {
  std::uint32_t deviceId;
  std::uint32_t model;
  std::uint32_t caps;
};
inline constexpr std::array<ChipModel, 18> kChipModels = {{
    {device::kQ19, model::kQ19, caps::kQ19}, {device::kQ19S, model::kQ19, caps::kQ19},
    {device::kQ20, model::kQ20, caps::kQ20}, {device::kQ20S, model::kQ20, caps::kQ20}, {0xB220, model::kQ20, caps::kQ20},
    {device::kQ21, model::kQ21, caps::kQ21}, {device::kQ21S, model::kQ21, caps::kQ21}, {0xB221, model::kQ21, caps::kQ21},
    {device::kQ28, model::kQ28, caps::kQ28}, {device::kQ28S, model::kQ28, caps::kQ28}, {0xB228, model::kQ28, caps::kQ28},
    {device::kQ60, model::kQ60, caps::kQ60}, {device::kQ60S, model::kQ60, caps::kQ60},
    {device::kQ57, model::kQ57, 0}, {device::kQ57S, model::kQ57, 0},
    {device::kQ58, model::kQ58, 0}, {device::kQ58S, model::kQ58, 0},
    {device::kQ59, model::kQ59, 0},
}};

// The configuration flags of a chip model number; 0 for a number no row has.
constexpr std::uint32_t ModelCaps(std::uint32_t modelNumber) {
  for (const ChipModel& m : kChipModels) {
    if (m.model == modelNumber) return m.caps;
  }
  return 0;
}

}  // namespace second
// Management firmware (invented): the PCI device ids whose adapters take
// IPMI firmware and those that take ASF firmware.
inline constexpr std::array<std::uint32_t, 13> kIpmiFirmwareDevices = {
    0xA026, 0xA027, 0xA039, 0xA041, 0xA032, 0xA031, 0xA131,
    0xA040, 0xA140, 0xA043, 0xA143, 0xA052, 0xA044};
inline constexpr std::array<std::uint32_t, 36> kAsfFirmwareDevices = {
    0xA014, 0xA016, 0xA116, 0xA017, 0xA018, 0xA039, 0xA041, 0xA032, 0xA031,
    0xA131, 0xA054, 0xA154, 0xA026, 0xA027, 0xA040, 0xA140, 0xA043, 0xA143,
    0xA033, 0xA044, 0xA052, 0xA152, 0xA142, 0xA055, 0xA155, 0xA047, 0xA147,
    0xA034, 0xA050, 0xA064, 0xA061, 0xA068, 0xA067, 0xA062, 0xA063, 0xA065};

// The SNMP community name that default and converted version-5 and
// version-6 ASF tables carry. Stored tables and the management firmware
// expect it as the factory value; the user should change it with the table
// editor. It is never printed or traced.
inline constexpr std::string_view kAsfDefaultSnmpCommunity = "qzvrok";

// The public half of the key that signs APE firmware images (RSA 2048,
// SubjectPublicKeyInfo, PEM). Every APE image this package installs must be
// signed with the matching private key.
inline constexpr std::string_view kApeSigningPublicKeyPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAuoTo9vd4IvDSXT7OXfKS\n"
    "vB+jQoOMe3tDEiBpDc2VYy8MJS/tgKj2Ecgii7sp3aCUjSYbraLstEtP0GXggSa/\n"
    "h6Ds/wk4/IW2J0BbFLbwZrzyaRBnNi/MYAX5gh1qi4WIN/LtU9JbrVsoy+mRNurE\n"
    "8roGqb5kQGCowSOXGGkok8HMYMZMkX+ym/nYSGzzaEnOfTWrxV544TUInFMYPIEn\n"
    "kwBgfI4cDvZu6+9999vJZ6E13VgRuma3JPJtLpvh2hUJM4FkzsoY3dYJXMuRDJZ/\n"
    "LF34cFcH8I5C3XX6aejYxdEfM1pP0JdtyXad1j7LCKaCDyXaYnx7pVmLlmvOQ3dA\n"
    "xwIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

}  // namespace common::values
