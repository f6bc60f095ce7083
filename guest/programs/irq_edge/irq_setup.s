@ The main program of both: installs on_irq as the user handler, turns on the VBlank
@ interrupt and counts in R4 while it waits.
    .text
    .arm
    .global main
    .type main, %function
main:
    mov     r0, #0x04000000
    ldr     r1, =on_irq
    str     r1, [r0, #-4]           @ handler at 0x03FFFFFC
    mov     r1, #8
    strh    r1, [r0, #4]            @ DISPSTAT: VBlank interrupt
    add     r2, r0, #0x200
    mov     r1, #1
    strh    r1, [r2]                @ IE: VBlank
    str     r1, [r2, #8]            @ IME
    mov     r4, #0
1:  add     r4, r4, #1
    b       1b
    .pool
