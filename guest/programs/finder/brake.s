@ A block of branches that each name a new far address. Copied to many places, it makes
@ every walk queue brk_block's instruction count of new worklist entries.
    .syntax unified
    .text
    .arm
    .balign 4
    .type   brk_block, %function
brk_block:
    .set    i, 0
    .rept   3998
    bne     0x09000000 + i * 4
    .set    i, i + 1
    .endr
    b       0x09000000 + i * 4
    .size   brk_block, . - brk_block
