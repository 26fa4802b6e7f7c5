// The storage object secureVesker of Restorix and the types and constants of
// the storage library: one object per run binds the IPMI library, speaks the
// storage requests of the management controller, keeps the partition
// catalogue and attaches, mounts, detaches, creates and deletes partitions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "restorix/storage/ipmi_record.h"
#include "restorix/storage/qlay_error.h"

namespace rstx {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The storage type.
enum emveskerSupport { noVeskerPresent = 0, fullVeskerPresent = 1, VeskerLite = 2, Liter = 3 };
using veskerSupport_t = emveskerSupport;

// Host systems (values of osId); -1 while none is known.
inline constexpr int REDHAT4 = 0;
inline constexpr int REDHAT5 = 1;
inline constexpr int SUSE9 = 2;
inline constexpr int SUSE10 = 3;
inline constexpr int XENSERVER = 4;
inline constexpr int KBE = 5;
inline constexpr int ESX = 6;  // VMware ESX Server 3
inline constexpr int SUSE11 = 7;
inline constexpr int ESX4 = 8;
inline constexpr int KBE_NEW = 9;
inline constexpr int REDHAT6 = 10;
inline constexpr int kNoOs = -1;

// Host paths.
inline constexpr char RHatFdiDir[] = "/usr/share/hal/fdi/";
inline constexpr char RHatUdevDir[] = "/etc/udev/rules.d/";
inline constexpr char ESXPartDir[] = "/mnt/";
inline constexpr char DynSecVesDev[] = "/dev/secvesupd-SECUPD";
inline constexpr char StatSecVesDev[] = "/dev/secvesupd-";
inline constexpr char RHatPartDir[] = "/tmp/";
inline constexpr char RedHatRel[] = "/etc/redhat-release";
inline constexpr char SuseRel[] = "/etc/SuSE-release";
inline constexpr char ESXRel[] = "/etc/vmware-release";
inline constexpr char QPKRel[] = "/VERSION";
inline constexpr char WRURel[] = "/VER_INFO";
inline constexpr char NewWRURel[] = "/qpk-version";
inline constexpr char HalDaemon[] = "/etc/init.d/haldaemon";

// The drop box's volume label, and the files of a drop-box exchange.
inline constexpr char dynDriveName[] = "SECUPD";
inline constexpr char updFileName[] = "update.xml";
inline constexpr char updInvFileName[] = "input.xml";
inline constexpr char curInvFileName[] = "output.xml";
inline constexpr char RecordSep[] = "/";

inline constexpr u16 VESKER_SESSION_TIMEOUT = 1200;
inline constexpr int QLAY_MAXPOLLCNT = 3000;

// Drop-box size unit and limits.
inline constexpr u32 DYNCHUNK_SZ = 32768;
inline constexpr std::uint64_t MAXCHUNK_SZ = 2147483648u;
inline constexpr u32 kMaxDropBoxBlocks = 0xFFFF;  // the create request's 16-bit field
inline constexpr u32 eps = 1048576;                // added to every drop box and kept free
inline constexpr u32 kMaxDropBoxBytes = 30408704;  // the largest drop box a copy session asks for

// One queued storage operation of a copy session.
struct cfgEntry {
  u32 order = 0;
  u32 mode = 0;           // an exmlMode value
  u32 hashAlgorithm = 1;  // 0 SHA-1, 1 MD5
  u32 fileMode = 0;
  u32 fileSize = 0;
  u32 bytesPlaced = 0;
  u16 partNumber = 0;  // catalogue row of the destination, 0 when none
  u16 chunkWord = 0;   // chunk number in bits 6-15, chunk state in bits 0-5
  std::string source;
  std::string destination;
  std::string hash;
};

// The session with the management controller.
struct sessionHandle {
  u16 handle = 0;  // answer bytes 3-4 as the controller sent them, byte 3 low
  u8 active = 0;
  u16 staticBitmap = 0;
  u16 dynamicBitmap = 0;
};

class secureVesker {
 public:
  // Construction prepares the run; it never throws. Read `ready` and
  // getQLAYError() afterwards.
  secureVesker();
  virtual ~secureVesker();
  secureVesker(const secureVesker&) = delete;
  secureVesker& operator=(const secureVesker&) = delete;

  // Error store.
  void storeErrorInfo(u8 code) { lastError = code; }
  void storeErr(u8 code) { lastError = code; }
  u8 getQLAYError() const { return lastError; }
  // The last error of `object`; 17 when there is no object.
  static u8 getQLAYError(const secureVesker* object);
  static u16 swapBytes(u16 value) { return static_cast<u16>((value >> 8) | (value << 8)); }

  // Request layer.
  u8 IPMIRequest(u8 subcommand, IpmiRecord& record, u16 requestLength, u16 answerLength);
  u8 PollVeskerCmdComplete(int count, u8 subcommand, IpmiRecord& target = IPMIReqBuf);

  // Sessions and storage state.
  u8 secureVeskerInit();
  u8 BeginVeskerSession(u16 timeout);
  u8 EndVeskerSession();
  // Ends the run's session when one is open, asking a second time when the
  // controller refuses: 1 when the session ended. Refused twice, it is
  // forgotten (0, the last error 30), so nothing asks a third time.
  u8 EndRunSession();
  u8 IsSessionActive();
  emveskerSupport IsVeskerPresent() const { return veskerType; }
  emveskerSupport GetVeskerType();
  u8 IsVeskerEnabled();

  // Partitions.
  static u16 getPartIndex(const std::string& label);
  bool AttachVeskerPartition(const std::string& label);
  bool AttachVeskerPartition(u16 number);
  bool AttachPartition(u16 staticSelector, u16 dropBoxSelector, u16 row);
  bool DetachVeskerPartition(const std::string& label);
  bool DetachVeskerPartition(u16 number);
  bool DetachPartition(u16 staticSelector, u16 dropBoxSelector, u16 row);
  bool DetachAll();
  static u8 getPartDrive(std::string label, std::string& out);
  // Writes "/tmp/<label>/" into `out` (of `size` bytes), cut to fit.
  static u8 getDynPartDrive(const char* label, char* out, std::size_t size);
  u16 getPartIndexInfo();
  u16 getDynPartIndexInfo();
  u8 getPartInfo(u16 bitmap);
  u8 getDynPartInfo(u16 bitmap);
  u8 CreateDropBox(const char* label, u32 size, u32* granted);
  u8 DeleteDropBox();

  // Host services.
  bool getLinuxOSVer();
  bool mountStatPartition(std::string label);
  bool mountDynPartition();
  bool unmountStatPartition(std::string label);
  bool unmountDynPartition();
  bool IsHalDaemonRunning();
  bool StartHalDaemon();
  bool StopHalDaemon();
  bool CopyFile(const std::string& file, const std::string& directory);
  bool udevhalInstall();
  bool udevhalUninstall();

  // Controller state flag and power supplies.
  bool setStateFlag(u8 flag);  // false when the controller accepted it
  int getPSCount(int& count);
  int getPSUVersion(u8 number, u32& value, std::string& text, u32& flag);

  // Fields, in the order of the design.
  sessionHandle session;
  std::vector<cfgEntry> pendingOps;
  u32 copyState = 0;
  u8 lastError = 0;
  emveskerSupport veskerType = noVeskerPresent;
  u32 nextOrder = 0;
  int osId = kNoOs;
  u32 firstPayload = 0;
  std::string componentId;
  u8 halWasRunning = 0;
  u8 ready = 0;
  std::string currentDevice;  // device link of the partition mounted last
  u8 detailByte = 0;
  // 1 when the last storage-type query went unanswered (as opposed to the
  // controller answering that there is no managed storage).
  u8 veskerTypeUnanswered = 0;

 private:
  u32 secureVeskerInitIPMI();
  // The by-label and by-number forms of attaching and detaching a static
  // partition: the row checks, the call and its messages.
  bool StaticPartitionByLabel(const std::string& label, bool attach);
  bool StaticPartitionStep(u16 number, bool attach);
  bool MountPartition(const std::string& label, bool readOnly);
  bool UnmountPartition(const std::string& label, bool dropBox);
  // `answered` (when given) tells whether the controller answered; a
  // refused query returns the bitmap of the last answer.
  u16 ReadPartIndex(bool dynamic, bool* answered = nullptr);
  // The volume label of the dynamic partition of bitmap index `index`;
  // empty when the controller does not answer it.
  std::string DynPartLabel(unsigned index);
  void UndoDropBox(u16 selector);
  void RemoveLeftDropBox();
};

// Turns the byte total of a copy session's files into the drop-box size it
// asks for: at least 64 KiB, rounded up to 32 KiB, plus eps, at most
// 30408704 bytes.
u32 LxCalculateVeskerPartitionSize(std::uint64_t total);

// Sleeps whole seconds through the host layer; returns the argument.
u32 cm_sleep(u32 seconds);

// Bounded copy: at most size - 1 characters, always terminated (size 0
// writes nothing).
char* strcpy_s(char* destination, u32 size, const char* source);
// Bounded append: at most `size` characters (the room left), then a
// terminator; size 0 leaves the destination unchanged.
char* strcat_s(char* destination, u32 size, const char* source);

}  // namespace rstx
