/*
 * Declares an empty type and reaches steps/Bottom.h through steps/Middle.h.
 */
#pragma once
#include "steps/Middle.h"
struct Top {};
