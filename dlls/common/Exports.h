// How our libraries mark their contract entries: C names, visible outside the library (every
// other symbol is hidden).
#pragma once

#define MUPAK_EXPORT extern "C" __attribute__((visibility("default")))
