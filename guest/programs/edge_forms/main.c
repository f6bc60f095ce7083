/* Runs the rows of rows.s one after the other; each leaves three words in the result block,
 * which sits in IWRAM. */
#include "edge_forms.h"
#include "guest.h"

/* Defined directly because GUEST_RESULTS would place it in .ewram.results; 17 rows of three words
   plus the end mark make 52 words. */
volatile uint32_t guest_results[EDGE_RESULTS] __attribute__((used));

/* Each routine gets a pointer to the first of its own three words. The compiler cannot check these
   prototypes against the assembly, so names and signatures must be kept in step by hand. */
void row_ldrh_pre(volatile uint32_t* out);
void row_ldrsh_pre(volatile uint32_t* out);
void row_ldrsb_post(volatile uint32_t* out);
void row_ldrh_post(volatile uint32_t* out);
void row_ldr_pre(volatile uint32_t* out);
void row_ldrb_post(volatile uint32_t* out);
void row_str_pre(volatile uint32_t* out);
void row_strh_post(volatile uint32_t* out);
void row_ldm_pc(volatile uint32_t* out);
void row_stm_pc(volatile uint32_t* out);
void row_offset_pc(volatile uint32_t* out);
void row_mul_pc(volatile uint32_t* out);
void row_swp_pc(volatile uint32_t* out);
void row_cpsr_bits(volatile uint32_t* out);
void row_spsr_bits(volatile uint32_t* out);
void row_spsr_system(volatile uint32_t* out);
void row_user_flags(volatile uint32_t* out);

int main(void) {
  /* The row index times three gives the word offset: row 8 starts at word 24, and a routine that
     wrote a fourth word would spill into the next row. */
  row_ldrh_pre(guest_results + EDGE_ROW_LDRH_PRE * EDGE_WORDS_PER_ROW);
  row_ldrsh_pre(guest_results + EDGE_ROW_LDRSH_PRE * EDGE_WORDS_PER_ROW);
  row_ldrsb_post(guest_results + EDGE_ROW_LDRSB_POST * EDGE_WORDS_PER_ROW);
  row_ldrh_post(guest_results + EDGE_ROW_LDRH_POST * EDGE_WORDS_PER_ROW);
  row_ldr_pre(guest_results + EDGE_ROW_LDR_PRE * EDGE_WORDS_PER_ROW);
  row_ldrb_post(guest_results + EDGE_ROW_LDRB_POST * EDGE_WORDS_PER_ROW);
  row_str_pre(guest_results + EDGE_ROW_STR_PRE * EDGE_WORDS_PER_ROW);
  row_strh_post(guest_results + EDGE_ROW_STRH_POST * EDGE_WORDS_PER_ROW);
  row_ldm_pc(guest_results + EDGE_ROW_LDM_PC * EDGE_WORDS_PER_ROW);
  row_stm_pc(guest_results + EDGE_ROW_STM_PC * EDGE_WORDS_PER_ROW);
  row_offset_pc(guest_results + EDGE_ROW_OFFSET_PC * EDGE_WORDS_PER_ROW);
  row_mul_pc(guest_results + EDGE_ROW_MUL_PC * EDGE_WORDS_PER_ROW);
  row_swp_pc(guest_results + EDGE_ROW_SWP_PC * EDGE_WORDS_PER_ROW);
  row_cpsr_bits(guest_results + EDGE_ROW_CPSR_BITS * EDGE_WORDS_PER_ROW);
  row_spsr_bits(guest_results + EDGE_ROW_SPSR_BITS * EDGE_WORDS_PER_ROW);
  row_spsr_system(guest_results + EDGE_ROW_SPSR_SYSTEM * EDGE_WORDS_PER_ROW);
  /* Must stay the last row, since it leaves the processor in user mode; just a plain store and the
     return follow it. */
  row_user_flags(guest_results + EDGE_ROW_USER_FLAGS * EDGE_WORDS_PER_ROW);
  /* Word 51, written once row_user_flags has returned, so the mark shows that every row came back. */
  guest_results[EDGE_END] = EDGE_DONE;
  return 0;
}
