/*
 * Declares an empty type and includes ring/Link.h, which includes nothing.
 */
#pragma once
#include "ring/Link.h"
struct Ring {};
