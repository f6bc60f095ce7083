@ The work of every frame, in code the ahead-of-time translation never sees: the labels have
@ no function type, so they seed nothing, and main reaches them only through addresses
@ computed at run time. hf_mix and hf_paint are leaves with loops, which the bridge runs to
@ their return; hf_run is a loop the bridge never leaves by itself.
    .section .text.hidden, "ax"
    .arm
    .align 2
    .global hf_mix
hf_mix:                         @ r0 = x, r1 = table of 64 words; returns x after 16 rounds
    push    {r4-r7, lr}
    mov     r4, #0
    ldr     r7, =0x9E3779B1
1:  mov     r2, r1
    add     r3, r1, #256
2:  ldr     r5, [r2]
    eor     r0, r0, r5
    mul     r6, r0, r7
    add     r0, r6, r4
    eor     r5, r0, r0, lsr #13
    str     r5, [r2], #4
    cmp     r2, r3
    bne     2b
    add     r4, r4, #1
    cmp     r4, #16
    bne     1b
    pop     {r4-r7, lr}
    bx      lr
    .ltorg

    .global hf_paint
hf_paint:                       @ r0 = x; colour i = 15 bits of x shifted right by i
    mov     r1, #0x05000000
    mov     r2, #0
1:  mov     r3, r0, lsr r2
    mov     r3, r3, lsl #17
    mov     r3, r3, lsr #17
    strh    r3, [r1], #2
    add     r2, r2, #1
    cmp     r2, #16
    bne     1b
    bx      lr

    .global hf_run
hf_run:                         @ r0 = table; never returns: stirs two words, paints the backdrop
    mov     r1, #0x05000000
    ldr     r7, =0x9E3779B1
1:  ldr     r2, [r0]
    ldr     r3, [r0, #4]
    eor     r2, r2, r3, ror #7
    mul     r3, r2, r7
    add     r3, r3, #1
    stmia   r0, {r2, r3}
    mov     r3, r3, lsr #17
    strh    r3, [r1]
    b       1b
    .ltorg
