#pragma once
// Captured pictures are shared with the layers below the platform; the record itself is the foundation's.
#include "foundation/PixelBuffer.h"
