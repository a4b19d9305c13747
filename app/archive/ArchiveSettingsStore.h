// Archive Settings in the program's settings: the fields of the dialog and, beside them, the URL
// they stand for (without a password), which velta-cli reads to find the same archive.
#pragma once

#include <string>

#include "archive/ArchiveSetting.h"

archive::ArchiveSetting LoadArchiveSetting();
void SaveArchiveSetting(const archive::ArchiveSetting& setting);

// The archive the desktop program uses: $VELTA_ARCHIVE first, then the setting, then the
// default file, exactly as velta-cli chooses.
std::string DesktopArchiveUrl();
