/*
 * Returns the shared colour flags to their starting values, leaving the dialog colours alone.
 */
#include "sheet/VeltaSession.h"

#include "acquisition/DataFile.h"

void ColourState::ResetColourFlags() {
    g_bColorOn = 0;
    g_bColorPaintsNext = 1;
    g_bShowPlain = 1;
}
