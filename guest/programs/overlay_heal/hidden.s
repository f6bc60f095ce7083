@ A function the ahead-of-time translation never sees: its symbol has no function type,
@ so it seeds nothing, and main reaches it only through an address computed at run time.
    .section .text.hidden, "ax"
    .arm
    .align 2
    .global ovl_hidden
ovl_hidden:                     @ r0 = x; returns a mix of x that also calls ovl_helper
    push    {r4, r5, lr}
    mov     r4, r0
    mov     r5, #8
1:  add     r4, r4, r4, lsl #2
    eor     r4, r4, r4, lsr #7
    subs    r5, r5, #1
    bne     1b
    mov     r0, r4
    bl      ovl_helper
    add     r0, r0, r4
    pop     {r4, r5, lr}
    bx      lr
