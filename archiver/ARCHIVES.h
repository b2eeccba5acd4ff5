// The archiver component's core unit: the option set, the back-end base and its exceptions.
#pragma once

#include "archiver/ArchiveFile.h"
#include "archiver/Archiver.h"
#include "archiver/ArchiverOptions.h"
