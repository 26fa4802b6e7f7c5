// The medium of a second-family gigabit function, from its chip-id and
// dual-media control registers.
#pragma once

#include <cstdint>

namespace od2 {

inline constexpr unsigned kMediaCopper = 0, kMediaSerdes = 1, kMediaUnknown = 255;

// 0 copper, 1 SERDES, 255 unknown. `chipReg` is register 0x808, `dual`
// register 0x8EC, `function` the port number.
unsigned GetMediaTypeForVelda(std::uint32_t chipReg, std::uint32_t dual, unsigned function);

// True for the device ids of the second family's fiber parts.
bool IsMediaTypeFiber(std::uint16_t deviceId);

}  // namespace od2
