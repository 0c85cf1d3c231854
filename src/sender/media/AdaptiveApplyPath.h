#pragma once
// The session reads the apply paths and the raster plan where adaptive streaming declares them.
#include "adaptive/AdaptiveStreamingPlan.h"
