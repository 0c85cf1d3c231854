#include "steps/Bottom.h"
#include <vector>
