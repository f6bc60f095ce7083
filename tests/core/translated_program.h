/*
 * Declares the hand-written guest functions, with C linkage, for tables and tests.
 */
#pragma once

extern "C" {
void gf_tfunc_08000100(void);
void gf_tfunc_08000200(void);
void gf_tfunc_08000300(void);
void gf_afunc_08000304(void);
void gf_tfunc_08000400(void);
}
