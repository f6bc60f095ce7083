@ A handler that calls a routine which enables interrupts in system mode before the handler
@ acknowledges IF: the VBlank still flagged is taken again at once, level after level, each
@ with one more call open and the BIOS's six words further down the IRQ stack. It never gets
@ to the acknowledge.
    .text
    .arm
    .global on_irq
    .type on_irq, %function
on_irq:
    stmfd   sp!, {lr}
    mov     r0, #0x03000000
    ldr     r1, [r0]
    add     r1, r1, #1              @ levels entered
    str     r1, [r0]
    bl      allow_nesting
    ldr     r0, =0x04000200
    mov     r1, #1
    strh    r1, [r0, #2]            @ acknowledge VBlank in IF (never reached)
    ldmfd   sp!, {lr}
    bx      lr
    .pool

    .global allow_nesting
    .type allow_nesting, %function
allow_nesting:
    mov     r1, #0x1F               @ system mode, IRQs enabled
    msr     cpsr_c, r1
    bx      lr
