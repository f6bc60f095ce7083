/* Result block of the edge-forms program: three words per row, then the end mark. The test
 * that runs it includes this header too. */
#ifndef EDGE_FORMS_H
#define EDGE_FORMS_H

#define EDGE_WORDS_PER_ROW 3

/* Rows in the order main runs them; the user-mode row comes last (there is no way back). */
#define EDGE_ROW_LDRH_PRE 0
#define EDGE_ROW_LDRSH_PRE 1
#define EDGE_ROW_LDRSB_POST 2
#define EDGE_ROW_LDRH_POST 3
#define EDGE_ROW_LDR_PRE 4
#define EDGE_ROW_LDRB_POST 5
#define EDGE_ROW_STR_PRE 6
#define EDGE_ROW_STRH_POST 7
#define EDGE_ROW_LDM_PC 8
#define EDGE_ROW_STM_PC 9
#define EDGE_ROW_OFFSET_PC 10
#define EDGE_ROW_MUL_PC 11
#define EDGE_ROW_SWP_PC 12
#define EDGE_ROW_CPSR_BITS 13
#define EDGE_ROW_SPSR_BITS 14
#define EDGE_ROW_SPSR_SYSTEM 15
#define EDGE_ROW_USER_FLAGS 16
#define EDGE_ROWS 17

#define EDGE_END (EDGE_ROWS * EDGE_WORDS_PER_ROW)
#define EDGE_RESULTS (EDGE_END + 1)
#define EDGE_DONE 0x600DF00Du

#endif
