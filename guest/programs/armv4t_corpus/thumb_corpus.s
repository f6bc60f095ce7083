@ Thumb decoder corpus: every format with edge encodings. Never executed.
    .syntax unified
    .thumb
    .text
    .balign 4
    .global thumb_corpus
    .thumb_func
thumb_corpus:
    @ format 1
    lsls    r0, r1, #2
    lsrs    r2, r3, #1
    lsrs    r4, r5, #32
    asrs    r6, r7, #32
    asrs    r0, r0, #31
    movs    r1, r2
    @ format 2
    adds    r0, r1, r2
    subs    r3, r4, r5
    adds    r6, r7, #7
    subs    r0, r1, #0
    @ format 3
    movs    r0, #255
    cmp     r1, #0
    adds    r2, #128
    subs    r7, #1
    @ format 4
    ands    r0, r1
    eors    r2, r3
    lsls    r4, r5
    lsrs    r6, r7
    asrs    r0, r1
    adcs    r2, r3
    sbcs    r4, r5
    rors    r6, r7
    tst     r0, r1
    negs    r2, r3
    cmp     r4, r5
    cmn     r6, r7
    orrs    r0, r1
    muls    r2, r3
    bics    r4, r5
    mvns    r6, r7
    @ format 5
    add     r0, r8
    add     r9, r1
    add     r10, r12
    add     pc, r0
    cmp     r8, r1
    cmp     r2, r9
    .hword  0x45F7              @ cmp pc, lr
    mov     r8, r9
    mov     pc, lr
    mov     r0, sp
    bx      lr
    bx      r0
    bx      r9
    @ format 6
    ldr     r0, [pc, #0]
    ldr     r7, [pc, #1020]
    @ format 7
    str     r0, [r1, r2]
    strb    r3, [r4, r5]
    ldr     r6, [r7, r0]
    ldrb    r1, [r2, r3]
    @ format 8
    strh    r0, [r1, r2]
    ldrh    r3, [r4, r5]
    ldrsb   r6, [r7, r0]
    ldrsh   r1, [r2, r3]
    @ format 9
    str     r0, [r1, #0]
    str     r2, [r3, #124]
    ldr     r4, [r5, #4]
    strb    r6, [r7, #31]
    ldrb    r0, [r1, #1]
    @ format 10
    strh    r0, [r1, #62]
    ldrh    r2, [r3, #2]
    @ format 11
    str     r0, [sp, #0]
    str     r1, [sp, #1020]
    ldr     r2, [sp, #8]
    @ format 12
    add     r0, pc, #4
    add     r1, sp, #1020
    @ format 13
    add     sp, #508
    sub     sp, #4
    add     sp, #0
    .hword  0xB080              @ sub sp, #0
    @ format 14
    push    {r4, lr}
    push    {r0-r7}
    push    {lr}
    pop     {r4, pc}
    pop     {r0, r1}
    pop     {pc}
    @ format 15
    stmia   r0!, {r1, r2}
    ldmia   r3!, {r4-r7}
    .hword  0xC902              @ ldmia r1!, {r1}
    @ format 16
    beq     1f
    bne     1f
    bcs     1f
    bcc     1f
    bmi     1f
    bpl     1f
    bvs     1f
    bvc     1f
    bhi     1f
    bls     1f
    bge     1f
    blt     1f
    bgt     1f
    ble     1f
1:  beq     thumb_corpus
    .hword  0xDEFE              @ condition 14: always-taken branch
    @ format 17
    svc     5
    svc     255
    @ format 18
    b       thumb_corpus
    b       2f
2:  b       2b
    @ format 19
    bl      thumb_corpus
    bl      3f
    nop
3:  bl      3b
    @ undefined
    .hword  0xE800
    .hword  0xEFFF
    .hword  0xB100
    .hword  0xB600
    .hword  0xB700
    .hword  0xBE00
    .hword  0xBF00
