#pragma once
// Virtual key codes of the original design (Carbon's, US-ANSI positions; F21 to F24 are 128 to 131) and the
// Linux evdev codes of the same physical keys. X key codes are evdev codes + 8.
#include <optional>

namespace orvanta::platform {

std::optional<int> evdevFromCarbonKeyCode(int carbonKeyCode);
std::optional<int> carbonKeyCodeFromEvdev(int evdevCode);

inline constexpr int xKeyCodeOffset = 8;

// Carbon modifier bits as hot keys carry them.
inline constexpr unsigned carbonCmdKey = 256;
inline constexpr unsigned carbonShiftKey = 512;
inline constexpr unsigned carbonOptionKey = 2048;
inline constexpr unsigned carbonControlKey = 4096;

} // namespace orvanta::platform
