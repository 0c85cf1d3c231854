/*
 * Declares an empty type and includes nothing, not even ring/Ring.h.
 */
#pragma once
struct Link {};
