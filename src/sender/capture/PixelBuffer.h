#pragma once
// Captured pictures are a platform type; the sender's code names them from here.
#include "platform/capture/PixelBuffer.h"
