// iSCSI boot programming: the initiator (entry 9), this port's
// configuration block (entry 5, or 11 on the second port of a dual-port
// part) and the configuration program (entry 6).
#pragma once

#include <cstdint>

namespace od1 {

// Flag bits of program_iscsi_code beyond force (0x01).
enum : std::uint32_t {
  kIbAddMode = 0x10,  // `prg`: the boot code may be added where none is
  kIbIpv6 = 0x20,
  kIbIpv4n6 = 0x40,
};

// Space accounting of an image: the bytes the install needs and the bytes
// it may use (free space plus the entries it replaces), with the facts of
// the file's configuration records. 0, or 1 when the image or the
// directory is unusable.
int parse_iscsi_code(const std::uint8_t* image, std::uint32_t length, std::uint32_t& required,
                     std::uint32_t& available, bool& newFormat, bool& cfgFits, bool& cfgIsV1, bool ipv6,
                     bool ipv4n6);

// Installs an iSCSI image file on the selected adapter. `config` programs
// the configuration block, `program` the configuration program. The stored
// configuration is kept, converted to the file's block version or switched
// between IPv4 and IPv6 as the mode asks. A failed payload write erases the
// entries this install wrote; the directory checksum is renewed once at the
// end. 0 or a result code; nothing is written when a check refuses.
int program_iscsi_code(const std::uint8_t* image, std::uint32_t length, bool config, bool program,
                       std::uint32_t flags);
// The refusals of program_iscsi_code that come before its first write, with
// its codes and messages, without writing or printing the sizes; a
// downgrade that would be asked about passes (the install asks). 0 when it
// may go on.
int CheckIscsiCode(const std::uint8_t* image, std::uint32_t length, std::uint32_t flags);

}  // namespace od1
