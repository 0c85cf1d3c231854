#include "ring/Link.h"
#include "ring/Ring.h"
