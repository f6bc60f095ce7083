@ The rows of the edge-forms program, ARM code in the cartridge. Each row is called with r0
@ pointing at its three result words and stores r1-r3 there. The assembler refuses R15 as a
@ write-back base, an offset register or a multiply or swap destination, so those are given
@ as words. Where a write into R15 jumps, the target is a function of its own, so that a
@ translation has an entry there.
    .arm
    .syntax unified
    .text

    .macro row name
    .global \name
    .type \name, %function
    .align 2
\name:
    push    {r4-r11, lr}
    mov     r11, r0
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    .endm

    .macro row_end
    stmia   r11, {r1-r3}
    pop     {r4-r11, lr}
    bx      lr
    .endm

    .macro landing name
    .global \name
    .type \name, %function
\name:
    .endm

@ LDR, STR, LDRB, STRB Rd, [Rn, #imm]! (p = 1) or [Rn], #imm (p = 0).
    .macro xfer p, b, l, rd, rn, imm
    .inst   0xE4800000 | (\p << 24) | (\b << 22) | (\p << 21) | (\l << 20) | (\rn << 16) | (\rd << 12) | \imm
    .endm

@ LDRH, STRH (sh 1), LDRSB (sh 2), LDRSH (sh 3) Rd, [Rn, #imm]! (p = 1) or [Rn], #imm (p = 0).
    .macro xfer_h p, l, sh, rd, rn, imm
    .inst   0xE0C00090 | (\p << 24) | (\p << 21) | (\l << 20) | (\rn << 16) | (\rd << 12) | ((\imm >> 4) << 8) | (\sh << 5) | (\imm & 15)
    .endm

@ ---- R15 as a write-back base: the write is a jump to the address written -----------------

    row row_ldrh_pre
    xfer_h  1, 1, 1, 3, 15, 4           @ ldrh r3, [pc, #4]!: loads from A + 12, R15 = A + 12
    mov     r1, #1
    mov     r1, #2
    landing row_ldrh_pre_at
    mov     r2, #3                      @ low half 0x2003
    row_end

    row row_ldrsh_pre
    xfer_h  1, 1, 3, 3, 15, 4           @ ldrsh r3, [pc, #4]!
    mov     r1, #1
    mov     r1, #2
    landing row_ldrsh_pre_at
    mov     r8, #3                      @ low half 0x8003, loaded sign-extended
    mov     r2, r8
    row_end

    row row_ldrsb_post
    xfer_h  0, 1, 2, 3, 15, 4           @ ldrsb r3, [pc], #4: loads from A + 8, R15 = A + 12
    mov     r1, #1
    mov     r1, #0x83                   @ first byte 0x83
    landing row_ldrsb_post_at
    mov     r2, #3
    row_end

    row row_ldrh_post
    xfer_h  0, 1, 1, 3, 15, 8           @ ldrh r3, [pc], #8: loads from A + 8, R15 = A + 16
    mov     r1, #1
    mov     r1, #2                      @ low half 0x1002
    mov     r1, #4
    landing row_ldrh_post_at
    mov     r2, #3
    row_end

    row row_ldr_pre
    xfer    1, 0, 1, 3, 15, 4           @ ldr r3, [pc, #4]!
    mov     r1, #1
    mov     r1, #2
    landing row_ldr_pre_at
    mov     r2, #3                      @ 0xE3A02003
    row_end

    row row_ldrb_post
    xfer    0, 1, 1, 3, 15, 4           @ ldrb r3, [pc], #4
    mov     r1, #1
    mov     r1, #2                      @ first byte 0x02
    landing row_ldrb_post_at
    mov     r2, #3
    row_end

    row row_str_pre
    mov     r3, #0x55
    xfer    1, 0, 0, 3, 15, 4           @ str r3, [pc, #4]! (the cartridge ignores the store)
    mov     r1, #1
    mov     r1, #2
    landing row_str_pre_at
    mov     r2, #3
    row_end

    row row_strh_post
    mov     r3, #0x55
    xfer_h  0, 0, 1, 3, 15, 4           @ strh r3, [pc], #4
    mov     r1, #1
    mov     r1, #2
    landing row_strh_post_at
    mov     r2, #3
    row_end

    row row_ldm_pc
    .inst   0xE8BF0008                  @ ldmia pc!, {r3}: the base reads A + 8, R15 = A + 12
    mov     r1, #1
    mov     r1, #2                      @ 0xE3A01002
    landing row_ldm_pc_at
    mov     r2, #3
    row_end

    row row_stm_pc
    mov     r3, #0x55
    .inst   0xE8AF0008                  @ stmia pc!, {r3}
    mov     r1, #1
    mov     r1, #2
    landing row_stm_pc_at
    mov     r2, #3
    row_end

@ ---- R15 as an offset register reads A + 8 -------------------------------------------------

    row row_offset_pc
    .inst   0xE791300F                  @ ldr r3, [r1, pc] with r1 = 0: the word at A + 8
    b       1f
    .word   0xE3A0C0A5
1:  .inst   0xE19120BF                  @ ldrh r2, [r1, pc]: the half at B + 8
    b       2f
    .word   0xE3A0C05A
2:  row_end

@ ---- A multiply or swap result bound for R15 is lost; the next instruction runs --------------

    row row_mul_pc
    adr     r4, 1f
    mov     r5, #1
    .inst   0xE00F0594                  @ mul pc, r4, r5
    mov     r1, #1
    b       2f
1:  mov     r1, #7
    mov     r1, #8
2:  row_end

    row row_swp_pc
    adr     r4, 1f
    str     r4, [r11, #4]               @ the word the swap reads
    add     r6, r11, #4
    mov     r5, #0x99
    .inst   0xE106F095                  @ swp pc, r5, [r6]: memory gets r5
    mov     r1, #1
    b       2f
1:  mov     r1, #7
    mov     r1, #8
2:  ldr     r2, [r11, #4]
    row_end

@ ---- Status registers keep N Z C V, I F T and the mode only ---------------------------------

    row row_cpsr_bits
    msr     cpsr_f, #0
    msr     cpsr_x, #0xFF00
    mrs     r7, cpsr                    @ 0x1F
    ldr     r4, =0x6FFFFF1F
    msr     cpsr_fsxc, r4
    mrs     r2, cpsr                    @ 0x6000001F
    mov     r0, #100
    mov     r1, #7
    swi     0x060000                    @ Div, through the BIOS's SPSR or its emulation
    mrs     r3, cpsr                    @ 0x6000001F
    mov     r1, r7
    msr     cpsr_f, #0
    row_end

    row row_spsr_bits
    msr     cpsr_c, #0xD3               @ supervisor mode, interrupts masked
    mvn     r4, #0
    msr     spsr_fsxc, r4
    mrs     r1, spsr                    @ 0xF00000FF
    ldr     r4, =0x8FFFFF1F
    msr     spsr_fsxc, r4
    mrs     r2, spsr                    @ 0x8000001F
    adr     lr, row_spsr_bits_back
    movs    pc, lr                      @ back to system mode through the SPSR
    landing row_spsr_bits_back
    mrs     r3, cpsr                    @ 0x8000001F
    msr     cpsr_f, #0
    row_end

    row row_spsr_system
    mrs     r1, spsr                    @ system mode has no SPSR
    mvn     r4, #0
    msr     spsr_fsxc, r4               @ so this changes nothing
    mrs     r2, spsr
    row_end

    row row_user_flags
    msr     cpsr_c, #0x10               @ user mode, for the rest of the program
    ldr     r4, =0x4F00FF00
    msr     cpsr_fsxc, r4               @ only N Z C V change in user mode
    mrs     r1, cpsr                    @ 0x40000010
    row_end
    .ltorg
