/*
 * Declares an empty type and passes the steps/Bottom.h include on.
 */
#pragma once
#include "steps/Bottom.h"
struct Middle {};
