// The keyboard's Caps Lock, Num Lock and Scroll Lock lights, where the platform tells them
// (the X server's keyboard extension); elsewhere each is unknown.
#pragma once

#include <functional>
#include <optional>

struct KeyboardIndicatorState {
    std::optional<bool> capsLock;
    std::optional<bool> numLock;
    std::optional<bool> scrollLock;
};

KeyboardIndicatorState ReadKeyboardIndicators();

// Tests set where the state comes from; an empty source restores the platform's.
void SetKeyboardIndicatorSource(std::function<KeyboardIndicatorState()> source);
