// The six band colour dialogs, shared by every sheet for the whole run, behind one seam so
// that tests can answer them.
#pragma once

#include <functional>
#include <optional>

#include "sheet/Colour.h"

class QWidget;

class ColourDialogService {
  public:
    // The colour confirmed with OK, or nothing when cancelled.
    using Responder = std::function<std::optional<COLORREF>(int band, COLORREF current)>;

    static std::optional<COLORREF> Choose(int band, COLORREF current, QWidget* owner);
    static void SetResponder(Responder responder);
};
