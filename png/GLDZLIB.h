// zlib glue for the PNG row model: an inflater that delivers unfiltered rows and a deflater
// that filters rows (adaptively when asked) and hands each full output buffer to its owner.
#pragma once

#include "png/GLDBuffers.h"
#include "png/GLDDeflater.h"
#include "png/GLDFilter.h"
#include "png/GLDInflater.h"
#include "png/GLDRowScore.h"
