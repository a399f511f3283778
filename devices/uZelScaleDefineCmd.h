// Command codes of the weighing module, sent through ZEL_ModuleSend.
#pragma once
#include <cstdint>

namespace zel {

inline constexpr uint32_t ZEL_CMD_GetWindLevel = 0x50010000;   // out: 1 integer
inline constexpr uint32_t ZEL_CMD_GetState = 0x50020000;       // out: seal, -, full value, level, precision, temp.
inline constexpr uint32_t ZEL_CMD_GetVersion1 = 0x50030000;    // out: text
inline constexpr uint32_t ZEL_CMD_GetVersion2 = 0x50040000;    // out: text
inline constexpr uint32_t ZEL_CMD_GetGravity = 0x50080000;     // out: calibration site, site of use
inline constexpr uint32_t ZEL_CMD_GetSN = 0x500C0000;          // out: text
inline constexpr uint32_t ZEL_CMD_EnterUnprotect = 0x60000000;
inline constexpr uint32_t ZEL_CMD_ExitUnprotect = 0x60010000;
inline constexpr uint32_t ZEL_CMD_SetGravity = 0x400A0000;     // in: two big-endian unsigned 32-bit values

// Text replies arrive NUL-terminated in a buffer of this size.
inline constexpr int ZEL_TextReplySize = 1001;

}  // namespace zel
