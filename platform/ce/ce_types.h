#pragma once
// The handful of Windows CE types and codes that the stream-driver layer speaks: 32-bit words,
// BOOL as int, pointer-sized handles and contexts, and the last-error numbers the drivers set.
#include <cstdint>

namespace platform::ce {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using HANDLE = void*;

inline constexpr BOOL kTrue = 1;
inline constexpr BOOL kFalse = 0;
inline constexpr DWORD kInfinite = 0xFFFFFFFF;
inline HANDLE const kInvalidHandle = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// Last-error numbers.
inline constexpr DWORD kErrorFileNotFound = 2;
inline constexpr DWORD kErrorAccessDenied = 5;
inline constexpr DWORD kErrorInvalidHandle = 6;
inline constexpr DWORD kErrorNotEnoughMemory = 8;
inline constexpr DWORD kErrorGenFailure = 31;
inline constexpr DWORD kErrorNotSupported = 50;
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorTimeout = 1460;

// Results of a wait.
inline constexpr DWORD kWaitObject0 = 0;
inline constexpr DWORD kWaitTimeout = 258;
inline constexpr DWORD kWaitFailed = 0xFFFFFFFF;

}  // namespace platform::ce
