/*
 * Declares an empty type and includes nothing, ending the include chain.
 */
#pragma once
struct Bottom {};
