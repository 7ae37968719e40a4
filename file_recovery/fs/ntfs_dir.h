#pragma once
// NTFS opened as a folder context through the NTFS library (declared with the rest of
// the NTFS interface).
#include "file_recovery/fs/ntfs.h"
