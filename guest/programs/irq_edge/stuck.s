@ A handler that never returns, as a crash screen drawn from an interrupt does: it
@ acknowledges the VBlank and then loops for good, writing the backdrop colour.
    .text
    .arm
    .global on_irq
    .type on_irq, %function
on_irq:
    ldr     r0, =0x04000200
    mov     r1, #1
    strh    r1, [r0, #2]            @ acknowledge VBlank in IF
    mov     r2, #0x05000000
    mov     r1, #0
1:  add     r1, r1, #1
    strh    r1, [r2]                @ backdrop colour
    b       1b
    .pool
