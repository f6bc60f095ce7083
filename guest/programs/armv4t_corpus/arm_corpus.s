@ ARM decoder corpus: every instruction class with edge encodings. Never executed.
    .syntax unified
    .arm
    .text
    .global arm_corpus
arm_corpus:
    @ data processing, immediates and rotations
    mov     r0, #16
    mov     r1, #0xFF000000
    mov     r2, #0x3FC
    mvn     r3, #0
    movs    r4, #0x80000000
    and     r0, r1, #0xF0
    eor     r2, r3, r4
    sub     r5, r6, #1
    rsb     r7, r8, #0
    add     r9, r10, r11
    adc     r12, r13, r14
    sbc     r0, r0, r0
    rsc     r1, r2, #255
    tst     r3, #1
    teq     r4, r5
    cmp     r6, #1
    cmn     r7, r8
    orr     r9, r10, #0x10000
    bic     r11, r12, #3
    mvn     r13, r14
    addseq  r0, r1, r2, lsl #2
    subne   r3, r4, r5, lsr #1
    rsbcs   r6, r7, r8, asr #31
    andcc   r9, r10, r11, ror #7
    orrmi   r0, r1, r2, rrx
    eorpl   r3, r4, r5, lsr #32
    addvs   r6, r7, r8, asr #32
    movvc   r9, r10, lsl r11
    movhi   r0, r1, lsr r2
    movls   r3, r4, asr r5
    movge   r6, r7, ror r8
    .word   0xB08F021F          @ addlt r0, pc, pc, lsl r2
    addgt   r1, pc, r1
    movle   pc, lr
    movs    pc, lr
    subs    pc, lr, #4
    add     pc, r0, r1, lsl #2
    cmp     r0, r1, lsl #31
    mov     r0, r0
    @ multiplies
    mul     r0, r1, r2
    muls    r3, r4, r5
    mla     r6, r7, r8, r9
    mlas    r10, r11, r12, r13
    umull   r0, r1, r2, r3
    umlal   r4, r5, r6, r7
    smull   r8, r9, r10, r11
    smlals  r12, r14, r0, r1
    @ swaps
    swp     r0, r2, [r1]
    swpb    r3, r4, [r5]
    swpne   r6, r6, [r7]
    @ single transfers
    ldr     r0, [r1]
    ldr     r0, [r1, #-4]!
    ldr     r0, [r1], r2
    ldr     r2, [r3, #4095]
    ldr     r4, [r5, #-4095]
    ldr     r6, [r7], #-8
    ldr     r8, [r9, r10, lsl #2]
    ldr     r11, [r12, -r13, asr #32]!
    ldr     r14, [r0], -r1, ror #3
    ldr     r2, [r3, r4, rrx]
    ldrb    r5, [r6, #1]
    ldrb    r7, [r8], #255
    strb    r9, [r10, -r11]
    str     r12, [sp, #-4]!
    str     r0, [r1], #4
    ldr     pc, [sp], #4
    ldr     pc, [pc, #4]
    ldr     r0, [pc, #-8]
    str     pc, [r1]
    ldrt    r0, [r1], #4
    strbt   r2, [r3], -r4
    @ halfword and signed transfers
    ldrh    r0, [r1]
    ldrh    r0, [r1, #2]
    ldrh    r2, [r3, #-255]!
    ldrh    r4, [r5], #16
    ldrh    r6, [r7, r8]
    ldrh    r9, [r10], -r11
    strh    r12, [r13, #-2]!
    strh    r0, [r1, r2]
    ldrsb   r3, [r4, #1]
    ldrsb   r5, [r6], r7
    ldrsh   r8, [r9, #-6]
    ldrsh   r10, [r11, -r12]!
    .word   0xE1D0F0B0          @ ldrh pc, [r0]
    @ block transfers
    ldmia   r13!, {r4, r15}
    ldmia   r0, {r1, r2, r3}
    ldmib   r1!, {r0, r2}
    ldmda   r2, {r4-r11}
    ldmdb   r3, {r0-r15}
    stmia   r4!, {r0, r1}
    stmib   r5, {r6}
    stmda   r6!, {r0, r14}
    stmdb   r13!, {r0-r3, lr}
    stmia   r0!, {r0, r15}
    ldmia   sp, {r0-r3}^
    stmdb   sp, {r13, r14}^
    ldmia   sp!, {r0, pc}^
    @ status registers
    mrs     r0, cpsr
    mrs     r1, spsr
    msr     cpsr_fc, r0
    msr     cpsr_c, r1
    msr     spsr_fsxc, r2
    msr     cpsr_f, #0xF0000000
    msr     spsr_s, #0x10
    msr     cpsr_x, r3
    @ branches
    bx      lr
    bxeq    r1
    .word   0xE12FFF1F          @ bx pc
    b       arm_corpus
    bl      arm_corpus
    bne     1f
    blgt    1f
1:  b       1b
    @ software interrupts
    swi     5
    swi     0x050000
    swieq   0xFFFFFF
    @ coprocessor space (undefined)
    cdp     p1, 0, c0, c1, c2, 0
    mcr     p15, 0, r0, c1, c0, 0
    mrc     p14, 1, r1, c2, c3, 4
    ldc     p2, c3, [r4, #8]
    stc     p5, c6, [r7], #-16
    .word   0xE7F000F0          @ undefined in the transfer space
    .word   0xE00000D0          @ halfword store with SH=2
    .word   0xE00000F0          @ halfword store with SH=3
    .word   0xE1800090          @ multiply space 00011: undefined
    .word   0xE1100090          @ swap space with bits 21-20 not 00
    .word   0xF0000000          @ never condition on a data-processing word
    .word   0xFA000000          @ never condition on a branch
